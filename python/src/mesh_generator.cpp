// varo.MeshGenerator: the library's one-object road (GridLib::CMeshGenerator) with Python names.
#include <pybind11/pybind11.h>

#include "bindings.h"

namespace varo_python {

void RegisterMeshGenerator(pybind11::module_& module) { (void)module; }

}  // namespace varo_python
