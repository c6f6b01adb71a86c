# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_window_test.cpp)
target_link_libraries(unit_tests PRIVATE X11)

# The window functions from regina on a private Xvfb, without a window
# manager and under openbox.
find_program(REGINA regina REQUIRED)
add_test(NAME x11.windows
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../x11/windows_test.py
    $<TARGET_FILE:korvan_testwin> ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.windows PROPERTIES LABELS x11 TIMEOUT 300)
