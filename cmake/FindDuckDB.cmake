# Finds the DuckDB C library that scripts/setup unpacks into .deps/duckdb and defines DuckDB::DuckDB, an
# imported shared library; CMake puts its folder into the build tree's rpath of everything that links it, and
# an installation carries a copy under lib/zelk-vedur (see the install rules of the top CMakeLists.txt).

find_path(DuckDB_INCLUDE_DIR duckdb.h PATHS ${PROJECT_SOURCE_DIR}/.deps/duckdb/include NO_DEFAULT_PATH)
find_library(DuckDB_LIBRARY duckdb PATHS ${PROJECT_SOURCE_DIR}/.deps/duckdb/lib NO_DEFAULT_PATH)
if(EXISTS ${PROJECT_SOURCE_DIR}/.deps/duckdb/VERSION)
  file(STRINGS ${PROJECT_SOURCE_DIR}/.deps/duckdb/VERSION DuckDB_VERSION LIMIT_COUNT 1)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(DuckDB REQUIRED_VARS DuckDB_LIBRARY DuckDB_INCLUDE_DIR
                                  VERSION_VAR DuckDB_VERSION)

if(DuckDB_FOUND AND NOT TARGET DuckDB::DuckDB)
  add_library(DuckDB::DuckDB SHARED IMPORTED)
  set_target_properties(DuckDB::DuckDB PROPERTIES
    IMPORTED_LOCATION ${DuckDB_LIBRARY}
    IMPORTED_NO_SONAME OFF
    INTERFACE_INCLUDE_DIRECTORIES ${DuckDB_INCLUDE_DIR})
  get_filename_component(DuckDB_LIBRARY_DIR ${DuckDB_LIBRARY} DIRECTORY)
endif()
mark_as_advanced(DuckDB_INCLUDE_DIR DuckDB_LIBRARY)
