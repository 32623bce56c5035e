# Fails unless a PE file (DLL or EXE) imports from system DLLs only: no MinGW runtime
# (libgcc_s, libstdc++, libwinpthread) or any other DLL that would have to ship with it.
# Usage: cmake -DFILE=<pe file> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P check_imports.cmake
# ALSO_ALLOWED (optional): further DLL names the file may import, e.g. camera_control.dll.
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)

execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "could not read the headers of ${FILE}")
endif()
# The import directory lists one "DLL Name: <name>" row per imported DLL.
string(REGEX MATCHALL "DLL Name: [^\r\n]+" rows "${dump}")
set(names "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^DLL Name: +" "" name "${row}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()
if(NOT names)
  message(FATAL_ERROR "no import table found in ${FILE}")
endif()
string(TOLOWER "${ALSO_ALLOWED}" also)
set(refused "")
foreach(name IN LISTS names)
  string(TOLOWER "${name}" lower)
  # DLL names are case-insensitive on Windows.
  list(FIND also "${lower}" also_at)
  if(NOT lower MATCHES "^(kernel32|ws2_32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$" AND
     also_at EQUAL -1)
    list(APPEND refused "${name}")
  endif()
endforeach()
if(refused)
  message(FATAL_ERROR "${FILE} imports non-system DLLs [${refused}]; all imports: [${names}]")
endif()
message(STATUS "${FILE} imports system DLLs only: ${names}")
