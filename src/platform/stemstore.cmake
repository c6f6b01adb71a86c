# Sources of this part of the platform layer.
target_sources(korvan_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stemstore.cpp)
