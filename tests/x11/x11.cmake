# The X tests' own programs and the harness's self-test. The test window is
# plain C against Xlib, started by the Python tests (tests/x11/xharness.py).
enable_language(C)
add_executable(korvan_testwin ${CMAKE_CURRENT_LIST_DIR}/testwin.c)
target_link_libraries(korvan_testwin PRIVATE X11)
find_program(REGINA regina REQUIRED)
add_test(NAME x11.harness
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/harness_test.py
    $<TARGET_FILE:korvan_testwin> ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.harness PROPERTIES LABELS x11 TIMEOUT 120)
# Played keys and mouse events, without a window manager and under openbox.
add_test(NAME x11.input
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/input_test.py
    $<TARGET_FILE:korvan_testwin> ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.input PROPERTIES LABELS x11 TIMEOUT 300)
# Event capture while the test injects input, and its replay.
add_test(NAME x11.capture
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/capture_test.py
    $<TARGET_FILE:korvan_testwin> ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.capture PROPERTIES LABELS x11 TIMEOUT 300)
