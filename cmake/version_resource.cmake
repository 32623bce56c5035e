# camera_control_version_resource(TARGET DESCRIPTION): gives a Windows DLL or program a
# version resource (VERSIONINFO) made from cmake/version.rc.in: file and product version
# from the project's version, the product name, DESCRIPTION, and the copyright line of
# LICENSE. The resource is compiled by the RC language (windres for mingw).
include_guard(GLOBAL)

function(camera_control_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(rc_file_type VFT_DLL)
    set(rc_file_name ${output_name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  elseif(type STREQUAL "EXECUTABLE")
    set(rc_file_type VFT_APP)
    set(rc_file_name ${output_name}${CMAKE_EXECUTABLE_SUFFIX})
  else()
    message(FATAL_ERROR "camera_control_version_resource: ${target} is a ${type}")
  endif()
  # Four numbers, as VERSIONINFO wants them: 1.0.0 -> 1,0,0,0.
  set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
      ${PROJECT_VERSION_TWEAK})
  list(APPEND numbers 0 0 0 0)
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "," rc_version_numbers)
  set(rc_description "${description}")
  set(rc_internal_name ${output_name})
  # "Copyright (c) YEAR HOLDER" from LICENSE: the one place that names the holder.
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE rc_copyright REGEX "^Copyright " LIMIT_COUNT 1)
  if(NOT rc_copyright)
    message(FATAL_ERROR "LICENSE has no line starting with \"Copyright \"")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  string(REGEX REPLACE "^Copyright +(\\([cC]\\) +)?[0-9, -]+" "" rc_company "${rc_copyright}")
  string(REPLACE "\"" "\"\"" rc_copyright "${rc_copyright}")
  string(REPLACE "\"" "\"\"" rc_company "${rc_company}")
  set(rc_out ${PROJECT_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_out} @ONLY)
  target_sources(${target} PRIVATE ${rc_out})
endfunction()
