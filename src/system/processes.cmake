# Process information from /proc and the ending of process trees.
target_sources(korvan_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/processes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_entries.cpp)
