# The updater's build-time settings. The public key is the Base64 of the maker's minisign
# public-key file; it is never committed, so it is empty by default and a build without it
# has no working updater (the update phase is then unavailable).
set(YARNO_UPDATER_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public-key file that signs releases")
set(YARNO_UPDATE_DOWNLOAD_HOST "releases.yarno.app" CACHE STRING "The one host update archives come from")
set(YARNO_APP_VERSION "${PROJECT_VERSION}")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(YARNO_UPDATE_ARCH "aarch64")
else()
  set(YARNO_UPDATE_ARCH "x86_64")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/updater_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/updater/updater_settings.hpp @ONLY)
