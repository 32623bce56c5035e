# Fails unless the shared library exports exactly the functions named in EXPECTED.
# Usage: cmake -DLIBRARY=<path> -DNM=<nm or objdump> -DMODE=<elf|pe> -DEXPECTED=<name,name...>
#              -P check_exports.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
if(NOT EXPECTED)
  message(FATAL_ERROR "check_exports.cmake: EXPECTED names no function")
endif()
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
if(MODE STREQUAL "pe")
  execute_process(COMMAND ${NM} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  # The export name table lists "[Ordinal] Name" rows after "[Ordinal/Name Pointer] Table".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]+\n)*)"
         table "${dump}")
  string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] ([^\n]+)\n" "\\1;" names "${CMAKE_MATCH_1}")
  list(FILTER names EXCLUDE REGEX "^$")
else()
  execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCHALL "(^|\n)[^ \n]+ [A-Za-z]" rows "${dump}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n?([^ ]+) .*$" "\\1" name "${row}")
    list(APPEND names "${name}")
  endforeach()
endif()
if(failed)
  message(FATAL_ERROR "could not read the symbols of ${LIBRARY}")
endif()
list(SORT names)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports [${names}], expected exactly [${expected}]")
endif()
message(STATUS "${LIBRARY} exports exactly: ${names}")
