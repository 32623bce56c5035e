# Install rules, the exported CMake packages and the pkg-config files: after
# `cmake --install <build> --prefix P`, another project finds the libraries with
#   find_package(camera_control 1)   (CMAKE_PREFIX_PATH=P)
#   target_link_libraries(app PRIVATE camera_control::camera_control)
#   find_package(camera_sessions 1)  target_link_libraries(app PRIVATE camera_sessions::camera_sessions)
# or with pkg-config (PKG_CONFIG_PATH=P/<libdir>/pkgconfig):
#   cc app.c $(pkg-config --cflags --libs camera_control)     (or camera_sessions)
# The libdir follows GNUInstallDirs (lib, or lib/x86_64-linux-gnu with -DCMAKE_INSTALL_LIBDIR).
# Each rule belongs to one component, one Debian package each (cmake/debian_package.cmake):
#   runtime      the shared libraries (libcamera_control.so.1, libcamera_sessions.so.1)
#   development  the headers, the .so links, the pkg-config and CMake files
#   tools        camctl and camsim
#   python       the Python package
# A plain `cmake --install` installs them all.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The two libraries, each with an exported CMake package of its own.
set(camera_libraries camera_control camera_sessions)
foreach(library IN LISTS camera_libraries)
  install(TARGETS ${library} EXPORT ${library}Targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  # Windows: the import library for MSVC hosts beside the mingw one (<library>.dll.a).
  if(WIN32)
    get_target_property(msvc_import_library ${library} MSVC_IMPORT_LIBRARY)
    install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT development)
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/include/camera_control.h
              ${PROJECT_SOURCE_DIR}/include/camera_sessions.h
              ${PROJECT_SOURCE_DIR}/include/camera_session.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The tools: camctl finds the library in ../lib of wherever it is installed. A libdir that the
# dynamic loader searches anyway (/usr/lib, /usr/lib/x86_64-linux-gnu) needs no run path.
set(loader_dirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES})
if(CMAKE_LIBRARY_ARCHITECTURE)
  list(APPEND loader_dirs /lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
foreach(tool camctl camsim)
  if(TARGET ${tool})
    if(NOT WIN32 AND NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST loader_dirs)
      file(RELATIVE_PATH tool_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_lib}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    # The manual page (docs/man), with the version filled in; the Debian packages install
    # it compressed (cmake/debian_package.cmake).
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${tool}.1.in ${PROJECT_BINARY_DIR}/man/${tool}.1
                   @ONLY)
    if(NOT WIN32 AND NOT CAMERA_CONTROL_DEBIAN_PACKAGE)
      install(FILES ${PROJECT_BINARY_DIR}/man/${tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tools)
    endif()
  endif()
endforeach()

if(CAMERA_CONTROL_DEBIAN_PACKAGE)
  # Where Debian's python3 imports from; the library is found by the loader's own search.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/camera_control
    DESTINATION lib/python3/dist-packages COMPONENT python
    PATTERN "__pycache__" EXCLUDE)
  # The documents go to each package's own folder (cmake/debian_package.cmake).
else()
  # The Python package, with what pip needs to install it from here. From
  # share/camera_control/python it finds the library in the libdir of the same prefix.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/camera_control
    DESTINATION ${CMAKE_INSTALL_DATADIR}/camera_control/python COMPONENT python
    PATTERN "__pycache__" EXCLUDE)
  install(FILES ${PROJECT_SOURCE_DIR}/python/pyproject.toml ${PROJECT_SOURCE_DIR}/python/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/camera_control/python COMPONENT python)

  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
endif()

# pkg-config: <libdir>/pkgconfig/<library>.pc. Installed in /usr (the Debian packages) it
# names its folders plainly, so that pkg-config recognises the system's own and leaves them
# out of the flags. Elsewhere, with a relative libdir, its paths are relative to its own
# folder, so that the tree works wherever it is installed (cmake --install --prefix) or
# unpacked (the ZIP).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR CAMERA_CONTROL_DEBIAN_PACKAGE
   OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  # One ".." for pkgconfig and one for each folder of the libdir (lib/x86_64-linux-gnu: 2).
  string(REGEX REPLACE "[^/]+" ".." pc_up "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  string(TOLOWER ${kind} name)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(pc_${name} "${CMAKE_INSTALL_${kind}}")
  else()
    set(pc_${name} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
foreach(library IN LISTS camera_libraries)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${library}.pc.in
    ${PROJECT_BINARY_DIR}/${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${library}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${library})
  install(EXPORT ${library}Targets
    NAMESPACE ${library}::
    FILE ${library}Targets.cmake
    DESTINATION ${cmake_dir} COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${library}Config.cmake.in
    ${PROJECT_BINARY_DIR}/${library}Config.cmake
    INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/${library}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/${library}Config.cmake
                ${PROJECT_BINARY_DIR}/${library}ConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT development)
endforeach()
