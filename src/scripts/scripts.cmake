# Scripts on threads, watchers, the REXX console, dialog scripts, commands and pauses.
target_sources(korvan_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/script_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/script_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_waits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialog_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watchers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watcher_waits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watcher_entries.cpp
)
