# End-to-end tests: the real binary under Xvfb, driven through WebKitWebDriver. They need a
# display server and the driver, and take tens of seconds, so they are registered on request:
#   cmake -DYARNO_E2E_TESTS=ON ... && ctest -L e2e
option(YARNO_E2E_TESTS "Register the end-to-end tests (Xvfb, WebKitWebDriver)" OFF)
if(YARNO_E2E_TESTS AND YARNO_BUILD_APP AND YARNO_BUILD_TESTS)
  find_program(XVFB_PROGRAM Xvfb REQUIRED)
  find_program(WEBKIT_WEBDRIVER_PROGRAM WebKitWebDriver REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(YARNO_E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
  # Every tests/e2e/<name>_e2e.py is one test, e2e_<name>, on a display of its own. Each
  # takes two processors' worth so a 2-core run keeps them alone, and starts early.
  file(GLOB YARNO_E2E_SCRIPTS CONFIGURE_DEPENDS ${YARNO_E2E_DIR}/*_e2e.py)
  # Every test runs the app's test build (tests/e2e/app), which the harness routes to the
  # account service it starts, beside gnome-keyring in a private D-Bus session
  # (tests/support/with_keyring.sh): the app opens only once signed in, and the session token
  # goes to a real Secret Service without touching a real keyring. (This list once named the
  # tests that needed the keyring; now all do.)
  set(YARNO_E2E_WITH_KEYRING wanikani_settings anilist)
  foreach(script IN LISTS YARNO_E2E_SCRIPTS)
    get_filename_component(name ${script} NAME_WE)
    string(REGEX REPLACE "_e2e$" "" name ${name})
    add_test(NAME e2e_${name}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/with_keyring.sh ${YARNO_E2E_DIR}/run_e2e.sh ${script}
                     $<TARGET_FILE:yarno-test-app> ${CMAKE_BINARY_DIR}/e2e-artifacts)
    set_tests_properties(e2e_${name} PROPERTIES LABELS e2e TIMEOUT 300 PROCESSORS 2 COST 200
                                             SKIP_RETURN_CODE 77)
  endforeach()
endif()
