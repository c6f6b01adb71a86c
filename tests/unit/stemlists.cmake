# Unit test sources of this part.
target_sources(unit_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stemlist_store_test.cpp)
