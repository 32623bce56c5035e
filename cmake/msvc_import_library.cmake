# camera_control_msvc_import_library(TARGET DEF): builds TARGET's import library for MSVC
# hosts, <output name>.lib next to the DLL, from the module-definition file DEF that names the
# DLL's exports. The mingw import library (.dll.a, archive members with .idata sections)
# serves mingw hosts; this one is made of short import members, the format lib.exe writes,
# which MSVC's link.exe and lld-link take. llvm-dlltool writes it. The path is kept in the
# target's property MSVC_IMPORT_LIBRARY (for install rules and tests).
include_guard(GLOBAL)

find_program(CAMERA_CONTROL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15
                                               llvm-dlltool-14
  DOC "llvm-dlltool, which makes the import library for MSVC hosts")
if(NOT CAMERA_CONTROL_LLVM_DLLTOOL)
  message(FATAL_ERROR "llvm-dlltool not found (Debian: apt-get install llvm); it makes "
                      "camera_control.lib, the import library for MSVC hosts")
endif()

function(camera_control_msvc_import_library target def)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(machine i386:x86-64)
  else()
    message(FATAL_ERROR "no MSVC import library for processor ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(library ${CMAKE_CURRENT_BINARY_DIR}/${output_name}.lib)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CAMERA_CONTROL_LLVM_DLLTOOL} -m ${machine} -D ${output_name}.dll -d ${def}
            -l ${library}
    DEPENDS ${def}
    COMMENT "Import library for MSVC hosts: ${output_name}.lib"
    VERBATIM)
  add_custom_target(${target}_msvc_import_library DEPENDS ${library})
  add_dependencies(${target} ${target}_msvc_import_library)
  set_target_properties(${target} PROPERTIES MSVC_IMPORT_LIBRARY ${library})
endfunction()
