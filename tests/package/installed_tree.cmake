# The installed tools and Python package run from the installed tree: camctl and camsim find
# the library in the multiarch libdir through their run path, and the Python package in
# share/camera_control/python finds it there without CAMERA_CONTROL_LIBRARY.
#   cmake -DWORK_DIR=... -DLIBDIR=... [-DPYTHON=...] [-DPYTHON_ENV=K=V|K=V...]
#         -P installed_tree.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(prefix ${WORK_DIR}/prefix)
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{CAMERA_CONTROL_LIBRARY})

run(${prefix}/bin/camctl --help)
run(${prefix}/bin/camsim --help)

if(PYTHON)
  string(REPLACE "|" ";" python_env "${PYTHON_ENV}")
  set(script [[
import ctypes, camera_control
lib = camera_control._lib()
message = ctypes.create_string_buffer(camera_control.MESSAGE_SIZE)
print(lib._name)
print(lib._camera_disconnect(None, message, 5000))
]])
  run(${CMAKE_COMMAND} -E env ${python_env} PYTHONPATH=${prefix}/share/camera_control/python
      PYTHONDONTWRITEBYTECODE=1 ${PYTHON} -c "${script}")
  string(STRIP "${last_output}" out)
  string(REPLACE "\n" ";" out "${out}")
  list(GET out 0 loaded)
  list(GET out 1 code)
  file(REAL_PATH ${loaded} loaded)
  get_filename_component(loaded_dir ${loaded} DIRECTORY)
  file(REAL_PATH ${prefix}/${LIBDIR} expected_dir)
  if(NOT loaded_dir STREQUAL expected_dir OR NOT code STREQUAL "-14")
    message(FATAL_ERROR "Python from the installed tree loaded ${loaded} (expected in "
                        "${expected_dir}) and got ${code}")
  endif()
  message(STATUS "Python package loaded ${loaded}")
endif()
