# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/mail_compose_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mail_session_test.cpp)
