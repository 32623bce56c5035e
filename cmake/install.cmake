# Install rules and the exported package: after `cmake --install <build> --prefix P`,
# another project finds the library with
#   find_package(camera_control)   (CMAKE_PREFIX_PATH=P)
#   target_link_libraries(app PRIVATE camera_control::camera_control)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(camera_control_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/camera_control)

install(TARGETS camera_control EXPORT camera_controlTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/camera_control.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Windows: the import library for MSVC hosts beside the mingw one (camera_control.dll.a).
if(WIN32)
  get_target_property(msvc_import_library camera_control MSVC_IMPORT_LIBRARY)
  install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The tools: camctl finds the library in ../lib of wherever it is installed.
foreach(tool camctl camsim)
  if(TARGET ${tool})
    if(NOT WIN32)
      file(RELATIVE_PATH tool_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
      set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_lib}")
    endif()
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The Python module; it looks for the library in ../../../lib from here.
install(FILES ${PROJECT_SOURCE_DIR}/python/camera_control.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/camera_control/python)

install(EXPORT camera_controlTargets
  NAMESPACE camera_control::
  FILE camera_controlTargets.cmake
  DESTINATION ${camera_control_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/camera_controlConfig.cmake.in
  ${PROJECT_BINARY_DIR}/camera_controlConfig.cmake
  INSTALL_DESTINATION ${camera_control_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/camera_controlConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/camera_controlConfig.cmake
              ${PROJECT_BINARY_DIR}/camera_controlConfigVersion.cmake
  DESTINATION ${camera_control_cmake_dir})
