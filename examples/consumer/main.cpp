// A tiny outside program: grids nothing, but proves that the installed headers and library are
// found through find_package(Varo) and link.
#include <cstdio>

#include "varo/varo.h"

int main() {
    NVaro::CVaroSurface surface;
    if (surface.Create(0.0, 0.0, 100.0, 50.0, 10.0, 10.0) != 1 || surface.xsize() != 11 ||
        surface.ysize() != 6) {
        std::puts("unexpected surface");
        return 1;
    }
    std::puts("varo consumer: ok");
    return 0;
}
