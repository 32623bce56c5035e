# The Debian packages, made by CPack's DEB generator from a Release build configured with
# -DCAMERA_CONTROL_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr (scripts/package.sh):
#   libcamera-control1      /usr/lib/<multiarch>/libcamera_control.so.1 (-> .so.1.0.0) and
#                           libcamera_sessions.so.1, the handle API over the same code
#   libcamera-control-dev   camera_control.h, camera_sessions.h, camera_session.hpp, the .so
#                           links, camera_control.pc, camera_sessions.pc and both CMake packages
#   camera-control-tools    camctl and camsim, with their manual pages (docs/man)
#   python3-camera-control  the Python package in /usr/lib/python3/dist-packages
# One package per install component (cmake/install.cmake), as Debian lays out a library: the
# soname is in the runtime package's name, so a host that only loads the library gets neither
# the build files nor camctl's libedit, and a later soname can be installed beside this one.
# Each package documents itself in /usr/share/doc/<package>/: copyright (from LICENSE),
# changelog.gz (CHANGELOG.md), changelog.Debian.gz and README.md.gz. dpkg-shlibdeps computes
# the Depends of the binaries; the version is the project's with Debian revision 1.
if(WIN32 OR CMAKE_CROSSCOMPILING OR NOT CAMERA_CONTROL_INSTALL)
  message(FATAL_ERROR "CAMERA_CONTROL_DEBIAN_PACKAGE needs a native Linux build with the "
                      "install rules (CAMERA_CONTROL_INSTALL)")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "CAMERA_CONTROL_DEBIAN_PACKAGE needs -DCMAKE_INSTALL_PREFIX=/usr "
                      "(the tools' run path and the pkg-config file follow the prefix)")
endif()
set(CAMERA_CONTROL_DEBIAN_MAINTAINER
  "The camera_control developers <maintainers@users.noreply.c-seed-2887e130.example>"
  CACHE STRING "Maintainer field of the Debian packages: Name <address>")
find_program(CAMERA_CONTROL_GZIP gzip REQUIRED)

set(deb_source camera-control)
set(deb_revision 1)
set(deb_version ${PROJECT_VERSION}-${deb_revision})
set(deb_maintainer ${CAMERA_CONTROL_DEBIAN_MAINTAINER})
# SOURCE_DATE_EPOCH, when set, gives the date (reproducible builds).
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(deb_library libcamera-control${PROJECT_VERSION_MAJOR})
set(deb_packages runtime:${deb_library} development:libcamera-control-dev
                 tools:camera-control-tools python:python3-camera-control)
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
set(debian_src ${CMAKE_CURRENT_LIST_DIR}/debian)

# copyright in Debian's machine-readable format: LICENSE's copyright line and its text.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" copyright_holder "${copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(FIND "${license_text}" "Permission is hereby granted" at)
string(SUBSTRING "${license_text}" ${at} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(WRITE ${debian_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${license_text}
")
configure_file(${debian_src}/changelog.Debian.in ${debian_dir}/changelog.Debian @ONLY)

# The symbols file: for each library the exports its version script names, each there since
# 1.0.0. Both libraries keep the soname's major version of the project.
set(symbols "")
foreach(library camera_control camera_sessions)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/${library}.map exports REGEX "^ +[_a-z]+;$")
  list(TRANSFORM exports REPLACE "^ +(.*);$" " \\1@Base 1.0.0")
  list(JOIN exports "\n" exports)
  string(APPEND symbols "lib${library}.so.${PROJECT_VERSION_MAJOR} ${deb_library} #MINVER#
* Build-Depends-Package: libcamera-control-dev\n${exports}\n")
endforeach()
file(WRITE ${debian_dir}/symbols "${symbols}")

# The compressed documents and the manual pages, made at build time.
set(gzip_script ${debian_src}/gzip.cmake)
function(debian_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${CAMERA_CONTROL_GZIP} -DINPUT=${input} -DOUTPUT=${output}
            -P ${gzip_script}
    DEPENDS ${input} ${gzip_script} VERBATIM)
endfunction()
debian_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${debian_dir}/changelog.gz)
debian_gzip(${debian_dir}/changelog.Debian ${debian_dir}/changelog.Debian.gz)
debian_gzip(${PROJECT_SOURCE_DIR}/README.md ${debian_dir}/README.md.gz)
set(debian_files ${debian_dir}/changelog.gz ${debian_dir}/changelog.Debian.gz
                 ${debian_dir}/README.md.gz)
foreach(tool camctl camsim)
  # The manual pages are docs/man's, configured by cmake/install.cmake.
  debian_gzip(${PROJECT_BINARY_DIR}/man/${tool}.1 ${debian_dir}/${tool}.1.gz)
  list(APPEND debian_files ${debian_dir}/${tool}.1.gz)
  install(FILES ${debian_dir}/${tool}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tools)
endforeach()
add_custom_target(debian_files ALL DEPENDS ${debian_files})

foreach(pair IN LISTS deb_packages)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${package})
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz
                ${debian_dir}/changelog.Debian.gz ${debian_dir}/README.md.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${deb_source})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${deb_maintainer})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${deb_source})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${deb_revision})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# camctl needs the runtime package's library, found in the build tree; its Depends on
# libcamera-control1 comes from the component dependency below.
get_target_property(library_dir camera_control BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)

# Descriptions: a synopsis, then lines of at most 80 characters (Debian's limit).
set(about "camera_control connects to a camera's telnet service, logs in, starts the
camera application and runs its commands, each within a time limit. A host
program loads the library and calls its three C functions _camera_connect,
_camera_cmd and _camera_disconnect; the library camera_sessions drives several
cameras at once, one handle each.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "remote control of one camera over telnet - library
${about}

This package holds the shared libraries libcamera_control and
libcamera_sessions.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${debian_src}/runtime/triggers
                                               ${debian_dir}/symbols)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "remote control of one camera over telnet - development files
${about}

This package holds the C headers camera_control.h and camera_sessions.h, the
C++ wrapper camera_session.hpp, the pkg-config files camera_control.pc and
camera_sessions.pc and the CMake packages (find_package(camera_control 1),
find_package(camera_sessions 1)).")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "remote control of one camera over telnet - camctl and camsim
${about}

This package holds camctl, a command-line client of the library with a built-in
demonstration (camctl --demo), and camsim, a simulated camera for tests.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "remote control of one camera over telnet - Python 3 module
${about}

This package holds the Python 3 module camera_control, a ctypes binding.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${debian_src}/python/postinst
                                              ${debian_src}/python/prerm)
set(CPACK_POST_BUILD_SCRIPTS ${debian_src}/remove_ldconfig_calls.cmake)
include(CPack)
