# The Windows release ZIP, camera_control-VERSION-win64.zip, made by CPack in a Windows build
# directory (scripts/package.sh makes it from a Release build):
#   bin/        camera_control.dll, camera_sessions.dll, camsim.exe and camctl.exe (when built),
#               stripped
#   lib/        camera_control.lib and camera_sessions.lib (MSVC hosts), camera_control.dll.a and
#               camera_sessions.dll.a (mingw hosts), CMake files
#   include/    camera_control.h, camera_sessions.h, camera_session.hpp
#   share/camera_control/python/   the Python module
#   README.md, LICENSE, CHANGELOG.md, docs/windows.md
# Also gives the programs that ship with the DLL their version resources. Included by the
# top-level CMakeLists.txt after every target is defined. On Linux with
# CAMERA_CONTROL_DEBIAN_PACKAGE the packages are Debian's (cmake/debian_package.cmake);
# otherwise it does nothing outside Windows.
if(CAMERA_CONTROL_DEBIAN_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)
  return()
endif()
if(NOT WIN32)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/version_resource.cmake)
if(TARGET camsim)
  camera_control_version_resource(camsim "Simulated camera for camera_control")
endif()
if(TARGET camctl)
  camera_control_version_resource(camctl "Command-line client for camera_control")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION docs)

# What the ZIP must hold, one path a line below its top folder, for the package test
# (tests/windows/package_test.py). The Python files are listed from the source tree, so that
# a file the install rules miss is noticed.
set(manifest bin/camera_control.dll bin/camera_sessions.dll lib/camera_control.lib
             lib/camera_control.dll.a lib/camera_sessions.lib lib/camera_sessions.dll.a
             include/camera_control.h include/camera_sessions.h include/camera_session.hpp
             README.md LICENSE CHANGELOG.md docs/windows.md)
foreach(tool camsim camctl)
  if(TARGET ${tool})
    list(APPEND manifest bin/${tool}.exe)
  endif()
endforeach()
file(GLOB_RECURSE python_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/python
     ${PROJECT_SOURCE_DIR}/python/*)
list(FILTER python_files EXCLUDE REGEX "(^|/)(__pycache__/|\\.)|\\.py[co]$")
list(TRANSFORM python_files PREPEND share/camera_control/python/)
list(APPEND manifest ${python_files})
list(JOIN manifest "\n" manifest)
file(WRITE ${PROJECT_BINARY_DIR}/package_manifest.txt "${manifest}\n")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Camera remote control over telnet: DLL, tools, header")
# Install with strip: the DLL and the programs lose their symbols and debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
