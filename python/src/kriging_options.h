// The arguments that varo.grid, varo.cross_validate and the Dask window runs share: counts and
// numbers checked as Python hands them over, Python warnings, and what the kriging arguments ask
// for.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "varo/kriging/kriging_engine.h"

namespace varo_python {

// An int from minimum to 1000000 (not a bool); ValueError naming `name` otherwise.
int ToCount(const pybind11::handle& object, const char* name, int minimum);
// threads=: None (every core, 0) or an int from 1 to the library's thread limit; ValueError
// naming the limit otherwise.
int ToThreadCount(const pybind11::handle& object);
// A finite number: a Python or NumPy int or float, not a bool or a string.
double ToReal(const pybind11::handle& object, const std::string& name);
// A UserWarning pointing at the caller of the varo function.
void Warn(const std::string& text);

// What varo.grid asks of kriging: the model ("linear", "auto" or a model's text), the
// neighbourhood and the kind. The tool's own global linear-variogram gridder serves a call
// that asks for nothing beyond it.
struct KrigingRequest {
    std::string variogram;
    int neighbours = 0;
    bool octants = false;
    double maxDistance = 0.0;
    int minNeighbours = 0;
    NKGrid::KrigingKind kind = NKGrid::KrigingKind::kOrdinary;
    double mean = 0.0;
    bool returnStd = false;

    bool Specified(std::size_t samples) const {
        return variogram == "linear" && neighbours == 0 && !octants && maxDistance == 0.0 &&
               minNeighbours == 0 && kind == NKGrid::KrigingKind::kOrdinary && !returnStd &&
               samples <= static_cast<std::size_t>(NKGrid::kMaxGlobalSamples);
    }
};

// The kriging arguments of varo.grid, checked; ValueError for a malformed one.
KrigingRequest ToKrigingRequest(const pybind11::object& variogram,
                                const pybind11::object& neighbours, const pybind11::object& octants,
                                const pybind11::object& maxDistance,
                                const pybind11::object& minNeighbours, const std::string& kind,
                                const pybind11::object& mean, bool returnStd);

// The samples as kriging takes them, one per position with the mean z of the samples there; a
// warning tells how many were merged.
NKGrid::CKrigingSamples MergeWithWarning(std::span<const double> x, std::span<const double> y,
                                         std::span<const double> z);

// The engine's settings for the request over these samples: fits the model for "auto" and
// takes the local neighbourhood above the global limit, with a warning. ValueError for settings
// the engine refuses.
// The fit leaves out the pairs of samples on either side of a fault.
NKGrid::CKrigingSettings ToKrigingSettings(const KrigingRequest& request,
                                           const NKGrid::CKrigingSamples& merged, int threads,
                                           const std::vector<const NVaro::CVFault*>& faults = {});

}  // namespace varo_python
