# Shared by the package test scripts: run(COMMAND...) fails the test with the command's
# output when it fails, and leaves the output in `last_output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# Compiler flags for a program that links the (possibly sanitized) library.
set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()

# Where the package under test is: `prefix`, and `prefix_path` for a consumer's configure.
# WORK_DIR/prefix, or with SYSTEM the system's own /usr, where nothing needs to be told.
macro(set_prefix)
  if(SYSTEM)
    set(prefix /usr)
    set(prefix_path "")
  else()
    set(prefix ${WORK_DIR}/prefix)
    set(prefix_path -DCMAKE_PREFIX_PATH=${prefix})
  endif()
endmacro()
