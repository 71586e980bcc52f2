# Compiles the schema migration scripts (migrations/NNN_<label>.sql) into the library as one
# generated source with the scripts as raw string literals, in version order. Editing or adding
# a script re-runs the configure step, which rewrites the source only when its text changed.
file(GLOB YARNO_MIGRATION_FILES ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT YARNO_MIGRATION_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/migrations ${YARNO_MIGRATION_FILES})

set(_yarno_migration_entries "")
foreach(_file IN LISTS YARNO_MIGRATION_FILES)
  get_filename_component(_name ${_file} NAME)
  if(NOT _name MATCHES "^0*([1-9][0-9]*)_(.+)\\.sql$")
    message(FATAL_ERROR "Migration file name must be NNN_<label>.sql: ${_name}")
  endif()
  set(_version ${CMAKE_MATCH_1})
  set(_label ${CMAKE_MATCH_2})
  file(READ ${_file} _sql)
  if(_sql MATCHES "\\)yarno_sql\"")
    message(FATAL_ERROR "Migration ${_name} contains the raw string delimiter")
  endif()
  string(APPEND _yarno_migration_entries
    "    {${_version}, \"${_label}\", R\"yarno_sql(${_sql})yarno_sql\"},\n")
endforeach()

set(_yarno_migrations_source "// Generated from migrations/*.sql by cmake/parts/migrations.cmake; do not edit.
#include \"database/migrations.hpp\"

namespace yarno::database {

std::span<const MigrationScript> migration_scripts() {
  static constexpr MigrationScript kScripts[] = {
${_yarno_migration_entries}  };
  return kScripts;
}

}  // namespace yarno::database
")
set(_yarno_migrations_out ${CMAKE_BINARY_DIR}/generated/database/migration_scripts.cpp)
file(WRITE ${_yarno_migrations_out}.in "${_yarno_migrations_source}")
configure_file(${_yarno_migrations_out}.in ${_yarno_migrations_out} COPYONLY)
target_sources(yarno_lib PRIVATE ${_yarno_migrations_out})
