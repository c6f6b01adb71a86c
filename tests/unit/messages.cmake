# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/messagebox_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_test.cpp)

# The message box in a real X server, and at a terminal. The scripts start
# their own Xvfb and pseudo-terminals.
find_program(REGINA regina REQUIRED)
add_test(NAME x11.messagebox
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../x11/messagebox_x11_test.py
    ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(x11.messagebox PROPERTIES LABELS x11 TIMEOUT 120)
add_test(NAME rexx.messagebox_terminal
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../x11/messagebox_tty_test.py
    ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(rexx.messagebox_terminal PROPERTIES LABELS rexx TIMEOUT 120)
