# Run in script mode by the zelvik_build_stamp target.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
endif()
string(TIMESTAMP date "%Y-%m-%d")
set(text "// Generated at build time.\n#include \"app/release.h\"\nnamespace zelvik::release {\nconst char* const Version = \"${VERSION}\";\nconst char* const Commit = \"${commit}\";\nconst char* const Date = \"${date}\";\n}  // namespace zelvik::release\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
