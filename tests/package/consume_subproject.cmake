# A project that builds camera_control in its own tree (add_subdirectory, or FetchContent
# with -DUSE_FETCHCONTENT=ON), links camera_control::camera_control and calls the library.
# Its tree gets none of camera_control's tests, and camera_control does not look for the
# test frameworks there.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DUSE_FETCHCONTENT=ON|OFF
#         -DVERSION=... -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... [-DSANITIZE=...]
#         -P consume_subproject.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
    -DCAMERA_CONTROL_SOURCE_DIR=${SOURCE_DIR} -DUSE_FETCHCONTENT=${USE_FETCHCONTENT}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCAMERA_CONTROL_SANITIZE=${SANITIZE}
    -DCMAKE_C_FLAGS=${sanitize_flags} -DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags})
# A consumer's configure and build show no warning of camera_control's.
function(expect_no_warning step)
  if(last_output MATCHES "CMake (Deprecation )?Warning")
    message(FATAL_ERROR "${step} of a consumer warns:\n${last_output}")
  endif()
endfunction()
expect_no_warning("the configure")
# The tools are built only when the consumer asks for them.
function(expect_tools wanted)
  run(${CMAKE_COMMAND} --build ${build} --target help)
  foreach(tool camctl camsim)
    string(REGEX MATCH "(^|[\n .])${tool}([\n :]|$)" listed "${last_output}")
    if(wanted AND NOT listed)
      message(FATAL_ERROR "CAMERA_CONTROL_BUILD_TOOLS=ON and the consumer has no ${tool}")
    elseif(NOT wanted AND listed)
      message(FATAL_ERROR "the consumer did not ask for the tools and has ${tool}")
    endif()
  endforeach()
endfunction()
expect_tools(OFF)
file(STRINGS ${build}/CMakeCache.txt looked_up REGEX "^(GTest|benchmark)_DIR")
if(looked_up)
  message(FATAL_ERROR "camera_control looked for test frameworks in a consumer's tree: ${looked_up}")
endif()
run(${CMAKE_COMMAND} --build ${build} --target consumer_c consumer_sessions_c --parallel 4)
expect_no_warning("the build")
run(${build}/consumer_c ${VERSION})
message(STATUS "${last_output}")
run(${build}/consumer_sessions_c ${VERSION})
message(STATUS "${last_output}")

# Only the consumer's own test is there.
run(${CMAKE_CTEST_COMMAND} --test-dir ${build} -N)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" listed "${last_output}")
if(NOT listed MATCHES "^Test +#1: consumer.no_session$")
  message(FATAL_ERROR "the consumer's tree has tests it did not add:\n${last_output}")
endif()

# Asked for, the tools are there.
run(${CMAKE_COMMAND} -DCAMERA_CONTROL_BUILD_TOOLS=ON ${build})
expect_no_warning("the configure with the tools")
expect_tools(ON)
file(REMOVE_RECURSE ${WORK_DIR})
