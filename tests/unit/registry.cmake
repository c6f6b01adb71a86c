# Unit test sources of this part.
# target_sources(unit_tests PRIVATE ...)
