// The variogram models and their text form, the experimental variogram (pairs found through a
// bucket grid, counted over fixed blocks of samples) and the weighted least-squares fit (nugget
// and sills solved exactly for every set of ranges, the ranges searched in log space).
#include "varo/kriging/variogram.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "varo/base/detail/segment_index.h"
#include "varo/base/detail/thread_runner.h"
#include "varo/xpand/fault.h"

namespace NKGrid {
namespace {

// Both names are kept in lower case because findType lowers the text it is given before comparing
// it with them.
struct TypeName {
    VariogramType type;
    std::string_view name;
    std::string_view shortName;  // gstat's
};

// This one table serves both directions: VariogramTypeName and ToSpec take the long name from it,
// and findType accepts either name. A new type needs a row here, the array's length raised, a case
// in shape and a mention in kAcceptedForm.
constexpr std::array<TypeName, 6> kTypeNames = {{
    {VariogramType::kSpherical, "spherical", "sph"},
    {VariogramType::kExponential, "exponential", "exp"},
    {VariogramType::kGaussian, "gaussian", "gau"},
    {VariogramType::kMatern, "matern", "mat"},
    {VariogramType::kPower, "power", "pow"},
    {VariogramType::kLinear, "linear", "lin"},
}};

// SpecReader::fail appends this to each of its messages, so it has to keep step with the keys that
// setKey knows and the names in kTypeNames.
constexpr std::string_view kAcceptedForm =
    "[nugget=N,]TYPE:sill=C,range=A[,smoothness=K][,anisotropy=AZIMUTH/RATIO][+TYPE:...] with "
    "TYPE one of spherical, exponential, gaussian, matern, power, linear (or sph, exp, gau, mat, "
    "pow, lin)";

}  // namespace

// The returned view points at a string literal of the table, so it stays valid for the whole run
// and needs no copy.
std::string_view VariogramTypeName(VariogramType type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    // Reached for an enumerator value that has no row in the table. findType does not accept this
    // word, so text built from it would not parse back.
    return "unknown";
}

namespace {

// Shortest text that reads back to the same double.
std::string numberText(double value) {
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so the conversion cannot run out of room and its error code is not
    // looked at. to_chars writes no terminating zero, which is why the string is built from the
    // end pointer.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// ---------------------------------------------------------------------------------------------
// The structures' shapes

// The largest smoothness a Matern structure takes: far beyond what data can tell from the
// Gaussian limit, and it bounds the Bessel recurrence of logBesselK to a hundred steps.
constexpr double kMaxSmoothness = 100.0;

// log(Gamma(k)) through tgamma, which is finite for every smoothness Check accepts; std::lgamma
// would write a global sign while Value runs on many threads.
double logGamma(double k) {
    // At the largest smoothness, 100, tgamma gives 99!, about 9.3e155, which leaves ample room
    // below the largest double.
    return std::log(std::tgamma(k));
}

// The log of 2^(1-k)/Gamma(k), the factor of the Matern correlation that depends on the smoothness
// alone. It is computed once per structure and handed down through shape to maternShape, so that
// the gamma function is not evaluated for each distance. For a smoothness of 0.5 it is 0.347 -
// 0.572, about -0.226.
double logMaternScale(double smoothness) {
    return (1.0 - smoothness) * std::numbers::ln2 - logGamma(smoothness);
}

// log K_k(x) where K_k(x) itself overflows a double (large k, or small x): the upward recurrence
// K_(n+1) = K_(n-1) + (2n / x) K_n from the fractional order, which is stable for K, rescaled as
// it grows. Infinite where even that overflows (x so small that the structure has not risen).
double logBesselK(double k, double x) {
    // For k = 3.7 this gives whole = 3 and an order of 0.7, up to rounding. The recurrence then
    // starts from K_0.7 and K_1.7, and the loop's two steps produce K_2.7 and K_3.7.
    const double whole = std::floor(k);
    const double order = k - whole;
    double previous = std::cyl_bessel_k(order, x);
    double current = std::cyl_bessel_k(order + 1.0, x);
    // The caller takes an infinite result as a gamma of 0, so a start that already overflows needs
    // no recurrence.
    if (!std::isfinite(previous) || !std::isfinite(current)) {
        return std::numeric_limits<double>::infinity();
    }
    // Below 1 the order is k itself, so the first of the two starting values is the answer.
    if (whole < 1.0) {
        return std::log(previous);
    }
    // The recurrence is linear, so multiplying both running terms by the same factor leaves their
    // ratio and all later steps right. The factor taken out is remembered as a log in logFactor
    // and added back at the end.
    constexpr double kRescale = 1e-250;
    const double logRescale = 250.0 * std::numbers::ln10;
    double logFactor = 0.0;
    for (double step = 1.0; step < whole; step += 1.0) {
        const double next = previous + 2.0 * (order + step) / x * current;
        previous = current;
        current = next;
        // A single step can overflow from below the rescaling threshold when x is tiny: a term
        // near 1e250 times 2n/x = 1e102 is beyond a double. This test has to come before the
        // rescaling, which could not bring an infinite value back.
        if (!std::isfinite(current)) {
            return std::numeric_limits<double>::infinity();
        }
        // Both terms must be scaled together. Scaling only the current one would change the weight
        // of the previous term in the next step.
        if (current > 1.0 / kRescale) {
            previous *= kRescale;
            current *= kRescale;
            logFactor += logRescale;
        }
    }
    return std::log(current) + logFactor;
}

// 1 - 2^(1-k)/Gamma(k) x^k K_k(x) for x = h/a > 0. The half-integer smoothnesses of everyday
// use have closed forms (K_k is then elementary) that are ten times faster than the Bessel
// function. Elsewhere the product is taken in logs: K_k(x) overflows for small x and large k,
// x^k for large k, while the product stays in [0, 1]. Where the logs run into the hundreds
// (smoothness near its limit, small x) that costs precision: gamma is then good to about 1e-12
// of the sill. NaN for a smoothness that Check refuses.
double maternShape(double x, double smoothness, double logScale) {
    // The range test is written as a negation so that a NaN smoothness fails it too.
    if (!(smoothness > 0.0 && smoothness <= kMaxSmoothness)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // This keeps x = 0 away from std::log(x) below, where the product form has no finite logs
    // although gamma there is simply 0.
    if (!(x > 0.0)) {
        return 0.0;
    }
    // Beyond 1e6 the correlation is below e^-700 for every smoothness up to 100, and the Bessel
    // function of the standard library refuses arguments of a few million.
    if (x > 1e6) {
        return 1.0;
    }
    // The comparisons with 0.5, 1.5 and 2.5 are exact, which works because all three are held
    // exactly in binary; a smoothness next to them takes the Bessel route. expm1 keeps the digits
    // at short distances: for x = 1e-20, 1 - exp(-x) would round to 0, while -expm1(-x) gives
    // 1e-20.
    if (smoothness == 0.5) {
        return -std::expm1(-x);
    }
    // This is 1 - (1 + x) e^-x, about 0.264 at x = 1. At small x the two terms nearly cancel and
    // rounding can leave a result just below 0, which the max removes.
    if (smoothness == 1.5) {
        return std::max(0.0, -std::expm1(-x) - x * std::exp(-x));
    }
    // This is 1 - (1 + x + x^2/3) e^-x, arranged like the case above so that expm1 carries the
    // leading part.
    if (smoothness == 2.5) {
        return std::max(0.0, -std::expm1(-x) - x * (1.0 + x / 3.0) * std::exp(-x));
    }
    // Below 1e-300 (where the standard library's Bessel function refuses subnormal arguments)
    // the first term of the series about 0 is exact to rounding: Gamma(1-k)/Gamma(1+k) (x/2)^2k
    // for k < 1, and below x^2 for k >= 1, which no double holds.
    if (x < 1e-300) {
        return smoothness < 1.0 ? std::tgamma(1.0 - smoothness) / std::tgamma(1.0 + smoothness) *
                                      std::pow(0.5 * x, 2.0 * smoothness)
                                : 0.0;
    }
    // A result of 0 means that K has underflowed at a large x, where the correlation is negligible
    // and gamma has reached its sill. Leaving here also avoids taking the log of 0.
    const double bessel = std::cyl_bessel_k(smoothness, x);
    if (bessel == 0.0) {
        return 1.0;
    }
    // The slower recurrence runs only where the library's own value overflowed; elsewhere the
    // plain log is enough.
    const double logBessel = std::isinf(bessel) ? logBesselK(smoothness, x) : std::log(bessel);
    // x is so small that even the rescaled recurrence overflowed, so the structure has not yet
    // risen from 0.
    if (std::isinf(logBessel)) {
        return 0.0;
    }
    // The three logs may be large and of opposite sign, but their sum is the log of a correlation.
    // Rounding can push the correlation slightly past 1, hence the clamp, which keeps gamma from
    // going negative.
    const double correlation = std::exp(logScale + smoothness * std::log(x) + logBessel);
    return std::clamp(1.0 - correlation, 0.0, 1.0);
}

// gamma of a structure of unit sill at `distance`, the distance in the structure's own frame
// (its anisotropy already applied).
double shape(VariogramType type, double range, double distance, double smoothness,
             double logScale) {
    // Each case returns gamma for a sill of 1, and the callers multiply by the sill. addStructure
    // repeats the spherical and the unbounded linear formulas, and addSphericalAvx2 the spherical
    // one, so a change here must be made there as well or Values will differ from Value.
    switch (type) {
        case VariogramType::kSpherical: {
            // With a range of 500 and a distance of 250, r = 0.5 and gamma is 0.75 - 0.0625 =
            // 0.6875. At r = 1 the cubic gives 1.5 - 0.5 = 1, so it meets the flat part without a
            // jump.
            const double r = distance / range;
            return r < 1.0 ? 1.5 * r - 0.5 * r * r * r : 1.0;
        }
        case VariogramType::kExponential:
            return -std::expm1(-distance / range);
        // At a distance equal to the range this gives 1 - 1/e, about 0.632. The range is thus a
        // scale and not the distance at which the sill is reached; PracticalRange converts it.
        case VariogramType::kGaussian: {
            const double r = distance / range;
            return -std::expm1(-r * r);
        }
        case VariogramType::kMatern:
            return maternShape(distance / range, smoothness, logScale);
        // For this type the range field holds the exponent and the distance is not scaled: an
        // exponent of 0.5 at distance 4 gives 2.
        case VariogramType::kPower:
            return std::pow(distance, range);
        // A range of 0 marks the unbounded line, where gamma is the distance itself and the sill
        // acts as its slope. Testing for it first also avoids a division by 0. With a range above
        // 0 the line stops at 1.
        case VariogramType::kLinear:
            return range == 0.0 ? distance : std::min(distance / range, 1.0);
    }
    return 0.0;
}

// The length of (dx, dy) in the structure's frame: the component along the major direction
// (azimuth clockwise from +y) as it is, the one across it divided by the ratio.
double frameDistance(double dx, double dy, double ratio, double sinAzimuth, double cosAzimuth) {
    // The sine and cosine are passed in so that a caller can compute them once for many offsets.
    // For azimuth 90 (sine 1, cosine 0), ratio 0.5 and the offset (3, 4), along is 3 and across is
    // -4 / 0.5 = -8, giving about 8.54 instead of 5. With a ratio of at most 1 the distance across
    // the major direction is stretched, so gamma rises faster there. The ratio must not be 0.
    const double along = dx * sinAzimuth + dy * cosAzimuth;
    const double across = (dx * cosAzimuth - dy * sinAzimuth) / ratio;
    return std::sqrt(along * along + across * across);
}

// gamma(r a) = 1 - e^-3 (95 %): the practical range of exponential (3a) and Gaussian (sqrt(3) a)
// structures, and by bisection that of Matern ones.
constexpr double kPracticalLevel = 0.950212931632136;  // 1 - e^-3

// The result is in units of the structure's range, and PracticalRange multiplies it by that range.
// The search relies on gamma rising with distance: doubling first finds an upper end at or above
// the level, then bisection narrows the interval. For smoothness 0.5 the doubling tries 1, 2 and
// 4, and the bisection between 2 and 4 settles at 3, the exponential's factor.
double maternPracticalRange(double smoothness) {
    const double logScale = logMaternScale(smoothness);
    double low = 0.0;
    double high = 1.0;
    // Moving low up behind high keeps gamma at low below the level. The cap makes the loop end
    // whatever the shape does.
    while (maternShape(high, smoothness, logScale) < kPracticalLevel && high < 1e6) {
        low = high;
        high *= 2.0;
    }
    // The relative tolerance lies only a few rounding steps above the precision of a double, and
    // the step count bounds the loop if the interval cannot shrink that far.
    for (int step = 0; step < 200 && high - low > 1e-15 * high; ++step) {
        const double middle = 0.5 * (low + high);
        (maternShape(middle, smoothness, logScale) < kPracticalLevel ? low : high) = middle;
    }
    // The upper end is returned because the bisection only ever moves it to points where gamma is
    // not below the level.
    return high;
}

// ---------------------------------------------------------------------------------------------
// The text form

std::string lowered(std::string_view text) {
    // Only the ASCII letters are changed, so the result does not depend on the locale, as it could
    // with std::tolower.
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// The result is a view into the caller's characters, so it must not outlive them. Blank text gives
// an empty view, which the callers test for.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// On failure, type is left as it was, which lets Read probe an item without harming the structure
// it has just made. " Sph " is trimmed and lowered to "sph" and matches the spherical row.
bool findType(std::string_view text, VariogramType& type) {
    const std::string name = lowered(trimmed(text));
    for (const TypeName& entry : kTypeNames) {
        if (name == entry.name || name == entry.shortName) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

// A '+' separates structures unless it is the sign of a number's exponent ("1e+30").
bool isExponentSign(std::string_view text, std::size_t k) {
    // These bounds make the three neighbouring reads below valid: two characters before the sign
    // and one after it.
    if (k < 2 || k + 1 >= text.size()) {
        return false;
    }
    // In "1e+30" the sign at index 2 has 'e' before it, '1' before that and '3' after it, so it
    // belongs to the number. In "range=5+exp" the character before the sign is '5', so it
    // separates two terms. Requiring a digit or a point before the 'e' keeps a word that merely
    // ends in 'e' from hiding a separator.
    const char e = text[k - 1];
    const char before = text[k - 2];
    const char after = text[k + 1];
    return (e == 'e' || e == 'E') && ((before >= '0' && before <= '9') || before == '.') &&
           after >= '0' && after <= '9';
}

// Empty pieces are kept, so n separators give n + 1 terms and Read can report a stray '+' instead
// of skipping it. The terms are views into the text and are not yet trimmed.
std::vector<std::string_view> splitTerms(std::string_view text) {
    std::vector<std::string_view> terms;
    std::size_t begin = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '+' && !isExponentSign(text, k)) {
            terms.push_back(text.substr(begin, k - begin));
            begin = k + 1;
        }
    }
    // The text after the last separator is the final term; with no separator at all it is the
    // whole text.
    terms.push_back(text.substr(begin));
    return terms;
}

std::vector<std::string_view> splitItems(std::string_view term) {
    std::vector<std::string_view> items;
    std::size_t begin = 0;
    // The loop runs one past the last character so that the end of the term closes the last item
    // through the same branch as a comma. The end test has to come first, because term[k] must not
    // be read there. "a,,b" gives "a", an empty item and "b".
    for (std::size_t k = 0; k <= term.size(); ++k) {
        if (k == term.size() || term[k] == ',') {
            items.push_back(trimmed(term.substr(begin, k - begin)));
            begin = k + 1;
        }
    }
    return items;
}

// Turns one model text into a checked Variogram, or throws std::invalid_argument. Read splits the
// text at '+' and then at commas, starts a structure at each type name and passes the KEY=VALUE
// pairs to setKey. The object keeps only a reference to the text, and the views it works on point
// into that text, so the string must outlive the reader; Parse meets this by using the reader
// within one expression.
class SpecReader {
  public:
    explicit SpecReader(const std::string& text) : text_(text) {}

    // In "nugget=0.1,sph:sill=1,range=500" the first item sets the nugget, "sph:sill=1" starts a
    // structure and sets its sill, and "range=500" goes to setKey for that same structure.
    Variogram Read() {
        if (trimmed(text_).empty()) {
            fail("the text is empty");
        }
        double nugget = 0.0;
        bool haveNugget = false;
        std::vector<VariogramStructure> structures;
        for (const std::string_view term : splitTerms(text_)) {
            if (trimmed(term).empty()) {
                fail("an empty term between '+' signs or at either end");
            }
            // Both this flag and keys start afresh for each term, because a term holds at most one
            // structure and its keys must not count as given in the next.
            bool termHasStructure = false;
            Keys keys;
            for (const std::string_view item : splitItems(term)) {
                if (item.empty()) {
                    fail("an empty item between commas in '" + std::string(trimmed(term)) + "'");
                }
                const auto colon = item.find(':');
                const auto equals = item.find('=');
                // The nugget belongs to the model and not to a structure, so it is accepted in
                // whichever term and position it stands, but only once in the whole text. The test
                // comes before the structure rules, which would otherwise hand it to setKey as an
                // unknown key.
                if (colon == std::string_view::npos && equals != std::string_view::npos &&
                    lowered(trimmed(item.substr(0, equals))) == "nugget") {
                    if (haveNugget) {
                        fail("the nugget is given twice ('" + std::string(item) + "')");
                    }
                    nugget = number(trimmed(item.substr(equals + 1)), item);
                    haveNugget = true;
                    continue;
                }
                VariogramStructure structure;
                // The short-circuit matters: findType is asked only about an item with neither ':'
                // nor '='.
                const bool bareType = colon == std::string_view::npos &&
                                      equals == std::string_view::npos &&
                                      findType(item, structure.type);
                // The last alternative catches an unknown word before any structure of the term,
                // so that "foo" is reported as an unknown type. In "sph,foo" the word falls
                // through to setKey instead and is reported as not being KEY=VALUE.
                if (colon != std::string_view::npos || bareType ||
                    (equals == std::string_view::npos && !termHasStructure)) {
                    // TYPE:key=value or a bare TYPE starts a structure.
                    if (termHasStructure) {
                        fail("'" + std::string(item) +
                             "' starts a second structure; structures are joined by '+'");
                    }
                    const std::string_view typeText =
                        colon == std::string_view::npos ? item : item.substr(0, colon);
                    if (!findType(typeText, structure.type)) {
                        fail("unknown type '" + std::string(trimmed(typeText)) + "' in '" +
                             std::string(item) + "'");
                    }
                    // The range used when the text gives none: unbounded for a linear structure,
                    // where 0 has that meaning, and 1 for the others, where Check refuses 0.
                    structure.range = structure.type == VariogramType::kLinear ? 0.0 : 1.0;
                    structures.push_back(structure);
                    termHasStructure = true;
                    keys = Keys{};
                    if (colon != std::string_view::npos) {
                        // The text after the colon is the structure's first pair. With nothing
                        // there, as in "sph:", setKey finds no '=' and reports it.
                        setKey(structures.back(), keys, trimmed(item.substr(colon + 1)), item);
                    }
                    continue;
                }
                // An item that arrives here without a structure has an '=' and no ':', such as
                // "sill=1" at the start of a term.
                if (!termHasStructure) {
                    fail("'" + std::string(item) +
                         "' belongs to no structure; start one with TYPE: (as in "
                         "spherical:sill=1,range=500)");
                }
                setKey(structures.back(), keys, item, item);
            }
        }
        // The finished model goes through Check, so a parsed model meets the same rules as one
        // built in code. That is also where the value ranges are tested; number only makes sure
        // that the text is a number.
        Variogram model(nugget, std::move(structures));
        const std::string problem = model.Check();
        if (!problem.empty()) {
            fail(problem);
        }
        return model;
    }

  private:
    // Records which keys the current structure has been given, so that a repeated key is an error
    // and does not silently override the first.
    struct Keys {
        bool sill = false;
        bool range = false;
        bool smoothness = false;
        bool anisotropy = false;
    };

    // Being declared noreturn lets number and setKey use it in the middle of their checks without
    // a return after it. The message quotes the whole text, since the item at fault may be hard to
    // place alone.
    [[noreturn]] void fail(const std::string& problem) const {
        throw std::invalid_argument("variogram model '" + text_ + "': " + problem +
                                    "; the form is " + std::string(kAcceptedForm));
    }

    // The entire text must be consumed, so "12m" fails because the parse stops before the end, and
    // "1e999" fails as out of range. from_chars ignores the locale and takes neither leading
    // blanks nor a leading '+', which is why the callers trim first. It does accept "inf" and
    // "nan"; Check refuses those afterwards.
    double number(std::string_view text, std::string_view item) const {
        double value = 0.0;
        const char* end = text.data() + text.size();
        const auto result = std::from_chars(text.data(), end, value);
        if (text.empty() || result.ec != std::errc() || result.ptr != end) {
            fail("'" + std::string(text) + "' in '" + std::string(item) + "' is not a number");
        }
        return value;
    }

    // pair is the text to be read and item the text to quote in messages. They differ only for the
    // pair that follows a type name, as with "sill=1" in "sph:sill=1", and the message below then
    // names both.
    void setKey(VariogramStructure& structure, Keys& keys, std::string_view pair,
                std::string_view item) const {
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) {
            fail("'" + std::string(pair) + "'" +
                 (pair == item ? std::string() : " in '" + std::string(item) + "'") +
                 " is not KEY=VALUE (keys: sill, range, smoothness, anisotropy)");
        }
        const std::string key = lowered(trimmed(pair.substr(0, equals)));
        const std::string_view value = trimmed(pair.substr(equals + 1));
        auto once = [&](bool& seen) {
            if (seen) {
                fail(key + " is given twice in one structure ('" + std::string(item) + "')");
            }
            seen = true;
        };
        if (key == "sill") {
            once(keys.sill);
            structure.sill = number(value, item);
        } else if (key == "range") {
            once(keys.range);
            structure.range = number(value, item);
        } else if (key == "smoothness") {
            once(keys.smoothness);
            // The type is already known at this point because a structure starts with its type and
            // its keys follow.
            if (structure.type != VariogramType::kMatern) {
                fail("smoothness applies to matern structures only ('" + std::string(item) + "')");
            }
            structure.smoothness = number(value, item);
        } else if (key == "anisotropy") {
            once(keys.anisotropy);
            // "45/0.5" gives azimuth 45 and ratio 0.5. Both halves are trimmed, so blanks around
            // the slash do no harm.
            const auto slash = value.find('/');
            if (slash == std::string_view::npos) {
                fail(
                    "anisotropy takes AZIMUTH/RATIO (degrees clockwise from north / minor to "
                    "major range), got '" +
                    std::string(value) + "'");
            }
            structure.azimuth = number(trimmed(value.substr(0, slash)), item);
            structure.ratio = number(trimmed(value.substr(slash + 1)), item);
        } else {
            fail("unknown key '" + key + "' in '" + std::string(item) +
                 "' (keys: sill, range, smoothness, anisotropy)");
        }
    }

    const std::string& text_;
};

// ---------------------------------------------------------------------------------------------
// The experimental variogram

// Samples per block: the pair counts of a block are summed in sample order, the blocks' sums in
// block order, so the result does not depend on which thread ran a block. The size depends on
// the sample count alone; about 256 blocks share the work.
std::int64_t blockSizeFor(std::int64_t samples) {
    // 1000 samples give blocks of 256 and so 4 blocks; 1,000,000 samples give blocks of 3907 and
    // so 256 blocks. Making the size depend on the thread count would change the order of the
    // floating-point additions and with it the last digits of the result.
    return std::max<std::int64_t>(256, (samples + 255) / 256);
}

// Each block of samples keeps three arrays with one entry per lag, so this bounds the memory of
// the count as well as the length of the result.
constexpr std::int64_t kMaxLags = 10000;

// The sums of one block of samples over the lag bins.
struct LagSums {
    // The three arrays share the lag bin as their index. distance and squares hold plain sums of
    // the pair distances and of the squared z differences; the division by the pair count waits
    // until the blocks are merged.
    std::vector<std::int64_t> pairs;
    std::vector<double> distance;
    std::vector<double> squares;
};

// Samples sorted into square cells at least as wide as the cutoff, so that every pair within the
// cutoff lies in one cell or two neighbouring ones. Counted, then filled; within a cell the
// samples keep their order.
struct BucketGrid {
    double xmin = 0.0;
    double ymin = 0.0;
    double cell = 1.0;
    std::int64_t nx = 1;
    std::int64_t ny = 1;
    std::vector<std::int64_t> start;   // cell c holds order[start[c] .. start[c + 1])
    std::vector<std::int64_t> order;   // sample indices
    std::vector<std::int64_t> cellOf;  // per sample

    // The samples must be non-empty and finite and the cutoff above 0: the extremes are
    // dereferenced at once, and the cutoff is the first divisor. ComputeExperimentalVariogram
    // returns before this point when that does not hold.
    BucketGrid(std::span<const double> x, std::span<const double> y, double cutoff) {
        const auto [xlo, xhi] = std::minmax_element(x.begin(), x.end());
        const auto [ylo, yhi] = std::minmax_element(y.begin(), y.end());
        xmin = *xlo;
        ymin = *ylo;
        const double width = *xhi - *xlo;
        const double height = *yhi - *ylo;
        const auto count = static_cast<std::int64_t>(x.size());
        // No more cells than four per sample: wider cells only put more samples in each.
        const double limit = static_cast<double>(std::max<std::int64_t>(4 * count, 64));
        cell = cutoff;
        // The added 1 gives the largest coordinate a cell of its own when the width is a multiple
        // of the cell: a width of 10 in cells of 5 makes 3 columns, and the sample at 10 falls in
        // the last.
        double columns = std::floor(width / cell) + 1.0;
        double rows = std::floor(height / cell) + 1.0;
        // For 100 samples the limit is 400. Over a 1000 by 1000 area a cutoff of 10 asks for 101 x
        // 101 cells; doubling to 20, 40 and 80 ends at 13 x 13 = 169. Doubling only widens the
        // cells, so they stay at least as wide as the cutoff. The negated test also keeps going
        // while the product is infinite, and it ends at the latest with a single cell.
        while (!(columns * rows <= limit)) {
            cell *= 2.0;
            columns = std::floor(width / cell) + 1.0;
            rows = std::floor(height / cell) + 1.0;
        }
        // The conversion to integers waits until the limit has been met, since the first counts
        // may be too large for an integer.
        nx = static_cast<std::int64_t>(columns);
        ny = static_cast<std::int64_t>(rows);
        cellOf.resize(x.size());
        start.assign(static_cast<std::size_t>(nx * ny + 1), 0);
        for (std::size_t k = 0; k < x.size(); ++k) {
            // The minimum guards the upper edge, where the rounding of the division must not
            // produce a column or row past the last.
            const auto cx = std::min(nx - 1, static_cast<std::int64_t>((x[k] - xmin) / cell));
            const auto cy = std::min(ny - 1, static_cast<std::int64_t>((y[k] - ymin) / cell));
            cellOf[k] = cx + cy * nx;
            // Counting one place further on makes the running sum below yield starts and not ends.
            // Cells holding 2, 0 and 3 samples give 0, 2, 0, 3 here and 0, 2, 2, 5 after the sum.
            ++start[static_cast<std::size_t>(cellOf[k] + 1)];
        }
        for (std::size_t c = 1; c < start.size(); ++c) {
            start[c] += start[c - 1];
        }
        order.resize(x.size());
        // A separate copy serves as the write positions, because start has to remain intact for
        // the readers. Going through the samples in index order is what keeps them ordered within
        // a cell.
        std::vector<std::int64_t> next(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < x.size(); ++k) {
            order[static_cast<std::size_t>(next[static_cast<std::size_t>(cellOf[k])]++)] =
                static_cast<std::int64_t>(k);
        }
    }
};

// What a pair must meet to be counted, worked out once from the settings and then only read, so
// the threads can share it.
struct PairRule {
    double cutoff = 0.0;
    double width = 0.0;
    std::int64_t bins = 0;
    bool directional = false;
    double directionX = 0.0;  // unit vector of the azimuth
    double directionY = 1.0;
    // Comparing cosines avoids an arc cosine for each pair. A tolerance of 22.5 degrees gives
    // about 0.924, and a pair is kept when its |cos| is at least that.
    double cosTolerance = 0.0;
};

// The lag bin of a pair at distance d (the pair counted), or -1 when the pair is left out:
// beyond the cutoff or outside the direction's wedge. Bins are (k w, (k + 1) w], distance 0 in
// the first; the direction test compares |cos| of the angle with cos(tolerance).
inline std::int64_t lagBin(const PairRule& rule, double dx, double dy, double& distance) {
    distance = std::sqrt(dx * dx + dy * dy);
    if (distance > rule.cutoff) {
        return -1;
    }
    // This must come before the direction test, which divides by the distance. A pair at one
    // position has no direction, so it is counted whatever the azimuth.
    if (distance == 0.0) {
        return 0;
    }
    if (rule.directional) {
        // The absolute value makes the answer the same for a - b and b - a, so it does not matter
        // which sample of the pair comes first.
        const double cosine = (dx * rule.directionX + dy * rule.directionY) / distance;
        if (std::fabs(cosine) < rule.cosTolerance) {
            return -1;
        }
    }
    const double fraction = distance / rule.width;
    // With a width of 10, a distance of 10 gives a fraction of exactly 1 and goes to bin 0, while
    // 10.5 goes to bin 1.
    const double whole = std::floor(fraction);
    const auto bin = static_cast<std::int64_t>(fraction == whole ? whole - 1.0 : whole);
    // Rounding in the division must not lead past the last bin, since the result is used directly
    // as an array index.
    return std::min(bin, rule.bins - 1);
}

// ---------------------------------------------------------------------------------------------
// The fit

constexpr std::size_t kMaxFittedStructures = 8;

// Weighted least squares of g on the columns of a, each coefficient at or above 0, for a few
// columns: the optimum is the unconstrained solution on its own support, so every support is
// solved and the best one with no negative coefficient is kept (the first on a tie). Columns are
// lag-major: a[j * columns + c].
struct NonNegativeSolver {
    // Both sizes must be set before Solve is called; FitProblem does so at the end of its
    // constructor. The vectors below keep their memory from call to call, which matters because a
    // fit solves this system very many times.
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> matrix;  // scratch: rows x chosen columns, weighted
    std::vector<double> rhs;
    std::vector<double> coefficients;
    std::vector<double> best;

    // Returns the weighted sum of squares; the coefficients in `best`.
    double Solve(const std::vector<double>& a, const std::vector<double>& g,
                 const std::vector<double>& rootWeight) {
        // The search starts from the empty support: all coefficients 0 and the weighted sum of
        // squares of g itself. A valid answer therefore exists even if each support is refused.
        best.assign(columns, 0.0);
        double bestSse = 0.0;
        for (std::size_t j = 0; j < rows; ++j) {
            const double r = rootWeight[j] * g[j];
            bestSse += r * r;
        }
        std::vector<std::size_t> chosen;
        // Bit c of the mask stands for column c. With a nugget and one structure the masks 1, 2
        // and 3 mean the nugget alone, the structure alone and both.
        for (std::uint32_t mask = 1; mask < (1u << columns); ++mask) {
            chosen.clear();
            for (std::size_t c = 0; c < columns; ++c) {
                if ((mask >> c) & 1u) {
                    chosen.push_back(c);
                }
            }
            if (!solveSupport(a, g, rootWeight, chosen)) {
                continue;
            }
            bool feasible = true;
            for (const std::size_t c : chosen) {
                // A negative coefficient rules the whole support out instead of being set to 0,
                // because the remaining coefficients would no longer be optimal without it. The
                // support lacking that column has a mask of its own.
                feasible = feasible && coefficients[c] >= 0.0;
            }
            if (!feasible) {
                continue;
            }
            // The sum is taken from the unweighted columns and not from the factorisation, which
            // has overwritten its working copy. The root weight multiplies the residual before
            // squaring, so each lag counts with its full weight.
            double sse = 0.0;
            for (std::size_t j = 0; j < rows; ++j) {
                double model = 0.0;
                for (const std::size_t c : chosen) {
                    model += a[j * columns + c] * coefficients[c];
                }
                const double r = rootWeight[j] * (g[j] - model);
                sse += r * r;
            }
            if (sse < bestSse) {
                bestSse = sse;
                best = coefficients;
            }
        }
        return bestSse;
    }

  private:
    // Householder QR of the weighted columns; false when they are dependent (a diagonal element
    // below 1e-12 of its column's norm): a smaller support then gives the same fit.
    bool solveSupport(const std::vector<double>& a, const std::vector<double>& g,
                      const std::vector<double>& rootWeight,
                      const std::vector<std::size_t>& chosen) {
        const std::size_t p = chosen.size();
        // With fewer rows than unknowns the solution would not be unique.
        if (p > rows) {
            return false;
        }
        // The weighted copy is built anew for each support because the factorisation works in
        // place. Multiplying both sides by the root weight turns the weighted problem into an
        // ordinary one.
        matrix.assign(rows * p, 0.0);
        rhs.assign(rows, 0.0);
        std::vector<double> norms(p, 0.0);
        for (std::size_t j = 0; j < rows; ++j) {
            for (std::size_t q = 0; q < p; ++q) {
                const double v = rootWeight[j] * a[j * columns + chosen[q]];
                matrix[j * p + q] = v;
                norms[q] += v * v;
            }
            rhs[j] = rootWeight[j] * g[j];
        }
        for (std::size_t q = 0; q < p; ++q) {
            norms[q] = std::sqrt(norms[q]);
            // The negated test refuses a column that is 0 at each lag, and one whose norm is NaN.
            if (!(norms[q] > 0.0)) {
                return false;
            }
        }
        for (std::size_t q = 0; q < p; ++q) {
            double length = 0.0;
            for (std::size_t j = q; j < rows; ++j) {
                length += matrix[j * p + q] * matrix[j * p + q];
            }
            length = std::sqrt(length);
            // After the earlier reflections, what remains of the column is the part not explained
            // by the columns before it. Measuring it against the column's original norm makes the
            // test independent of the units of distance and weight.
            if (!(length > 1e-12 * norms[q])) {
                return false;
            }
            // alpha takes the sign opposite to the diagonal element, so that the subtraction below
            // adds magnitudes and loses no digits. For the column (3, 4) the length is 5, alpha is
            // -5, v is (8, 4) and vv is 80; reflecting gives (3, 4) - (8, 4) = (-5, 0).
            const double alpha = matrix[q * p + q] > 0.0 ? -length : length;
            // v = x - alpha e1, stored in place of the column below the diagonal.
            matrix[q * p + q] -= alpha;
            double vv = 0.0;
            for (std::size_t j = q; j < rows; ++j) {
                vv += matrix[j * p + q] * matrix[j * p + q];
            }
            // The accessor returns a reference, so one piece of code serves both a matrix column
            // and the right-hand side. The dot product has to be complete before the first element
            // is changed.
            auto reflect = [&](auto&& element) {
                double dot = 0.0;
                for (std::size_t j = q; j < rows; ++j) {
                    dot += matrix[j * p + q] * element(j);
                }
                const double f = 2.0 * dot / vv;
                for (std::size_t j = q; j < rows; ++j) {
                    element(j) -= f * matrix[j * p + q];
                }
            };
            // The remaining columns and the right-hand side must be reflected while column q still
            // holds v. Storing alpha on the diagonal before that would destroy v's first element.
            for (std::size_t r = q + 1; r < p; ++r) {
                reflect([&](std::size_t j) -> double& { return matrix[j * p + r]; });
            }
            reflect([&](std::size_t j) -> double& { return rhs[j]; });
            matrix[q * p + q] = alpha;  // R's diagonal (the reflector is no longer needed)
        }
        // Sized for all the columns and not just the chosen ones: those left out stay exactly 0,
        // which Run later uses to recognise a structure without a sill.
        coefficients.assign(columns, 0.0);
        // Back substitution from the last unknown to the first; the decrement inside the condition
        // lets the unsigned index stop after 0. The divisor is the stored alpha, which is not 0
        // because the length test above has passed.
        for (std::size_t q = p; q-- > 0;) {
            double s = rhs[q];
            for (std::size_t r = q + 1; r < p; ++r) {
                s -= matrix[q * p + r] * coefficients[chosen[r]];
            }
            coefficients[chosen[q]] = s / matrix[q * p + q];
        }
        return true;
    }
};

// A range or exponent that the fit searches for, in log space for ranges.
struct FreeParameter {
    // The structure's index in the model. value, low, high and initial are logs of the range when
    // logarithmic is set and the exponent itself otherwise; Evaluate converts them back.
    std::size_t structure = 0;
    bool logarithmic = true;
    double low = 0.0;  // bounds in the search variable
    double high = 0.0;
    double value = 0.0;
    double initial = 0.0;  // where the search started
    bool flagLow = true;   // ending at the low bound means no convergence
    bool flagHigh = true;
};

// Fits one model to one set of lags. The constructor checks the input and prepares what stays
// fixed: weights, distances in each structure's frame and search intervals. Run moves one range or
// exponent at a time through minimiseAlong, and each trial calls Evaluate, which solves for the
// nugget and the sills. The model, the design matrix and the solver are shared scratch that each
// Evaluate overwrites, so they describe the last point tried and not necessarily the best.
class FitProblem {
  public:
    FitProblem(const ExperimentalVariogram& lags, const Variogram& start) : model_(start) {
        if (start.structures.size() > kMaxFittedStructures) {
            throw std::invalid_argument("variogram fit: at most " +
                                        std::to_string(kMaxFittedStructures) +
                                        " structures can be fitted, the model has " +
                                        std::to_string(start.structures.size()));
        }
        // The smallest and largest distances above 0 set the search interval of the ranges, and
        // the smallest also stands in for a distance of 0 in the weights.
        double smallest = std::numeric_limits<double>::infinity();
        double largest = 0.0;
        bool anyGamma = false;
        for (const VariogramLag& lag : lags.lags) {
            if (lag.pairs <= 0) {
                continue;
            }
            distance_.push_back(lag.distance);
            gamma_.push_back(lag.gamma);
            pairs_.push_back(static_cast<double>(lag.pairs));
            if (lag.distance > 0.0) {
                smallest = std::min(smallest, lag.distance);
                largest = std::max(largest, lag.distance);
            }
            anyGamma = anyGamma || lag.gamma != 0.0;
        }
        // Without a positive distance there would be no interval to search and no finite weight.
        if (!(largest > 0.0)) {
            throw std::invalid_argument(
                "variogram fit: no lag at a distance above 0 (all pairs are at one position)");
        }
        if (!anyGamma) {
            throw std::invalid_argument(
                "variogram fit: every lag's gamma is 0 (z does not vary over the pairs), there "
                "is no variogram to fit");
        }
        rows_ = distance_.size();
        for (std::size_t j = 0; j < rows_; ++j) {
            // A lag of 400 pairs at distance 50 gets the root 20 / 50 = 0.4, hence the weight 0.16
            // = 400 / 50^2. A lag at distance 0 would divide by 0, so it is weighted as if it lay
            // at the smallest positive distance.
            const double h = distance_[j] > 0.0 ? distance_[j] : smallest;
            rootWeight_.push_back(std::sqrt(pairs_[j]) / h);
        }

        // The limit of 90 degrees is the one ComputeExperimentalVariogram uses to decide whether
        // it filters pairs by direction.
        const bool directional = lags.tolerance < 90.0;
        const double azimuth = lags.azimuth * std::numbers::pi / 180.0;
        std::size_t nonlinear = 0;
        for (std::size_t s = 0; s < start.structures.size(); ++s) {
            const VariogramStructure& structure = start.structures[s];
            checkFixedParts(s, structure);
            // The distances of the lags in this structure's frame.
            std::vector<double> frame(rows_);
            for (std::size_t j = 0; j < rows_; ++j) {
                const double h = distance_[j];
                // Lags pooled over all directions carry no direction to apply an anisotropy to, so
                // their distance is used as it is.
                if (!directional || structure.ratio == 1.0) {
                    frame[j] = h;
                } else {
                    // The lag is taken as an offset of length h along the azimuth of the
                    // variogram. A lag of 100 at azimuth 90 against a structure with azimuth 0 and
                    // ratio 0.5 lies wholly across the major direction and becomes 200.
                    const double a = structure.azimuth * std::numbers::pi / 180.0;
                    frame[j] = frameDistance(h * std::sin(azimuth), h * std::cos(azimuth),
                                             structure.ratio, std::sin(a), std::cos(a));
                }
            }
            frame_.push_back(std::move(frame));
            // The smoothness is not searched for, so its scale holds for the whole fit.
            logScale_.push_back(logMaternScale(structure.smoothness));

            FreeParameter parameter;
            parameter.structure = s;
            if (structure.type == VariogramType::kPower) {
                // An exponent above 0 counts as given and is kept. With 0 or less it is searched
                // for on a plain scale, starting from 1.
                if (structure.range > 0.0) {
                    continue;  // the exponent given stays
                }
                parameter.logarithmic = false;
                parameter.low = 0.01;
                parameter.high = 2.0;
                parameter.value = 1.0;
                parameter.flagHigh = false;  // 2 is a model of its own, not a search limit
            } else if (structure.type == VariogramType::kLinear && structure.range == 0.0) {
                continue;  // unbounded: the slope alone
            } else {
                // The range may lie up to ten times outside the lags on either side. Lags from 10
                // to 900 give the interval 1 to 9000 and, when no range is given, a start at 300.
                parameter.low = std::log(smallest / 10.0);
                parameter.high = std::log(largest * 10.0);
                // A range of 0 or below means that the caller gives none; FitVariogramAuto relies
                // on this.
                const double given = structure.range > 0.0 ? structure.range : largest / 3.0;
                // A given range outside the interval is moved to its nearer end, since the search
                // does not leave the interval.
                parameter.value = std::clamp(std::log(given), parameter.low, parameter.high);
            }
            parameter.initial = parameter.value;
            parameters_.push_back(parameter);
            ++nonlinear;
        }
        // The nugget and one sill per structure are always free, and the searched ranges or
        // exponents come on top. A single spherical structure has 1 + 1 + 1 = 3, so it needs at
        // least 3 lags with pairs.
        const std::size_t free = 1 + start.structures.size() + nonlinear;
        if (rows_ < free) {
            throw std::invalid_argument("variogram fit: " + std::to_string(rows_) +
                                        (rows_ == 1 ? " lag" : " lags") + " for " +
                                        std::to_string(free) +
                                        " free parameters (nugget, sills and ranges); give more "
                                        "lags or a model with fewer structures");
        }
        // Column 0 is the nugget's and column 1 + s that of structure s. Evaluate fills them and
        // Run reads the coefficients by this layout.
        columns_ = 1 + start.structures.size();
        solver_.rows = rows_;
        solver_.columns = columns_;
        design_.assign(rows_ * columns_, 0.0);
    }

    // The weighted sum of squares at the parameters' current values, the linear part solved.
    double Evaluate() {
        // The trial values are written into model_, so it changes with every call. The
        // coefficients of the solution are left in solver_.best.
        for (const FreeParameter& parameter : parameters_) {
            model_.structures[parameter.structure].range =
                parameter.logarithmic ? std::exp(parameter.value) : parameter.value;
        }
        for (std::size_t j = 0; j < rows_; ++j) {
            // The nugget is a jump just above distance 0, where gamma itself is 0. A lag of
            // coincident samples therefore has no nugget in its row.
            design_[j * columns_] = distance_[j] > 0.0 ? 1.0 : 0.0;
            for (std::size_t s = 0; s < model_.structures.size(); ++s) {
                const VariogramStructure& structure = model_.structures[s];
                // The column holds the structure with a sill of 1, so the coefficient solved for
                // it is the sill.
                design_[j * columns_ + 1 + s] = shape(structure.type, structure.range, frame_[s][j],
                                                      structure.smoothness, logScale_[s]);
            }
        }
        return solver_.Solve(design_, gamma_, rootWeight_);
    }

    // Searches each free parameter in turn over its whole interval, the others held, until a
    // sweep moves none of them.
    VariogramFit Run() {
        // With no range or exponent to search for, the linear solution is exact and counts as
        // converged straight away.
        bool converged = true;
        double sse = Evaluate();
        if (!parameters_.empty()) {
            constexpr int kMaxSweeps = 200;
            int sweep = 0;
            for (; sweep < kMaxSweeps; ++sweep) {
                bool moved = false;
                for (FreeParameter& parameter : parameters_) {
                    const double before = parameter.value;
                    sse = minimiseAlong(parameter, sse);
                    // A move counts only above 1e-9 of the interval, well above the bracket at
                    // which the line search stops, so that its leftover jitter does not keep the
                    // sweeps going.
                    moved = moved || std::fabs(parameter.value - before) >
                                         1e-9 * (parameter.high - parameter.low);
                }
                // With a single parameter one search covers everything, as there is no other
                // parameter that could shift its optimum. Leaving the loop by this break is what
                // marks the search as converged.
                if (!moved || parameters_.size() == 1) {
                    break;
                }
            }
            converged = sweep < kMaxSweeps;
        }
        // The last trial of the line search is usually not the point it kept. Evaluating once more
        // puts the model's ranges, the coefficients and the sum of squares back in step; the
        // results below depend on it.
        sse = Evaluate();
        std::vector<double> coefficients = solver_.best;

        VariogramFit fit;
        std::vector<VariogramStructure> structures = model_.structures;
        for (std::size_t s = 0; s < structures.size(); ++s) {
            structures[s].sill = coefficients[1 + s];
        }
        for (const FreeParameter& parameter : parameters_) {
            VariogramStructure& structure = structures[parameter.structure];
            // The exact comparison is sound because a column left out of the support has a
            // coefficient of exactly 0. The bound test below is skipped too, as a range without
            // influence says nothing about convergence.
            if (structure.sill == 0.0) {
                // Without a sill the range does not change the fit: it stays where it started.
                structure.range =
                    parameter.logarithmic ? std::exp(parameter.initial) : parameter.initial;
                continue;
            }
            // A search that ends at the edge of its interval would probably have gone on beyond
            // it, so the fit is reported as not converged although the model is still returned.
            const double margin = 1e-6 * (parameter.high - parameter.low);
            if ((parameter.flagLow && parameter.value <= parameter.low + margin) ||
                (parameter.flagHigh && parameter.value >= parameter.high - margin)) {
                converged = false;
            }
        }
        // Going through the constructor also prepares the cached terms for the fitted model.
        fit.model = Variogram(coefficients[0], std::move(structures));
        fit.weightedSse = sse;
        fit.converged = converged;
        return fit;
    }

  private:
    // Refuses what the search cannot repair. The sills and the nugget are not checked because the
    // solver replaces them, and a range of 0 or below passes because it asks the constructor to
    // choose the start.
    void checkFixedParts(std::size_t s, const VariogramStructure& structure) const {
        const std::string label = "variogram fit: structure " + std::to_string(s + 1) + " (" +
                                  std::string(VariogramTypeName(structure.type)) + "): ";
        if (structure.type == VariogramType::kMatern &&
            !(structure.smoothness > 0.0 && structure.smoothness <= kMaxSmoothness)) {
            throw std::invalid_argument(label + "the smoothness must lie in (0, 100], got " +
                                        numberText(structure.smoothness));
        }
        if (!std::isfinite(structure.azimuth) || !(structure.ratio > 0.0) ||
            !(structure.ratio <= 1.0)) {
            throw std::invalid_argument(label +
                                        "the anisotropy needs a finite azimuth and a ratio in "
                                        "(0, 1], got " +
                                        numberText(structure.azimuth) + "/" +
                                        numberText(structure.ratio));
        }
        if (structure.type == VariogramType::kPower &&
            (std::isnan(structure.range) || structure.range > 2.0)) {
            throw std::invalid_argument(label + "the exponent must lie in (0, 2], got " +
                                        numberText(structure.range));
        }
        if (std::isnan(structure.range) || std::isinf(structure.range)) {
            throw std::invalid_argument(label + "the starting range must be finite, got " +
                                        numberText(structure.range));
        }
    }

    // A grid of the whole interval, then golden-section search between the neighbours of the
    // best grid point. Keeps the current value unless a better one is found. Returns the sum of
    // squares at the value left in place.
    double minimiseAlong(FreeParameter& parameter, double currentSse) {
        // The 41 points make 40 steps over the interval. The grid is there because the sum of
        // squares may have several dips, while a golden-section search alone follows just one of
        // them.
        constexpr int kGrid = 41;
        const double current = parameter.value;
        // parameter is a reference into parameters_, so setting its value is what Evaluate sees.
        // It is left at the last trial, and the chosen value must be put back at the end.
        auto at = [&](double v) {
            parameter.value = v;
            return Evaluate();
        };
        auto gridPoint = [&](int k) {
            // The last point is returned as the bound itself, so that rounding cannot place it
            // beside the interval's end.
            return k == kGrid - 1
                       ? parameter.high
                       : parameter.low + (parameter.high - parameter.low) * k / (kGrid - 1);
        };
        int bestPoint = 0;
        double bestGrid = std::numeric_limits<double>::infinity();
        for (int k = 0; k < kGrid; ++k) {
            const double sse = at(gridPoint(k));
            if (sse < bestGrid) {
                bestGrid = sse;
                bestPoint = k;
            }
        }
        // At either end of the grid the missing neighbour is replaced by the end point itself, so
        // the bracket is then one step wide and not two.
        double a = gridPoint(std::max(bestPoint - 1, 0));
        double b = gridPoint(std::min(bestPoint + 1, kGrid - 1));
        // The square of 0.618 equals 1 - 0.618, so when the bracket shrinks, one inner point
        // already lies where the new bracket needs it. Each step then costs a single evaluation.
        constexpr double kInverseGolden = 0.6180339887498949;
        double c = b - kInverseGolden * (b - a);
        double d = a + kInverseGolden * (b - a);
        double fc = at(c);
        double fd = at(d);
        // The tolerance is relative to the interval, so it suits logs and plain exponents alike.
        // From a bracket of 1/20 of the interval it takes about 47 steps.
        const double tolerance = 1e-11 * (parameter.high - parameter.low);
        while (b - a > tolerance) {
            // The better inner point stays inside the bracket: if c is no worse than d, the part
            // beyond d is dropped and c becomes the new d. The values fc and fd must move along
            // with their points.
            if (fc <= fd) {
                b = d;
                d = c;
                fd = fc;
                c = b - kInverseGolden * (b - a);
                fc = at(c);
            } else {
                a = c;
                c = d;
                fc = fd;
                d = a + kInverseGolden * (b - a);
                fd = at(d);
            }
        }
        // The best of the golden bracket's points, the grid's best point and the current value.
        struct Candidate {
            double value;
            double sse;
        };
        // The current value stands first and only a strictly smaller sum replaces it, so a tie
        // moves nothing and the sum of squares never rises from one search to the next.
        const std::array<Candidate, 4> candidates = {
            {{current, currentSse}, {gridPoint(bestPoint), bestGrid}, {c, fc}, {d, fd}}};
        Candidate chosen = candidates[0];
        for (const Candidate& candidate : candidates) {
            if (candidate.sse < chosen.sse) {
                chosen = candidate;
            }
        }
        parameter.value = chosen.value;
        return chosen.sse;
    }

    Variogram model_;  // the model being fitted: types and fixed parts of the start
    std::vector<double> distance_;
    std::vector<double> gamma_;
    std::vector<double> pairs_;
    std::vector<double> rootWeight_;          // sqrt(N_j) / h_j
    std::vector<std::vector<double>> frame_;  // per structure, the lags' distances in its frame
    std::vector<double> logScale_;
    std::vector<FreeParameter> parameters_;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    // One row per lag and one column per coefficient, stored row after row as NonNegativeSolver
    // expects.
    std::vector<double> design_;
    NonNegativeSolver solver_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Variogram

Variogram::Variogram(double nuggetValue, std::vector<VariogramStructure> structureList)
    : nugget(nuggetValue), structures(std::move(structureList)) {
    prepare();
}

// Stores per structure what Value and Values would otherwise recompute for each offset. The
// azimuth and smoothness are stored alongside as the key, since structures can be changed
// afterwards without this running again. The sill, range and ratio are read from the structure
// itself and need no entry.
void Variogram::prepare() {
    prepared_.clear();
    prepared_.reserve(structures.size());
    for (const VariogramStructure& structure : structures) {
        Prepared entry;
        entry.azimuth = structure.azimuth;
        const double radians = structure.azimuth * std::numbers::pi / 180.0;
        entry.sinAzimuth = std::sin(radians);
        entry.cosAzimuth = std::cos(radians);
        entry.smoothness = structure.smoothness;
        entry.logMaternScale = logMaternScale(structure.smoothness);
        prepared_.push_back(entry);
    }
}

// Returns the cached terms only while they still fit the structure, and nullptr when it was added
// or changed since prepare ran; the callers then compute the terms themselves. It does not refresh
// the cache, so the const evaluation methods write nothing to the model and may run on several
// threads at once.
const Variogram::Prepared* Variogram::preparedFor(std::size_t k) const {
    if (k >= prepared_.size()) {
        return nullptr;
    }
    const Prepared& entry = prepared_[k];
    const VariogramStructure& structure = structures[k];
    return entry.azimuth == structure.azimuth && entry.smoothness == structure.smoothness ? &entry
                                                                                          : nullptr;
}

// Writes the form that Parse reads, with shortest round-trip numbers, for example
// "nugget=0.1,spherical:sill=1,range=500+gaussian:sill=2,range=800". A number such as 1e+30 is no
// problem, because splitTerms recognises the sign of an exponent.
std::string Variogram::ToSpec() const {
    std::string text;
    // A nugget of 0 is left out unless the text would then be empty, which Parse refuses. The sign
    // test keeps a negative zero, which compares equal to 0.
    if (nugget != 0.0 || std::signbit(nugget) || structures.empty()) {
        text = "nugget=" + numberText(nugget);
    }
    for (std::size_t k = 0; k < structures.size(); ++k) {
        const VariogramStructure& s = structures[k];
        if (!text.empty()) {
            text += k == 0 ? "," : "+";
        }
        text += VariogramTypeName(s.type);
        text += ":sill=" + numberText(s.sill) + ",range=" + numberText(s.range);
        // Written for this type alone, because setKey refuses the key for the others.
        if (s.type == VariogramType::kMatern) {
            text += ",smoothness=" + numberText(s.smoothness);
        }
        if (s.azimuth != 0.0 || std::signbit(s.azimuth) || s.ratio != 1.0) {
            text += ",anisotropy=" + numberText(s.azimuth) + "/" + numberText(s.ratio);
        }
    }
    return text;
}

Variogram Variogram::Parse(const std::string& text) {
    return SpecReader(text).Read();
}

// Returns the first problem found, or an empty string for a usable model. Structures are numbered
// from 1 in the messages. The evaluation methods do not call this, so a model put together in code
// has to be checked by its user.
std::string Variogram::Check() const {
    if (!std::isfinite(nugget) || nugget < 0.0) {
        return "the nugget must be a finite number of 0 or more, got " + numberText(nugget);
    }
    bool anyAboveZero = nugget > 0.0;
    for (std::size_t k = 0; k < structures.size(); ++k) {
        const VariogramStructure& s = structures[k];
        const std::string label = "structure " + std::to_string(k + 1) + " (" +
                                  std::string(VariogramTypeName(s.type)) + "): ";
        if (!std::isfinite(s.sill) || s.sill < 0.0) {
            return label + "the sill must be a finite number of 0 or more, got " +
                   numberText(s.sill);
        }
        anyAboveZero = anyAboveZero || s.sill > 0.0;
        if (s.type == VariogramType::kPower) {
            // The negated interval test also refuses NaN. The exponent stops at 2, the limit above
            // which a power is no longer a valid variogram.
            if (!(s.range > 0.0 && s.range <= 2.0)) {
                return label + "the exponent (range) must lie in (0, 2], got " +
                       numberText(s.range);
            }
        } else if (s.type == VariogramType::kLinear) {
            if (!std::isfinite(s.range) || s.range < 0.0) {
                return label + "the range must be a finite number of 0 (unbounded) or more, got " +
                       numberText(s.range);
            }
        } else if (!std::isfinite(s.range) || !(s.range > 0.0)) {
            return label + "the range must be a finite number above 0, got " + numberText(s.range);
        }
        if (s.type == VariogramType::kMatern &&
            !(s.smoothness > 0.0 && s.smoothness <= kMaxSmoothness)) {
            return label + "the smoothness must lie in (0, 100], got " + numberText(s.smoothness);
        }
        if (!std::isfinite(s.azimuth)) {
            return label + "the anisotropy's azimuth must be finite, got " + numberText(s.azimuth);
        }
        if (!(s.ratio > 0.0 && s.ratio <= 1.0)) {
            return label +
                   "the anisotropy's ratio (minor to major range) must lie in (0, 1], got " +
                   numberText(s.ratio);
        }
    }
    // Zero sills are allowed one by one, but a model made up of nothing else would give no weight
    // to distance at all.
    if (!anyAboveZero) {
        return "the model is 0 at every distance: give a nugget or a sill above 0";
    }
    return {};
}

// gamma for one offset. For a nugget of 0.1 and a spherical structure of sill 1 and range 500, the
// offset (150, 200) has length 250 and gives 0.1 + 0.6875 = 0.7875. At offset 0 the answer is 0
// and not the nugget, which is a jump just beyond it.
double Variogram::Value(double dx, double dy) const {
    if (dx == 0.0 && dy == 0.0) {
        return 0.0;
    }
    const double h = std::sqrt(dx * dx + dy * dy);
    double gamma = nugget;
    for (std::size_t k = 0; k < structures.size(); ++k) {
        const VariogramStructure& s = structures[k];
        const Prepared* entry = preparedFor(k);
        double distance = h;
        // With a ratio of 1 the frame distance equals the plain length whatever the azimuth, so
        // the rotation is skipped.
        if (s.ratio != 1.0) {
            if (entry != nullptr) {
                distance = frameDistance(dx, dy, s.ratio, entry->sinAzimuth, entry->cosAzimuth);
            } else {
                const double radians = s.azimuth * std::numbers::pi / 180.0;
                distance = frameDistance(dx, dy, s.ratio, std::sin(radians), std::cos(radians));
            }
        }
        double logScale = 0.0;
        if (s.type == VariogramType::kMatern) {
            logScale = entry != nullptr ? entry->logMaternScale : logMaternScale(s.smoothness);
        }
        gamma += s.sill * shape(s.type, s.range, distance, s.smoothness, logScale);
    }
    return gamma;
}

namespace {

#if (defined(__x86_64__) || defined(__i386__))
// The isotropic spherical structure over many offsets, four at a time: the same operations in
// every lane as Value's, in its order (no fused multiply-add). Returns how many it did.
__attribute__((target("avx2"))) std::size_t addSphericalAvx2(const double* dx, const double* dy,
                                                             std::size_t count, double sill,
                                                             double range, double* out) {
    // Only this function is compiled for AVX2, so it may be called only after haveAvx2 has said
    // yes. It adds to out and does not set it, as addStructure does.
    const __m256d a = _mm256_set1_pd(range);
    const __m256d c = _mm256_set1_pd(sill);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d threeHalves = _mm256_set1_pd(1.5);
    const __m256d half = _mm256_set1_pd(0.5);
    std::size_t k = 0;
    // Only whole groups of four are done: for 10 offsets it returns 8, and the caller computes the
    // last 2 one by one.
    for (; k + 4 <= count; k += 4) {
        const __m256d x = _mm256_loadu_pd(dx + k);
        const __m256d y = _mm256_loadu_pd(dy + k);
        const __m256d h = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)));
        const __m256d r = _mm256_div_pd(h, a);
        // The factors are multiplied in the same order as 0.5 * r * r * r in shape. Another
        // grouping could round differently and make an offset's result depend on its place in the
        // array.
        __m256d cube = _mm256_mul_pd(half, r);
        cube = _mm256_mul_pd(cube, r);
        cube = _mm256_mul_pd(cube, r);
        const __m256d inside = _mm256_sub_pd(_mm256_mul_pd(threeHalves, r), cube);
        // The cubic is computed for all four lanes and replaced by 1 where r is not below 1. The
        // ordered comparison is false for NaN, which then gives 1 as in the scalar code.
        const __m256d shape = _mm256_blendv_pd(one, inside, _mm256_cmp_pd(r, one, _CMP_LT_OQ));
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_loadu_pd(out + k), _mm256_mul_pd(c, shape)));
    }
    return k;
}

bool haveAvx2() {
    // A function-local static is initialised once, even when several threads arrive together, so
    // the processor is asked a single time.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

// out[k] += sill * shape(distance k) for one structure, the type chosen once for the whole run.
template <class Distance>
void addStructure(const VariogramStructure& s, double logScale, std::size_t count,
                  const Distance& distance, double* out) {
    const double c = s.sill;
    const double a = s.range;
    // The spherical and the unbounded linear shape get loops of their own, without a call and a
    // type switch per offset. The other types, including the bounded linear one that leaves the
    // switch by its break, go through shape.
    switch (s.type) {
        case VariogramType::kSpherical:
            for (std::size_t k = 0; k < count; ++k) {
                const double r = distance(k) / a;
                out[k] += c * (r < 1.0 ? 1.5 * r - 0.5 * r * r * r : 1.0);
            }
            return;
        case VariogramType::kLinear:
            if (a == 0.0) {
                for (std::size_t k = 0; k < count; ++k) {
                    out[k] += c * distance(k);
                }
                return;
            }
            break;
        default:
            break;
    }
    for (std::size_t k = 0; k < count; ++k) {
        out[k] += c * shape(s.type, a, distance(k), s.smoothness, logScale);
    }
}

}  // namespace

// Computes for count offsets what Value gives for each, but structure by structure, so that the
// type and the cached terms are looked up once per structure. out must have room for count values
// and must not overlap dx or dy: it is filled with the nugget first, and the offsets are read
// again afterwards.
void Variogram::Values(const double* dx, const double* dy, std::size_t count, double* out) const {
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = nugget;
    }
    for (std::size_t i = 0; i < structures.size(); ++i) {
        const VariogramStructure& s = structures[i];
        const Prepared* entry = preparedFor(i);
        double logScale = 0.0;
        if (s.type == VariogramType::kMatern) {
            logScale = entry != nullptr ? entry->logMaternScale : logMaternScale(s.smoothness);
        }
        if (s.ratio != 1.0) {
            double sine = 0.0;
            double cosine = 1.0;
            if (entry != nullptr) {
                sine = entry->sinAzimuth;
                cosine = entry->cosAzimuth;
            } else {
                const double radians = s.azimuth * std::numbers::pi / 180.0;
                sine = std::sin(radians);
                cosine = std::cos(radians);
            }
            addStructure(
                s, logScale, count,
                [&](std::size_t k) { return frameDistance(dx[k], dy[k], s.ratio, sine, cosine); },
                out);
        } else {
            // The number of offsets already handled by the vector code. The scalar call below
            // starts there, so both its index and its output pointer are shifted by it; where the
            // vector code did not run, it covers them all.
            std::size_t done = 0;
#if (defined(__x86_64__) || defined(__i386__))
            if (s.type == VariogramType::kSpherical && haveAvx2()) {
                done = addSphericalAvx2(dx, dy, count, s.sill, s.range, out);
            }
#endif
            addStructure(
                s, logScale, count - done,
                [&](std::size_t k) {
                    return std::sqrt(dx[done + k] * dx[done + k] + dy[done + k] * dy[done + k]);
                },
                out + done);
        }
    }
    // Zero offsets went through the loops like the others and hold at least the nugget. They are
    // set to 0 last, which keeps the loops above free of this test.
    for (std::size_t k = 0; k < count; ++k) {
        if (dx[k] == 0.0 && dy[k] == 0.0) {
            out[k] = 0.0;
        }
    }
}

// Here h is taken as the distance in each structure's own frame, so the anisotropy is not applied.
// The result is gamma along a structure's major direction.
double Variogram::ValueAt(double h) const {
    h = std::fabs(h);
    if (h == 0.0) {
        return 0.0;
    }
    double gamma = nugget;
    for (std::size_t k = 0; k < structures.size(); ++k) {
        const VariogramStructure& s = structures[k];
        double logScale = 0.0;
        if (s.type == VariogramType::kMatern) {
            const Prepared* entry = preparedFor(k);
            logScale = entry != nullptr ? entry->logMaternScale : logMaternScale(s.smoothness);
        }
        gamma += s.sill * shape(s.type, s.range, h, s.smoothness, logScale);
    }
    return gamma;
}

// The power type and the linear type with range 0 grow without limit. A model with no structures
// counts as bounded, since its nugget is constant.
bool Variogram::IsBounded() const {
    return std::none_of(structures.begin(), structures.end(), [](const VariogramStructure& s) {
        return s.type == VariogramType::kPower ||
               (s.type == VariogramType::kLinear && s.range == 0.0);
    });
}

// This is the level that gamma approaches only when IsBounded is true. For an unbounded structure
// the sill is a slope or a factor, and the sum has no such meaning.
double Variogram::TotalSill() const {
    double total = nugget;
    for (const VariogramStructure& s : structures) {
        total += s.sill;
    }
    return total;
}

// The largest reach among the structures, measured along their major directions and regardless of
// their sills. Power and unbounded linear structures contribute 0, so a model made only of those
// gives 0.
double Variogram::PracticalRange() const {
    double largest = 0.0;
    for (const VariogramStructure& s : structures) {
        double practical = 0.0;
        switch (s.type) {
            case VariogramType::kSpherical:
                practical = s.range;  // the sill is reached there
                break;
            case VariogramType::kLinear:
                practical = s.range;  // 0 for the unbounded one: left out
                break;
            case VariogramType::kExponential:
                practical = 3.0 * s.range;
                break;
            case VariogramType::kGaussian:
                practical = std::sqrt(3.0) * s.range;
                break;
            case VariogramType::kMatern:
                // The factor is found by a search on each call, which is much more work than the
                // fixed factors of the other types.
                practical = maternPracticalRange(s.smoothness) * s.range;
                break;
            case VariogramType::kPower:
                break;
        }
        largest = std::max(largest, practical);
    }
    return largest;
}

// ---------------------------------------------------------------------------------------------
// Experimental variogram

ExperimentalVariogram ComputeExperimentalVariogram(std::span<const double> x,
                                                   std::span<const double> y,
                                                   std::span<const double> z,
                                                   const ExperimentalVariogramSettings& settings,
                                                   int threads) {
    if (x.size() != y.size() || x.size() != z.size()) {
        throw std::invalid_argument(
            "experimental variogram: x, y and z must be equally long, got " +
            std::to_string(x.size()) + ", " + std::to_string(y.size()) + " and " +
            std::to_string(z.size()));
    }
    // Throws whenever it is called, so the code after each check can rely on the setting being
    // valid.
    auto refuse = [](const std::string& what, double value) {
        throw std::invalid_argument("experimental variogram: " + what + ", got " +
                                    numberText(value));
    };
    if (!std::isfinite(settings.cutoff) || settings.cutoff < 0.0) {
        refuse("the cutoff must be a finite distance of 0 (default) or more", settings.cutoff);
    }
    if (!std::isfinite(settings.width) || settings.width < 0.0) {
        refuse("the lag width must be a finite distance of 0 (default) or more", settings.width);
    }
    // The number of lags matters only when no width is given, because it then becomes the divisor
    // of the cutoff.
    if (settings.width == 0.0 && settings.lags < 1) {
        refuse("the number of lags must be at least 1", settings.lags);
    }
    if (!std::isfinite(settings.azimuth)) {
        refuse("the azimuth must be finite", settings.azimuth);
    }
    // NaN is refused as well. A tolerance of 90 degrees or more is valid and means that pairs of
    // all directions count.
    if (!(settings.tolerance >= 0.0)) {
        refuse("the direction tolerance must be 0 degrees or more", settings.tolerance);
    }
    if (settings.maxSamples < 2) {
        refuse("maxSamples must be at least 2", static_cast<double>(settings.maxSamples));
    }

    ExperimentalVariogram result;
    result.azimuth = settings.azimuth;
    result.tolerance = settings.tolerance;

    // A sample with a non-finite coordinate or value is left out before the extent is measured; a
    // single one would otherwise spoil the default cutoff and the grid.
    std::vector<std::size_t> usable;
    usable.reserve(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (std::isfinite(x[k]) && std::isfinite(y[k]) && std::isfinite(z[k])) {
            usable.push_back(k);
        }
    }
    const auto n = static_cast<std::int64_t>(usable.size());
    const std::int64_t m = std::min(n, settings.maxSamples);
    result.samplesUsed = m;
    // One sample makes no pair. The result then has no lags and repeats the cutoff and width of
    // the settings, even where they are 0.
    if (n < 2) {
        result.cutoff = settings.cutoff;
        result.width = settings.width;
        return result;
    }
    double xmin = x[usable[0]];
    double xmax = xmin;
    double ymin = y[usable[0]];
    double ymax = ymin;
    for (const std::size_t k : usable) {
        xmin = std::min(xmin, x[k]);
        xmax = std::max(xmax, x[k]);
        ymin = std::min(ymin, y[k]);
        ymax = std::max(ymax, y[k]);
    }
    if (!std::isfinite(xmax - xmin) || !std::isfinite(ymax - ymin)) {
        throw std::invalid_argument(
            "experimental variogram: the samples' coordinates span more than a double holds");
    }
    const double diagonal =
        std::sqrt((xmax - xmin) * (xmax - xmin) + (ymax - ymin) * (ymax - ymin));
    // Without a cutoff a third of the diagonal is used: an extent of 300 by 400 has a diagonal of
    // 500 and gives about 166.7.
    const double cutoff = settings.cutoff > 0.0 ? settings.cutoff : diagonal / 3.0;
    result.cutoff = cutoff;
    if (!(cutoff > 0.0) || !std::isfinite(cutoff)) {
        result.width = settings.width;
        return result;  // every sample at one position and no cutoff given
    }
    // Without a width the cutoff is divided evenly: a cutoff of 300 in 15 lags gives 20.
    const double width = settings.width > 0.0 ? settings.width : cutoff / settings.lags;
    result.width = width;
    // The extra bin takes the part beyond the last full width: with a cutoff of 105 and a width of
    // 10, a distance of 105 falls in bin 10, the eleventh. With a cutoff of 100 that bin stays
    // empty and is dropped at the end. The count is compared as a double because it may be too
    // large, or not finite, for the conversion to an integer.
    const double binCount = std::floor(cutoff / width) + 1.0;
    if (!(binCount <= static_cast<double>(kMaxLags))) {
        throw std::invalid_argument("experimental variogram: a cutoff of " + numberText(cutoff) +
                                    " in lags of " + numberText(width) + " makes more than " +
                                    std::to_string(kMaxLags) + " lags; give a wider lag");
    }

    // The samples counted: every usable one, or a stride through them in input order.
    std::vector<double> xs(static_cast<std::size_t>(m));
    std::vector<double> ys(static_cast<std::size_t>(m));
    std::vector<double> zs(static_cast<std::size_t>(m));
    for (std::int64_t k = 0; k < m; ++k) {
        // The picks are spread evenly over the usable samples: taking 4 of 10 picks 0, 2, 5 and 7.
        // When all are taken, pick equals k. Multiplying before dividing is what keeps the spacing
        // even.
        const auto pick =
            static_cast<std::size_t>(static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(n) /
                                     static_cast<std::uint64_t>(m));
        const std::size_t source = usable[pick];
        xs[static_cast<std::size_t>(k)] = x[source];
        ys[static_cast<std::size_t>(k)] = y[source];
        zs[static_cast<std::size_t>(k)] = z[source];
    }

    PairRule rule;
    rule.cutoff = cutoff;
    rule.width = width;
    rule.bins = static_cast<std::int64_t>(binCount);
    rule.directional = settings.tolerance < 90.0;
    if (rule.directional) {
        const double azimuth = settings.azimuth * std::numbers::pi / 180.0;
        rule.directionX = std::sin(azimuth);
        rule.directionY = std::cos(azimuth);
        rule.cosTolerance = std::cos(settings.tolerance * std::numbers::pi / 180.0);
    }

    const BucketGrid grid(xs, ys, cutoff);
    // Stays null when there are no faults, and the pair count then skips the crossing test. The
    // rectangle spans the samples, which are the ends of each segment that will be tested.
    std::unique_ptr<NBase::detail::SegmentIndex> faults;
    if (!settings.faults.empty()) {
        const auto [xlo, xhi] = std::minmax_element(xs.begin(), xs.end());
        const auto [ylo, yhi] = std::minmax_element(ys.begin(), ys.end());
        faults =
            std::make_unique<NBase::detail::SegmentIndex>(settings.faults, *xlo, *ylo, *xhi, *yhi);
    }
    const std::int64_t blockSize = blockSizeFor(m);
    const std::int64_t blocks = (m + blockSize - 1) / blockSize;
    const auto bins = static_cast<std::size_t>(rule.bins);
    // Each block writes to its own sums, so the threads need no lock while counting.
    std::vector<LagSums> sums(static_cast<std::size_t>(blocks));
    // Neighbour cells reached from a cell: every pair of neighbouring cells is visited once.
    constexpr std::array<std::array<std::int64_t, 2>, 4> kForward = {
        {{1, 0}, {-1, 1}, {0, 1}, {1, 1}}};

    NBase::detail::ForEach(blocks, threads, [&](std::int64_t block) {
        LagSums& out = sums[static_cast<std::size_t>(block)];
        out.pairs.assign(bins, 0);
        out.distance.assign(bins, 0.0);
        out.squares.assign(bins, 0.0);
        // Counts one pair if it passes the distance and direction test and no fault lies between
        // the samples. The arithmetic test comes first because it is cheap and refuses many of the
        // candidates before the fault index is asked.
        auto count = [&](std::int64_t i, std::int64_t j) {
            const auto a = static_cast<std::size_t>(i);
            const auto b = static_cast<std::size_t>(j);
            double distance = 0.0;
            const std::int64_t bin = lagBin(rule, xs[a] - xs[b], ys[a] - ys[b], distance);
            if (bin < 0) {
                return;
            }
            if (faults != nullptr && faults->Crosses(xs[a], ys[a], xs[b], ys[b])) {
                return;
            }
            const auto slot = static_cast<std::size_t>(bin);
            const double difference = zs[a] - zs[b];
            ++out.pairs[slot];
            out.distance[slot] += distance;
            out.squares[slot] += difference * difference;
        };
        const std::int64_t first = block * blockSize;
        const std::int64_t last = std::min(m, first + blockSize);
        for (std::int64_t i = first; i < last; ++i) {
            const std::int64_t cell = grid.cellOf[static_cast<std::size_t>(i)];
            for (std::int64_t p = grid.start[static_cast<std::size_t>(cell)];
                 p < grid.start[static_cast<std::size_t>(cell + 1)]; ++p) {
                const std::int64_t j = grid.order[static_cast<std::size_t>(p)];
                // Both samples of a pair in one cell see each other, so only the one with the
                // smaller index counts it. This also leaves out the sample itself.
                if (j > i) {
                    count(i, j);
                }
            }
            const std::int64_t cx = cell % grid.nx;
            const std::int64_t cy = cell / grid.nx;
            // No index test is needed here, because the neighbour never looks back. Cell (2, 2)
            // visits (3, 2), (1, 3), (2, 3) and (3, 3), while (1, 1), (2, 1), (3, 1) and (1, 2)
            // visit it. Adding a backward offset would count pairs twice.
            for (const auto& offset : kForward) {
                const std::int64_t nx = cx + offset[0];
                const std::int64_t ny = cy + offset[1];
                // The row needs no lower test because none of the offsets goes down. Without the
                // column tests, a step off the side would land in a cell of another row.
                if (nx < 0 || nx >= grid.nx || ny >= grid.ny) {
                    continue;
                }
                const std::int64_t neighbour = nx + ny * grid.nx;
                for (std::int64_t p = grid.start[static_cast<std::size_t>(neighbour)];
                     p < grid.start[static_cast<std::size_t>(neighbour + 1)]; ++p) {
                    count(i, grid.order[static_cast<std::size_t>(p)]);
                }
            }
        }
    });

    // The blocks are added in their fixed order, since the order of floating-point additions
    // affects the last digits.
    for (std::size_t bin = 0; bin < bins; ++bin) {
        std::int64_t pairs = 0;
        double distance = 0.0;
        double squares = 0.0;
        for (const LagSums& block : sums) {
            pairs += block.pairs[bin];
            distance += block.distance[bin];
            squares += block.squares[bin];
        }
        if (pairs > 0) {
            const auto count = static_cast<double>(pairs);
            // A lag reports the mean distance of its pairs, not the middle of its bin, and half
            // their mean squared difference: two pairs differing by 1 and 3 give (1 + 9) / 4 =
            // 2.5. Bins without pairs are left out, so the index of a lag is not its bin number.
            result.lags.push_back({distance / count, squares / (2.0 * count), pairs});
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Fits

VariogramFit FitVariogram(const ExperimentalVariogram& lags, const Variogram& start) {
    // The constructor throws std::invalid_argument for lags or a model that cannot be fitted. A
    // search that merely ends at a limit does not throw; it shows in the converged flag.
    FitProblem problem(lags, start);
    return problem.Run();
}

VariogramFit FitVariogramAuto(const ExperimentalVariogram& lags) {
    // Each candidate is a nugget plus one structure, fitted separately to the same lags with the
    // same weights, which is what makes their sums of squares comparable. All four have the same
    // number of free parameters, so none gains from flexibility alone. The lags must meet the
    // needs of a three-parameter fit, or the first fit throws.
    constexpr std::array<VariogramType, 4> kCandidates = {
        VariogramType::kSpherical, VariogramType::kExponential, VariogramType::kGaussian,
        VariogramType::kMatern};
    VariogramFit best;
    VariogramFit lastResort;
    bool haveBest = false;
    for (const VariogramType type : kCandidates) {
        VariogramStructure structure;
        structure.type = type;
        structure.sill = 0.0;
        // A range of 0 leaves the choice of the starting range to FitProblem. The sill is solved
        // for, so its value here does not matter.
        structure.range = 0.0;
        structure.smoothness = type == VariogramType::kMatern ? 1.5 : 0.5;
        VariogramFit fit = FitVariogram(lags, Variogram(0.0, {structure}));
        // A Gaussian model with almost no nugget is known to make kriging matrices nearly
        // singular, so such a fit does not compete with the others. With a sill of 10 this applies
        // to a nugget below 0.01.
        if (type == VariogramType::kGaussian &&
            fit.model.nugget < 1e-3 * fit.model.structures.front().sill) {
            lastResort = std::move(fit);
            continue;
        }
        // The smallest weighted sum of squares wins, and on a tie the earlier candidate stays. The
        // converged flag plays no part in the choice and is passed on with the winner.
        if (!haveBest || fit.weightedSse < best.weightedSse) {
            best = std::move(fit);
            haveBest = true;
        }
    }
    return haveBest ? best : lastResort;
}

}  // namespace NKGrid
