# End-to-end tests: the real binary under Xvfb, driven through WebKitWebDriver. They need a
# display server and the driver, and take tens of seconds, so they are registered on request:
#   cmake -DYARNO_E2E_TESTS=ON ... && ctest -L e2e
option(YARNO_E2E_TESTS "Register the end-to-end tests (Xvfb, WebKitWebDriver)" OFF)
if(YARNO_E2E_TESTS AND YARNO_BUILD_APP AND YARNO_BUILD_TESTS)
  find_program(XVFB_RUN_PROGRAM xvfb-run REQUIRED)
  find_program(WEBKIT_WEBDRIVER_PROGRAM WebKitWebDriver REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(YARNO_E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
  foreach(name appearance startup_failures fsrs_settings library)
    add_test(NAME e2e_${name}
             COMMAND ${XVFB_RUN_PROGRAM} -a -s "-screen 0 1400x900x24"
                     ${Python3_EXECUTABLE} ${YARNO_E2E_DIR}/${name}_e2e.py $<TARGET_FILE:yarno>
                     ${CMAKE_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(e2e_${name} PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL ON)
  endforeach()
endif()
