# Unit test sources of this part.
target_sources(unit_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/strings_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_beep_test.cpp)
# The beep test looks at the X server's keyboard settings and bell events.
target_link_libraries(unit_tests PRIVATE X11)
