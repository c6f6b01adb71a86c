# Process information and ending process trees, from /proc.
target_sources(korvan_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_modules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_terminate.cpp)
