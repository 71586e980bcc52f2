# The JMdict dictionary index: a host tool compiles the JSON pieces into a binary index at
# build time, and an assembler stub embeds it into the library, where it is read in place.
set(YARNO_JMDICT_DIR "${CMAKE_SOURCE_DIR}/../shared/data/jmdict" CACHE PATH
  "Folder with the JMdict<N>.json pieces compiled into the dictionary index")

set(_jmdict_dir "${YARNO_JMDICT_DIR}")
# Without the data the app builds and runs but knows only a handful of test words; say so
# where it cannot be missed, and leave a marker the run script repeats after every build.
set(_jmdict_marker "${CMAKE_BINARY_DIR}/JMDICT-MISSING.txt")
if(NOT EXISTS "${_jmdict_dir}/JMdict1.json")
  message(WARNING
    "\n"
    "*****************************************************************************\n"
    "  JMdict NOT FOUND in ${YARNO_JMDICT_DIR}\n"
    "  This build embeds the small TEST dictionary: word look-ups will find almost\n"
    "  nothing. Put the JMdict<N>.json pieces there or set -DYARNO_JMDICT_DIR=...\n"
    "*****************************************************************************")
  file(WRITE "${_jmdict_marker}" "This build embeds the small test dictionary: JMdict was not found in ${YARNO_JMDICT_DIR}.\n")
  set(_jmdict_dir "${CMAKE_SOURCE_DIR}/tests/data/jmdict")
else()
  file(REMOVE "${_jmdict_marker}")
endif()
file(GLOB _jmdict_files CONFIGURE_DEPENDS "${_jmdict_dir}/JMdict*.json")

add_executable(yarno_jmdict_index
  ${CMAKE_SOURCE_DIR}/tools/jmdict_index.cpp
  ${CMAKE_SOURCE_DIR}/src/japanese/dictionary_builder.cpp)
target_include_directories(yarno_jmdict_index PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(yarno_jmdict_index PRIVATE nlohmann_json::nlohmann_json)
# The tool parses about 45 MB of JSON on every index rebuild; keep it fast in any build type.
target_compile_options(yarno_jmdict_index PRIVATE -O2)

set(_jmdict_index "${CMAKE_BINARY_DIR}/generated/jmdict_index.bin")
set(_jmdict_stub "${CMAKE_BINARY_DIR}/generated/jmdict_index.S")
add_custom_command(
  OUTPUT ${_jmdict_index} ${_jmdict_stub}
  COMMAND yarno_jmdict_index "${_jmdict_dir}" ${_jmdict_index} ${_jmdict_stub}
  DEPENDS yarno_jmdict_index ${_jmdict_files}
  COMMENT "Compiling the JMdict index"
  VERBATIM)

enable_language(ASM)
set_source_files_properties(${_jmdict_stub} PROPERTIES OBJECT_DEPENDS ${_jmdict_index})
target_sources(yarno_lib PRIVATE ${_jmdict_stub})
