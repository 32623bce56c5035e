# camera_add_gtests(<target> SUITE <suite> SOURCES <file>...
#                   [LIBRARIES <library>...] [LABELS <label>...] [TIMEOUT <seconds>])
#
# Adds a GoogleTest program and registers each of its tests with ctest as
# "<suite>.<Group>.<Test>[/<row>]", labelled <suite> (and any LABELS), so that
# `ctest -R <suite>` and `ctest -L <suite>` select them. A table's row is named by its name
# generator, never by the bytes of its parameter (NO_PRETTY_VALUES): names stay short and
# the same from build to build. TIMEOUT (default 300 s, the presets' limit) applies to each
# test. Cross builds list the tests through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
set(camera_gtest_default_timeout 300)

function(camera_add_gtests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SUITE;TIMEOUT" "SOURCES;LIBRARIES;LABELS")
  if(NOT arg_SUITE OR NOT arg_SOURCES)
    message(FATAL_ERROR "camera_add_gtests(${target}): SUITE and SOURCES are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "camera_add_gtests(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT ${camera_gtest_default_timeout})
  endif()

  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  if(MINGW)
    # Runs under Wine / Windows without the MinGW runtime DLLs next to it.
    target_link_options(${target} PRIVATE -static)
  endif()

  # One label per call: a list here would reach set_tests_properties split apart.
  set(labels ${arg_SUITE} ${arg_LABELS})
  list(REMOVE_DUPLICATES labels)
  list(JOIN labels "\\;" labels)
  gtest_discover_tests(${target}
    TEST_PREFIX "${arg_SUITE}."
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${arg_TIMEOUT})
endfunction()
