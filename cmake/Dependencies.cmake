# All third-party libraries come from Debian packages; this file turns them into one
# interface target that the library links publicly.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# The local translation engine: Debian's OpenBLAS (the pthread build) and SentencePiece.
# Only their libraries join the interface; OpenBLAS's header folder is given to the one source
# that includes it (below), so every other compile command, and its cache entry, stays as is.
pkg_check_modules(OPENBLAS REQUIRED openblas)
pkg_check_modules(SENTENCEPIECE REQUIRED sentencepiece)

add_library(yarno_deps INTERFACE)
target_link_libraries(yarno_deps INTERFACE
  Threads::Threads SQLite::SQLite3 CURL::libcurl OpenSSL::SSL OpenSSL::Crypto
  ICU::uc ICU::i18n ICU::data fmt::fmt nlohmann_json::nlohmann_json ZLIB::ZLIB
  PkgConfig::SODIUM PkgConfig::LIBARCHIVE ${OPENBLAS_LINK_LIBRARIES} ${SENTENCEPIECE_LINK_LIBRARIES})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/integrations/local_translation/tensor_math.cpp
  PROPERTIES INCLUDE_DIRECTORIES "${OPENBLAS_INCLUDE_DIRS}")

# MeCab ships a config script rather than a pkg-config file.
find_library(MECAB_LIBRARY mecab REQUIRED)
find_path(MECAB_INCLUDE_DIR mecab.h REQUIRED)
target_link_libraries(yarno_deps INTERFACE ${MECAB_LIBRARY})
target_include_directories(yarno_deps INTERFACE ${MECAB_INCLUDE_DIR})

if(YARNO_BUILD_APP)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(yarno_deps INTERFACE PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::LIBSECRET)
else()
  # The credential vaults keep secrets in the desktop keyring (the Secret Service) also in a
  # build without the desktop shell.
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(yarno_deps INTERFACE PkgConfig::LIBSECRET)
endif()
