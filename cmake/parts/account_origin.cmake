# The account service origin the app is built for. The default is the maker's service;
# scripts/run.sh builds against the service it starts on 127.0.0.1 (plain http is allowed
# for a loopback address only).
set(YARNO_ACCOUNT_API_ORIGIN "https://account.yarno.app/" CACHE STRING "Account service origin")
set(YARNO_ACCOUNT_API_HOST "account.yarno.app" CACHE STRING "Host the account service origin names")
# The AniList site the sign-in window may show (https, exactly this host).
set(YARNO_ANILIST_SITE_HOST "anilist.co" CACHE STRING "AniList site host of the sign-in window")
configure_file(${CMAKE_SOURCE_DIR}/cmake/account_origin.hpp.in
  ${CMAKE_BINARY_DIR}/generated/app/account_origin_setting.hpp @ONLY)
