# The package's own X connections, shared by the bell, the dialogs and the
# window functions.
target_sources(korvan_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_focus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hook_record.cpp)
target_link_libraries(korvan_platform PRIVATE X11 X11-xcb xcb Xtst)
