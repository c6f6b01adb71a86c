# Each fuzz target run for 30 seconds over its seeds in corpus/; the first
# test builds them all (scripts/fuzz.sh, with clang) for the others.
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_fuzz.cpp)
add_test(NAME fuzz.build COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh ${CMAKE_BINARY_DIR}/fuzz)
set_tests_properties(fuzz.build PROPERTIES LABELS fuzz TIMEOUT 1200 FIXTURES_SETUP fuzzers)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" target ${name})
  add_test(NAME fuzz.${target}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh ${CMAKE_BINARY_DIR}/fuzz ${target} 30)
  set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz TIMEOUT 150 FIXTURES_REQUIRED fuzzers)
endforeach()
