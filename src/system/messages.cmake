# Message boxes: displaymessage and the functions that are not available.
target_sources(korvan_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unavailable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unavailable_entries.cpp)
