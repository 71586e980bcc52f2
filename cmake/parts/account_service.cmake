# The account service: its own program (yarno-account-service) built from src/account_service/
# over the core library, with Boost.Beast/Asio for HTTP, OpenSSL for TLS and libpqxx for the
# PostgreSQL store. Its sources are kept out of yarno_lib; the tests and benchmarks link the
# service library to drive it on 127.0.0.1.
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(PQXX REQUIRED IMPORTED_TARGET libpqxx)

file(GLOB YARNO_SERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/account_service/*.cpp)
list(FILTER YARNO_SERVICE_SOURCES EXCLUDE REGEX "/src/account_service/main\\.cpp$")
add_library(yarno_account_service_lib STATIC ${YARNO_SERVICE_SOURCES})
# Private: Boost and libpqxx stay inside the service sources, so the flags of the tests and
# benchmarks that link it stay those of yarno_lib (and their compiler cache entries with them).
target_link_libraries(yarno_account_service_lib PUBLIC yarno_lib PRIVATE Boost::headers PkgConfig::PQXX)
target_compile_definitions(yarno_account_service_lib PRIVATE BOOST_ASIO_NO_DEPRECATED
  BOOST_BEAST_USE_STD_STRING_VIEW)
target_compile_options(yarno_account_service_lib PRIVATE -Wall -Wextra -Wno-unused-parameter)
# Beast and Asio are most of every server source's compile time.
target_precompile_headers(yarno_account_service_lib PRIVATE
  <utility> <boost/asio.hpp> <boost/asio/ssl.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp>
  <boost/beast/ssl.hpp> <nlohmann/json.hpp> <string> <vector> <optional> <memory> <functional>)

add_executable(yarno-account-service ${CMAKE_SOURCE_DIR}/src/account_service/main.cpp)
target_link_libraries(yarno-account-service PRIVATE yarno_account_service_lib)
# The service shares the core library but none of the desktop shell's libraries.
target_link_options(yarno-account-service PRIVATE -Wl,--as-needed)
