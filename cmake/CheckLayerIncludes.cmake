# Checks what one library's sources can include: compiles one-line files with the
# library's own include folders, definitions and options (a response file written at
# generation time) and requires that the header it may use compiles and that each header
# it must not see is refused as not found. Run as a test:
#
#   cmake -DCOMPILER=<c++> -DFLAGS=<response file> -DWORK=<scratch folder>
#         -DACCEPT=<header> -DREFUSE=<header>|<header>... -P CheckLayerIncludes.cmake
foreach(arg COMPILER FLAGS WORK ACCEPT REFUSE)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "CheckLayerIncludes: ${arg} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" REFUSE "${REFUSE}")
file(MAKE_DIRECTORY "${WORK}")

# Compiles a file holding only `#include "<header>"`; sets `rc` and `log` in the caller.
function(compile_include header)
  string(MAKE_C_IDENTIFIER "${header}" name)
  set(source "${WORK}/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(COMMAND "${COMPILER}" "@${FLAGS}" -fsyntax-only "${source}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(rc "${result}" PARENT_SCOPE)
  set(log "${output}" PARENT_SCOPE)
endfunction()

compile_include("${ACCEPT}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "\"${ACCEPT}\" must compile with these flags, but did not:\n${log}")
endif()
message(STATUS "accepted: ${ACCEPT}")

foreach(header ${REFUSE})
  compile_include("${header}")
  if(rc EQUAL 0)
    message(FATAL_ERROR "\"${header}\" compiled, but this library must not see it")
  endif()
  # Refused for the right reason: out of reach, not some other error.
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${header}")
  if(NOT log MATCHES "${pattern}" OR NOT log MATCHES "(No such file or directory|file not found)")
    message(FATAL_ERROR "\"${header}\" failed for another reason than being out of reach:\n${log}")
  endif()
  message(STATUS "refused: ${header}")
endforeach()
