// The extension module varo._varo. The package varo (python/varo/__init__.py) builds its Python
// interface on it; the functions here take and return plain arrays and numbers.
#include <pybind11/pybind11.h>

#include <new>
#include "array_input.h"
#include "bindings.h"
#include "progress_bridge.h"

#include "varo/grid/grid_geometry.h"
#include "varo/kriging/kriging_exceptions.h"

PYBIND11_MODULE(_varo, module) {
    module.doc() = "Compiled core of the varo package (gridding and contouring)";
    module.attr("__version__") = VARO_VERSION;
    // pybind11 tries the newest translator first, so this one comes before its built-in handling,
    // which would give std::bad_alloc a different text.
    pybind11::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) {
                // Rethrowing is the way to reach the type of an exception_ptr. A type not caught
                // below leaves the translator again, and pybind11 offers it to the next one, so
                // other exceptions keep their usual mapping.
                std::rethrow_exception(failure);
            }
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, NVaro::kOutOfMemoryText);
        } catch (const NKGrid::MatrixException&) {
            PyErr_SetString(PyExc_RuntimeError, "kriging: the matrix operation is not available");
        }
    });
    // Each call adds its part to the same module object while Python imports it; an exception from
    // one of them makes the import fail.
    varo_python::RegisterCancelledError(module);
    varo_python::RegisterArrayErrors(module);
    varo_python::RegisterGridFiles(module);
    varo_python::RegisterGridding(module);
    varo_python::RegisterContours(module);
    varo_python::RegisterBands(module);
    varo_python::RegisterMeshGenerator(module);
    varo_python::RegisterWindowRuns(module);
    varo_python::RegisterVariogram(module);
    varo_python::RegisterSampling(module);
    varo_python::RegisterCrossValidation(module);
    varo_python::RegisterGdalOutput(module);
    varo_python::RegisterFileOutput(module);
}
