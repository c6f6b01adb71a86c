# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mail_compose_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_socket_test.cpp)

# sendemail against scripted servers that misbehave, one of them answered
# at a pseudo-terminal.
find_program(REGINA regina REQUIRED)
add_test(NAME rexx.mail_hostile
  COMMAND ${KORVAN_TEST_WRAPPER} /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/../mail/hostile_test.py
    ${REGINA} $<TARGET_FILE:korvan>)
set_tests_properties(rexx.mail_hostile PROPERTIES LABELS rexx TIMEOUT 120)
