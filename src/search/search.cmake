# Sources of this part, added to the package's objects.
# target_sources(korvan_objects PRIVATE ...)
