# Programs built without CMake, with the compiler and the flags pkg-config gives for the
# installed camera_control.pc and camera_sessions.pc, call the libraries. The packages are in
# WORK_DIR/prefix, or with -DSYSTEM=ON installed in /usr by the Debian package, found without
# a search path.
#   cmake -DWORK_DIR=... -DCONSUMER_DIR=... -DLIBDIR=... -DVERSION=... -DPKG_CONFIG=...
#         -DC_COMPILER=... [-DSANITIZE=...] [-DSYSTEM=ON] -P consume_pkg_config.cmake
# Run as a script (cmake -P): the policies are this project's, not the defaults of CMake 2.x.
cmake_minimum_required(VERSION 3.21...3.25)
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)
set_prefix()
unset(ENV{PKG_CONFIG_PATH})
if(NOT SYSTEM)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
endif()
unset(ENV{PKG_CONFIG_LIBDIR})

function(pkg_config out)
  run(${PKG_CONFIG} ${ARGN} ${package})
  string(STRIP "${last_output}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Each package with the C consumer of its library.
foreach(pair "camera_control:main.c" "camera_sessions:sessions.c")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 package)
  list(GET pair 1 source)
  pkg_config(version --modversion)
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config --modversion ${package}: ${version}, expected ${VERSION}")
  endif()
  # The paths it gives are those of the installed tree.
  foreach(where "libdir:${prefix}/${LIBDIR}" "includedir:${prefix}/include")
    string(REPLACE ":" ";" where ${where})
    list(GET where 0 variable)
    list(GET where 1 expected)
    pkg_config(value --variable=${variable})
    file(REAL_PATH ${value} value)
    file(REAL_PATH ${expected} expected)
    if(NOT value STREQUAL expected)
      message(FATAL_ERROR "pkg-config ${package} ${variable}: ${value}, expected ${expected}")
    endif()
  endforeach()

  pkg_config(cflags --cflags)
  pkg_config(libs --libs)
  # Installed in /usr the files name the system's folders plainly, which pkg-config leaves
  # out: only the library remains.
  if(SYSTEM AND NOT (cflags STREQUAL "" AND libs STREQUAL "-l${package}"))
    message(FATAL_ERROR "pkg-config ${package} in /usr: cflags '${cflags}', libs '${libs}'; "
                        "expected none and '-l${package}'")
  endif()
  pkg_config(libdir --variable=libdir)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  set(program ${WORK_DIR}/pkg_config_${package})
  # The loader finds a library in /usr/lib/<multiarch> by itself.
  set(rpath -Wl,-rpath,${libdir})
  if(SYSTEM)
    set(rpath "")
  endif()
  run(${C_COMPILER} ${sanitize_flags} ${cflags} ${CONSUMER_DIR}/${source} ${libs} ${rpath}
      -o ${program})
  run(${program} ${VERSION})
  message(STATUS "${last_output}")
endforeach()
