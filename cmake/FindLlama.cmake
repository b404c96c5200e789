# Finds the llama.cpp libraries that scripts/setup unpacks into .deps/llama/lib and defines Llama::Llama,
# an imported shared library (libllama with libggml and libggml-base) whose folder CMake puts into the build
# tree's rpath of everything that links it. Llama_BACKEND_DIR is that folder too: ggml loads its CPU backend
# variants (libggml-cpu-*.so) from the folder libllama was loaded from, so an installation carries the whole
# folder under lib/zelk-vedur. No header ships with the package; the C declarations used are
# our own, pinned to this release.

set(_llama_lib_dir ${PROJECT_SOURCE_DIR}/.deps/llama/lib)
find_library(Llama_LIBRARY NAMES llama.v0.5.0.so libllama.v0.5.0.so PATHS ${_llama_lib_dir} NO_DEFAULT_PATH)
find_library(Llama_GGML_LIBRARY NAMES ggml.v0.5.0.so libggml.v0.5.0.so PATHS ${_llama_lib_dir} NO_DEFAULT_PATH)
find_library(Llama_GGML_BASE_LIBRARY NAMES ggml-base PATHS ${_llama_lib_dir} NO_DEFAULT_PATH)
if(EXISTS ${PROJECT_SOURCE_DIR}/.deps/llama/VERSION)
  file(STRINGS ${PROJECT_SOURCE_DIR}/.deps/llama/VERSION Llama_VERSION LIMIT_COUNT 1)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Llama REQUIRED_VARS Llama_LIBRARY Llama_GGML_LIBRARY Llama_GGML_BASE_LIBRARY
                                  VERSION_VAR Llama_VERSION)

if(Llama_FOUND AND NOT TARGET Llama::Llama)
  get_filename_component(Llama_BACKEND_DIR ${Llama_LIBRARY} DIRECTORY)
  add_library(Llama::GGMLBase SHARED IMPORTED)
  set_target_properties(Llama::GGMLBase PROPERTIES IMPORTED_LOCATION ${Llama_GGML_BASE_LIBRARY})
  add_library(Llama::GGML SHARED IMPORTED)
  set_target_properties(Llama::GGML PROPERTIES IMPORTED_LOCATION ${Llama_GGML_LIBRARY}
    INTERFACE_LINK_LIBRARIES Llama::GGMLBase)
  add_library(Llama::Llama SHARED IMPORTED)
  set_target_properties(Llama::Llama PROPERTIES IMPORTED_LOCATION ${Llama_LIBRARY}
    INTERFACE_LINK_LIBRARIES Llama::GGML)
endif()
mark_as_advanced(Llama_LIBRARY Llama_GGML_LIBRARY Llama_GGML_BASE_LIBRARY)
