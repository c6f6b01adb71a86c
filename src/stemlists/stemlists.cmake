# Sources of this part, added to the package's objects.
target_sources(korvan_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/items.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filetext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedstems.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stemfile_entries.cpp)
