// Variogram models for kriging: a nugget plus nested structures (spherical, exponential,
// Gaussian, Matern, power, linear), each with its partial sill, its range parameter and an
// optional geometric anisotropy; the text form that the tool and the Python module take; the
// experimental variogram of a sample set and the weighted least-squares fit of a model to it.
//
// Range parameters (a) and what gamma(h) is for a structure of partial sill c:
//   spherical    c (1.5 h/a - 0.5 (h/a)^3) below a, c beyond        (a: the range itself)
//   exponential  c (1 - exp(-h/a))                                 (practical range 3a)
//   gaussian     c (1 - exp(-(h/a)^2))                             (practical range sqrt(3) a)
//   matern       c (1 - 2^(1-k)/Gamma(k) (h/a)^k K_k(h/a))         (smoothness k; 0.5: exponential)
//   power        c h^a, 0 < a <= 2                                 (a: the exponent, unbounded)
//   linear       c h/a below a, c beyond; with a = 0, c h          (unbounded without a range)
// The nugget adds a constant for every h > 0; gamma(0) is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace NVaro {
class CVFault;
}  // namespace NVaro

namespace NKGrid {

enum class VariogramType { kSpherical, kExponential, kGaussian, kMatern, kPower, kLinear };

// The type's name in the text form: "spherical", "exponential", "gaussian", "matern", "power",
// "linear".
std::string_view VariogramTypeName(VariogramType type);

struct VariogramStructure {
    VariogramType type = VariogramType::kSpherical;
    double sill = 1.0;        // partial sill c
    double range = 1.0;       // range parameter a (the exponent for power; 0 allowed for linear)
    double smoothness = 0.5;  // Matern's k, in (0, 100]; ignored by the other types
    // Geometric anisotropy: the direction of the major range in degrees clockwise from north
    // (+y), and the ratio of the minor to the major range in (0, 1]. 1 is isotropic.
    double azimuth = 0.0;
    double ratio = 1.0;
};

class Variogram {
  public:
    Variogram() = default;
    Variogram(double nugget, std::vector<VariogramStructure> structures);

    // The model's text form, the one Parse reads: "nugget=N," then structures joined by "+", each
    // "TYPE:sill=C,range=A[,smoothness=K][,anisotropy=AZ/RATIO]". The nugget part is left out when
    // it is 0. Numbers are written with 17 significant digits at most, so that Parse gives the
    // same model back bit for bit.
    std::string ToSpec() const;
    // Reads the text form. Types: spherical, exponential, gaussian, matern, power, linear (also
    // gstat's Sph, Exp, Gau, Mat, Pow, Lin, any case). A bare type takes sill 1 and range 1
    // (linear: range 0). Throws std::invalid_argument naming what is wrong and showing the accepted
    // form, also for a model that Check refuses.
    static Variogram Parse(const std::string& text);
    // Empty when the model can be used, else what is wrong: negative or non-finite sills, ranges
    // or nugget, a range of 0 (except linear), a power exponent outside (0, 2], a smoothness
    // outside (0, 100] (beyond, Matern is Gaussian in all but name), a ratio outside (0, 1],
    // neither a structure nor a nugget above 0. (A nugget above the partial sills is a model of
    // mostly noise, and allowed.)
    std::string Check() const;

    // gamma between two points dx, dy apart (nugget included for a distance above 0). Allocates
    // nothing: the sine and cosine of each structure's azimuth are made once by the constructor
    // and Parse. A structure added or re-oriented through the public members afterwards is still
    // evaluated correctly, with its rotation worked out at every call; Variogram(nugget,
    // structures) prepares it again.
    double Value(double dx, double dy) const;
    // Value(dx[k], dy[k]) into out[k] for k < count, the same bits, structure by structure over
    // all the offsets at once (which vectorises where the model allows). out may not alias dx
    // or dy.
    void Values(const double* dx, const double* dy, std::size_t count, double* out) const;
    // gamma at a distance h along the major direction of every structure (isotropic lag).
    double ValueAt(double h) const;
    // True when every structure reaches its sill (no power, no linear without range).
    bool IsBounded() const;
    // nugget + the partial sills; only meaningful when IsBounded().
    double TotalSill() const;
    // The largest range of the bounded structures at which gamma reaches 95% of its sill
    // (practical range), 0 without any.
    double PracticalRange() const;

    double nugget = 0.0;
    std::vector<VariogramStructure> structures;

  private:
    // What Value needs of structure k and would otherwise work out at every call; an entry
    // serves structures[k] only while its azimuth and smoothness are the ones it was made for.
    struct Prepared {
        double azimuth = 0.0;
        double sinAzimuth = 0.0;
        double cosAzimuth = 1.0;
        double smoothness = 0.5;
        double logMaternScale = 0.0;  // log(2^(1-k) / Gamma(k))
    };
    void prepare();
    const Prepared* preparedFor(std::size_t k) const;

    std::vector<Prepared> prepared_;
};

// One lag of an experimental variogram.
struct VariogramLag {
    double distance = 0.0;  // mean distance of the pairs in the lag
    double gamma = 0.0;     // half the mean squared difference of z over the pairs
    std::int64_t pairs = 0;
};

struct ExperimentalVariogramSettings {
    // Pairs farther apart are left out. 0: a third of the bounding box's diagonal.
    double cutoff = 0.0;
    // Width of a lag. 0: cutoff / lags.
    double width = 0.0;
    int lags = 15;  // used when width is 0
    // Directional: only pairs whose direction lies within tolerance degrees of azimuth (clockwise
    // from north, either way along the line) count. A tolerance of 90 or more: omnidirectional.
    double azimuth = 0.0;
    double tolerance = 90.0;
    // Most samples whose pairs are counted; a larger set of n usable samples is thinned to this
    // many, m, by a stride through the input order: samples floor(k n / m) for k = 0 .. m - 1.
    // At least 2.
    std::int64_t maxSamples = 20000;
    // Pairs whose joining segment crosses one of these faults are left out: a fault's throw is
    // not variation of the surface. Not owned; each fault's range rectangle must be set (as the
    // gridders' fault readers set it).
    std::vector<const NVaro::CVFault*> faults = {};
};

struct ExperimentalVariogram {
    std::vector<VariogramLag> lags;  // lags without pairs are left out
    double cutoff = 0.0;
    double width = 0.0;
    std::int64_t samplesUsed = 0;  // after thinning
    // The direction the pairs were taken in (a tolerance of 90 or more: every direction); the
    // fit evaluates an anisotropic model along it.
    double azimuth = 0.0;
    double tolerance = 90.0;
};

// Lags from 0 to the cutoff in steps of the width, over all pairs of distinct samples within the
// cutoff (pairs at the same position count in the first lag). Lag k holds the distances in
// (k w, (k + 1) w], the first one 0 as well; a pair exactly at the cutoff counts. Samples whose
// x, y or z is not finite are left out; without an area to span (fewer than 2 usable samples,
// or all at one position and no cutoff given) there are no lags. threads below 1: every core;
// the result does not depend on it. Throws std::invalid_argument for spans of different
// lengths and settings out of range (negative or non-finite cutoff, width, tolerance, azimuth;
// lags below 1; more than ten thousand lags; maxSamples below 2).
ExperimentalVariogram ComputeExperimentalVariogram(std::span<const double> x,
                                                   std::span<const double> y,
                                                   std::span<const double> z,
                                                   const ExperimentalVariogramSettings& settings,
                                                   int threads = 0);

struct VariogramFit {
    Variogram model;
    double weightedSse = 0.0;  // sum of N_j / h_j^2 (gamma_j - model(h_j))^2
    bool converged = true;
};

// Weighted least squares of the model's nugget, sills and ranges (the smoothness, the exponent of
// power models when fixed and the anisotropy stay as given) to the lags, with weights N_j / h_j^2
// (h_j of 0 weighs as the smallest positive distance). The model given holds the types and the
// starting ranges; ranges that are 0 or negative there are started from the lags (a third of the
// largest lag distance). For any set of ranges the nugget and sills are solved exactly, so their
// starting values do not matter. Sills and the nugget stay at or above 0, ranges above 0. A power
// structure's exponent given in (0, 2] stays fixed, one given as 0 or below is fitted within
// [0.01, 2]; a linear structure of range 0 stays unbounded (its slope alone is fitted). An
// anisotropic model is evaluated along the direction of a directional variogram, along its major
// axes otherwise. converged is false when a range ended at the limit of its search (a tenth of
// the smallest and ten times the largest positive lag distance), an exponent at 0.01, or the
// alternation over several of them did not settle. Throws std::invalid_argument when there are
// fewer lags than free parameters, no lag at a positive distance, every lag's gamma is 0, or the
// start model has more than 8 structures or a smoothness, anisotropy or exponent that Check
// refuses.
VariogramFit FitVariogram(const ExperimentalVariogram& lags, const Variogram& start);

// Fits nugget + one structure of each of spherical, exponential, gaussian and matern (smoothness
// 1.5), and returns the one with the least weighted error (the earlier on a tie). A gaussian fit
// with a nugget below a thousandth of its sill is taken only when no other model fits: kriging
// systems of such a model are singular to rounding and its estimates swing far beyond the data
// between sparse samples.
VariogramFit FitVariogramAuto(const ExperimentalVariogram& lags);

}  // namespace NKGrid
