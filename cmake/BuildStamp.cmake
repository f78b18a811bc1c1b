# Writes build_stamp.cpp with the short git revision and the build date on every build,
# touching the file only when its text changes so nothing relinks needlessly.
set(ZELVIK_STAMP_FILE ${CMAKE_BINARY_DIR}/generated/build_stamp.cpp)
add_custom_target(zelvik_build_stamp
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${ZELVIK_STAMP_FILE}
          -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
  BYPRODUCTS ${ZELVIK_STAMP_FILE}
  COMMENT "Stamping build")
