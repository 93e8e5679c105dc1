// Fuzz target of the variogram models' text form (what --model of the tool and varo.Variogram
// take): the input is the text. A refusal must be std::invalid_argument; anything else that
// escapes, a hang or a sanitizer report is a finding. A model that is read must pass Check, read
// back bit for bit from the text it writes, and give gamma 0 at distance 0 and a gamma that is
// not NaN and not below 0 at a few offsets.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "varo/kriging/variogram.h"

namespace {

bool sameModel(const NKGrid::Variogram& a, const NKGrid::Variogram& b) {
    if (!varo_fuzz::SameBits(a.nugget, b.nugget) || a.structures.size() != b.structures.size()) {
        return false;
    }
    for (std::size_t k = 0; k < a.structures.size(); ++k) {
        const NKGrid::VariogramStructure& s = a.structures[k];
        const NKGrid::VariogramStructure& t = b.structures[k];
        if (s.type != t.type || !varo_fuzz::SameBits(s.sill, t.sill) ||
            !varo_fuzz::SameBits(s.range, t.range) || !varo_fuzz::SameBits(s.azimuth, t.azimuth) ||
            !varo_fuzz::SameBits(s.ratio, t.ratio) ||
            (s.type == NKGrid::VariogramType::kMatern &&
             !varo_fuzz::SameBits(s.smoothness, t.smoothness))) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    NKGrid::Variogram model;
    try {
        model = NKGrid::Variogram::Parse(text);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    FUZZ_CHECK(model.Check().empty());
    const std::string written = model.ToSpec();
    const NKGrid::Variogram back = NKGrid::Variogram::Parse(written);
    FUZZ_CHECK(sameModel(model, back));
    FUZZ_CHECK(back.ToSpec() == written);
    FUZZ_CHECK(model.Value(0.0, 0.0) == 0.0);
    for (const double h : {1e-300, 1e-6, 0.5, 37.0, 1e4, 1e12}) {
        for (const auto& [dx, dy] : {std::pair{h, 0.0}, std::pair{-0.6 * h, 0.8 * h}}) {
            const double gamma = model.Value(dx, dy);
            FUZZ_CHECK(!std::isnan(gamma) && gamma >= 0.0);
        }
        FUZZ_CHECK(!std::isnan(model.ValueAt(h)));
    }
    (void)model.PracticalRange();
    return 0;
}
