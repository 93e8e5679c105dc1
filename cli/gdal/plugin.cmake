# The GDAL plug-in libvaro_gdal.so (cli/gdal/gdal_plugin.cpp): the only code of ours linked to
# GDAL, loaded with dlopen by the varo tool and by the Python module when they read or write a
# GDAL format. Included by cli/CMakeLists.txt and, when the tool is not built (the pip build), by
# python/CMakeLists.txt, so that the module's package carries the plug-in either way.
#
# Sets varo_gdal_plugin_file (the file name the loaders look for) and varo_gdal_package (the
# runtime package to name when GDAL does not load; empty when there is no plug-in), and defines
# the target varo_gdal, once, where GDAL's development files are found.
include(GNUInstallDirs)
find_package(GDAL QUIET)

set(varo_gdal_plugin_file ${CMAKE_SHARED_MODULE_PREFIX}varo_gdal${CMAKE_SHARED_MODULE_SUFFIX})
set(varo_gdal_package "")
if(GDAL_FOUND AND NOT TARGET varo_gdal)
  add_library(varo_gdal MODULE ${CMAKE_CURRENT_LIST_DIR}/gdal_plugin.cpp)
  target_include_directories(varo_gdal PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(varo_gdal PRIVATE GDAL::GDAL $<BUILD_INTERFACE:varo_warnings>)
  # With HDF5's and zlib's development files (Debian libhdf5-dev, zlib1g-dev: GDAL's own
  # development package brings them), netCDF grids are deflated on several threads and written
  # straight into their chunks; without, GDAL writes them on one.
  find_path(VARO_HDF5_INCLUDE_DIR hdf5.h PATH_SUFFIXES hdf5/serial)
  find_library(VARO_HDF5_LIBRARY NAMES hdf5_serial hdf5 PATH_SUFFIXES hdf5/serial)
  find_package(ZLIB QUIET)
  if(VARO_HDF5_INCLUDE_DIR AND VARO_HDF5_LIBRARY AND ZLIB_FOUND)
    target_sources(varo_gdal PRIVATE ${CMAKE_CURRENT_LIST_DIR}/netcdf_chunks.cpp)
    target_include_directories(varo_gdal SYSTEM PRIVATE ${VARO_HDF5_INCLUDE_DIR})
    target_compile_definitions(varo_gdal PRIVATE VARO_GDAL_NETCDF_CHUNKS)
    target_link_libraries(varo_gdal PRIVATE ${VARO_HDF5_LIBRARY} ZLIB::ZLIB Threads::Threads)
  endif()
  set_target_properties(varo_gdal PROPERTIES OUTPUT_NAME varo_gdal
                                             LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  install(TARGETS varo_gdal LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  message(STATUS "varo: GDAL ${GDAL_VERSION} formats through the plug-in ${varo_gdal_plugin_file}")
endif()
if(GDAL_FOUND)
  # The runtime package a user installs when the plug-in cannot load GDAL: Debian names it
  # after the library's major version (libgdal.so.32: libgdal32).
  set(varo_gdal_package libgdal)
  if(GDAL_LIBRARY)
    file(REAL_PATH ${GDAL_LIBRARY} varo_gdal_library)
    if(varo_gdal_library MATCHES "libgdal\\.so\\.([0-9]+)")
      set(varo_gdal_package libgdal${CMAKE_MATCH_1})
    endif()
  endif()
else()
  message(STATUS "varo: GDAL not found (Debian: libgdal-dev); no GDAL plug-in, so no .tif or "
                 ".nc output and no input but DFG")
endif()
