/*
 * Each call opens its own stream and lets the destructor close it; a failed open or write raises
 * nothing, so a caller must check the bytes.
 */
#include "support/bytes.h"

#include <fstream>
#include <iterator>
#include <random>

namespace varo_test {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        // The mask keeps the low byte: a draw of 0x12345678 gives 0x78.
        c = static_cast<char>(random() & 0xff);
    }
    return out;
}

}  // namespace varo_test
