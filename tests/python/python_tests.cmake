# Registers each unittest case of a Python test file as its own ctest test (the library's
# state is process-wide, so every case gets a fresh process), with the paths the tests need
# in the environment (the package from python/, the built library, camsim, camctl and the
# project version), and any NAME=VALUE given after the file. Used by tests/python and
# tests/camctl.
find_package(Python3 COMPONENTS Interpreter)
# The interpreter itself, not a wrapper script (a preloaded sanitizer runtime must not run
# inside a shell wrapper such as a pyenv shim).
set(camera_control_python ${Python3_EXECUTABLE})
if(Python3_Interpreter_FOUND)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                  OUTPUT_VARIABLE camera_control_python OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# A sanitized shared library loads into the (unsanitized) interpreter only with the
# sanitizer's runtime preloaded.
set(camera_control_python_env "")
if(CAMERA_CONTROL_SANITIZE MATCHES "address")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The interpreter's own allocations are not the library's leaks.
  list(APPEND camera_control_python_env "LD_PRELOAD=${asan_runtime}" "ASAN_OPTIONS=detect_leaks=0")
elseif(CAMERA_CONTROL_SANITIZE MATCHES "thread")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libtsan.so
                  OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND camera_control_python_env "LD_PRELOAD=${tsan_runtime}")
endif()

function(camera_control_add_python_tests prefix file)
  if(NOT Python3_Interpreter_FOUND OR WIN32 OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  get_filename_component(module ${file} NAME_WE)
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  set(class "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(class ${CMAKE_MATCH_1})
    elseif(line MATCHES "^    def (test_[A-Za-z0-9_]+)")
      set(case ${class}.${CMAKE_MATCH_1})
      add_test(NAME ${prefix}.${case}
               COMMAND ${camera_control_python} -m unittest -v ${module}.${case}
               WORKING_DIRECTORY ${folder})
      set_tests_properties(${prefix}.${case} PROPERTIES
        TIMEOUT 120
        ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/python:${PROJECT_SOURCE_DIR}/tests/python;CAMERA_CONTROL_LIBRARY=$<TARGET_FILE:camera_control>;CAMSIM=$<TARGET_FILE:camsim>;CAMCTL=$<$<TARGET_EXISTS:camctl>:$<TARGET_FILE:camctl>>;CAMERA_CONTROL_PROJECT_VERSION=${PROJECT_VERSION};PYTHONDONTWRITEBYTECODE=1;${camera_control_python_env};${ARGN}")
    endif()
  endforeach()
endfunction()
