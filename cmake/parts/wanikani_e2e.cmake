# The WaniKani settings end to end: the real app beside gnome-keyring in a private D-Bus
# session (tests/support/with_keyring.sh), so the token goes to a real Secret Service and no
# real keyring is touched. Registered with the other end-to-end tests (ctest -L e2e).
if(YARNO_E2E_TESTS AND YARNO_BUILD_APP AND YARNO_BUILD_TESTS)
  find_program(XVFB_RUN_PROGRAM xvfb-run REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME e2e_wanikani_settings
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/support/with_keyring.sh
                   ${XVFB_RUN_PROGRAM} -a -s "-screen 0 1400x900x24"
                   ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/wanikani_settings_e2e.py
                   $<TARGET_FILE:yarno> ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(e2e_wanikani_settings PROPERTIES LABELS e2e TIMEOUT 300 RUN_SERIAL ON)
endif()
