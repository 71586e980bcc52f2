# The web front end: built by Vite from frontend/ into the build tree, then packed into one
# blob of compressed files with a generated C++ table that the library compiles in.
find_program(NPM_PROGRAM npm REQUIRED)
find_package(ZLIB REQUIRED)

set(YARNO_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(YARNO_FRONTEND_OUT ${CMAKE_BINARY_DIR}/frontend/dist)
set(YARNO_FRONTEND_STAMP ${CMAKE_BINARY_DIR}/frontend/build.stamp)
set(YARNO_ASSET_BLOB ${CMAKE_BINARY_DIR}/generated/frontend_assets.bin)
set(YARNO_ASSET_CPP ${CMAKE_BINARY_DIR}/generated/frontend_assets.cpp)

file(GLOB_RECURSE YARNO_FRONTEND_SOURCES CONFIGURE_DEPENDS
  ${YARNO_FRONTEND_DIR}/src/* ${YARNO_FRONTEND_DIR}/public/*)
list(FILTER YARNO_FRONTEND_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND YARNO_FRONTEND_SOURCES
  ${YARNO_FRONTEND_DIR}/index.html ${YARNO_FRONTEND_DIR}/vite.config.ts
  ${YARNO_FRONTEND_DIR}/package.json ${YARNO_FRONTEND_DIR}/package-lock.json)

add_custom_command(
  OUTPUT ${YARNO_FRONTEND_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env YARNO_FRONTEND_OUT=${YARNO_FRONTEND_OUT}
          ${NPM_PROGRAM} run --silent build -- --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${YARNO_FRONTEND_STAMP}
  WORKING_DIRECTORY ${YARNO_FRONTEND_DIR}
  DEPENDS ${YARNO_FRONTEND_SOURCES}
  COMMENT "Building the front end"
  VERBATIM)

add_executable(yarno_asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp)
target_link_libraries(yarno_asset_pack PRIVATE ZLIB::ZLIB)

add_custom_command(
  OUTPUT ${YARNO_ASSET_CPP} ${YARNO_ASSET_BLOB}
  COMMAND yarno_asset_pack ${YARNO_FRONTEND_OUT} ${YARNO_ASSET_BLOB} ${YARNO_ASSET_CPP}
  DEPENDS ${YARNO_FRONTEND_STAMP} yarno_asset_pack
  COMMENT "Packing the front end's assets"
  VERBATIM)

target_sources(yarno_lib PRIVATE ${YARNO_ASSET_CPP})
set_source_files_properties(${YARNO_ASSET_CPP} PROPERTIES
  OBJECT_DEPENDS ${YARNO_ASSET_BLOB} SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(yarno_lib PUBLIC ZLIB::ZLIB)

if(YARNO_BUILD_TESTS)
  add_test(NAME frontend_view_tests COMMAND ${NPM_PROGRAM} run --silent test
           WORKING_DIRECTORY ${YARNO_FRONTEND_DIR})
  set_tests_properties(frontend_view_tests PROPERTIES LABELS frontend COST 100)
endif()
