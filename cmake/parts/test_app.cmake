# The app's end-to-end test build (tests/e2e/app): the app plus a test CA and host routes from
# its command line. Built with the tests only; the release binary never takes either.
if(YARNO_BUILD_APP AND YARNO_BUILD_TESTS)
  add_executable(yarno-test-app ${CMAKE_SOURCE_DIR}/tests/e2e/app/test_app_main.cpp)
  target_include_directories(yarno-test-app PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(yarno-test-app PRIVATE yarno_lib)
endif()
