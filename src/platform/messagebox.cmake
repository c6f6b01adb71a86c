# The message box: an X11 dialog, a terminal prompt, or standard error.
target_sources(korvan_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/messagebox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagebox_tty.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messagebox_x11.cpp)
