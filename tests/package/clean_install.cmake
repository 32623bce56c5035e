# Configures the source tree in a clean build folder as a consumer would, with GoogleTest
# and Google Benchmark hidden, builds everything, installs it into WORK_DIR/prefix with the
# Debian multiarch libdir and checks what was installed.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=lib/x86_64-linux-gnu -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... [-DSANITIZE=...] -P clean_install.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCAMERA_CONTROL_SANITIZE=${SANITIZE}
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    -DCMAKE_INSTALL_LIBDIR=${LIBDIR})
# The missing test frameworks switch their parts off and say so.
foreach(notice "GoogleTest not found" "Google Benchmark not found")
  string(FIND "${last_output}" "${notice}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "configure did not say \"${notice}\":\n${last_output}")
  endif()
endforeach()
run(${CMAKE_COMMAND} --build ${build} --parallel 4)
run(${CMAKE_COMMAND} --install ${build} --prefix ${prefix})

foreach(f
    include/camera_control.h
    ${LIBDIR}/libcamera_control.so
    ${LIBDIR}/pkgconfig/camera_control.pc
    ${LIBDIR}/cmake/camera_control/camera_controlConfig.cmake
    ${LIBDIR}/cmake/camera_control/camera_controlConfigVersion.cmake
    ${LIBDIR}/cmake/camera_control/camera_controlTargets.cmake
    include/camera_sessions.h
    include/camera_session.hpp
    ${LIBDIR}/libcamera_sessions.so
    ${LIBDIR}/libcamera_sessions.so.1
    ${LIBDIR}/pkgconfig/camera_sessions.pc
    ${LIBDIR}/cmake/camera_sessions/camera_sessionsConfig.cmake
    ${LIBDIR}/cmake/camera_sessions/camera_sessionsConfigVersion.cmake
    ${LIBDIR}/cmake/camera_sessions/camera_sessionsTargets.cmake
    bin/camctl
    bin/camsim
    share/camera_control/python/pyproject.toml
    share/camera_control/python/camera_control/__init__.py
    share/camera_control/python/camera_control/py.typed
    share/doc/camera_control/LICENSE
    share/doc/camera_control/CHANGELOG.md)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Nothing of the test frameworks or the tests is installed.
file(GLOB_RECURSE stray RELATIVE ${prefix} ${prefix}/*gtest* ${prefix}/*gmock* ${prefix}/*benchmark*
     ${prefix}/*_tests*)
if(stray)
  message(FATAL_ERROR "installed, but not the product's: ${stray}")
endif()
message(STATUS "installed into ${prefix}")
