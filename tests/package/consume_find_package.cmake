# A separate C and C++ project finds the installed packages with find_package, links
# camera_control::camera_control and camera_sessions::camera_sessions and calls the libraries;
# the version files accept only versions of the same major version. The package is in WORK_DIR/prefix, or with -DSYSTEM=ON
# installed in /usr by the Debian package, found without a search path.
#   cmake -DWORK_DIR=... -DCONSUMER_DIR=... -DLIBDIR=... -DVERSION=... -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... [-DSANITIZE=...] [-DSYSTEM=ON]
#         -P consume_find_package.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set_prefix()
set(build ${WORK_DIR}/find_package)
file(REMOVE_RECURSE ${build})

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR} ${prefix_path}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_C_FLAGS=${sanitize_flags} -DCMAKE_CXX_FLAGS=${sanitize_flags}
    -DCMAKE_EXE_LINKER_FLAGS=${sanitize_flags})
run(${CMAKE_COMMAND} --build ${build})
run(${build}/consumer_c ${VERSION})
message(STATUS "${last_output}")
run(${build}/consumer_cxx)
message(STATUS "${last_output}")
run(${build}/consumer_sessions_c ${VERSION})
message(STATUS "${last_output}")
run(${build}/consumer_sessions_cxx)
message(STATUS "${last_output}")

# SameMajorVersion: what find_package(camera_control REQUESTED) accepts, and the same of
# camera_sessions.
string(REPLACE "." ";" parts ${VERSION})
list(GET parts 0 major)
list(GET parts 1 minor)
math(EXPR next_major "${major} + 1")
math(EXPR next_minor "${minor} + 1")
set(cases "${major}:TRUE" "${major}.${minor}:TRUE" "${VERSION}:TRUE" "${next_major}:FALSE"
          "${major}.${next_minor}:FALSE")
if(major GREATER 0)
  math(EXPR previous_major "${major} - 1")
  list(APPEND cases "${previous_major}:FALSE")
endif()
foreach(package camera_control camera_sessions)
  foreach(case IN LISTS cases)
    string(REPLACE ":" ";" case ${case})
    list(GET case 0 requested)
    list(GET case 1 expected)
    set(PACKAGE_FIND_VERSION ${requested})
    string(REPLACE "." ";" req ${requested})
    list(GET req 0 PACKAGE_FIND_VERSION_MAJOR)
    unset(PACKAGE_VERSION_COMPATIBLE)
    include(${prefix}/${LIBDIR}/cmake/${package}/${package}ConfigVersion.cmake)
    if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
      message(FATAL_ERROR "${package} ${requested} requested: "
                          "compatible=${PACKAGE_VERSION_COMPATIBLE}, expected ${expected}")
    endif()
  endforeach()
endforeach()
