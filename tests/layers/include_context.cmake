# One layer's include context against the layer rule (tests/layers/CMakeLists.txt): compiles
# (-fsyntax-only) a probe source that includes one header, for each case:
#   - every header of LAYER itself compiles: each header stands alone within its own layer's
#     context, so none of them reaches up even when no source of the layer includes it;
#   - the first header of each layer below LAYER compiles;
#   - every header of each layer above LAYER is not found;
#   - the public header camera_control.h compiles above platform and is not found in it.
# A case that should not compile must fail for the one reason that its header is not found.
foreach(variable COMPILER STANDARD LAYER LAYERS SOURCE_DIR OTHER_BACKEND WORK_DIR INCLUDES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "include_context.cmake needs -D${variable}=...")
  endif()
endforeach()
string(REPLACE "|" ";" layers "${LAYERS}")
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" definitions "${DEFINITIONS}")
list(TRANSFORM includes PREPEND -I)
list(TRANSFORM definitions PREPEND -D)
list(FIND layers ${LAYER} rank)
if(rank LESS 0)
  message(FATAL_ERROR "${LAYER} is not one of the layers ${layers}")
endif()

# The headers of LAYER_NAME, by the names its includers use ("telnet/context.h").
function(layer_headers layer_name out)
  set(root ${SOURCE_DIR}/src/${layer_name}/include)
  file(GLOB_RECURSE headers RELATIVE ${root} ${root}/${layer_name}/*.h)
  list(FILTER headers EXCLUDE REGEX "^${layer_name}/${OTHER_BACKEND}/")
  list(SORT headers)
  if(NOT headers)
    message(FATAL_ERROR "no headers in ${root}/${layer_name}")
  endif()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failures "")
set(count 0)
# expect(HEADER compiles|not-found WHY): one case.
function(expect header outcome why)
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  set(probe ${WORK_DIR}/probe_${n}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${STANDARD} -fsyntax-only ${includes} ${definitions}
                          ${probe}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "." "\\." pattern "${header}")
  # GCC: "fatal error: x/y.h: No such file or directory"; Clang: "'x/y.h' file not found".
  set(not_found "fatal error: '?${pattern}'?(: No such file or directory| file not found)")
  if(outcome STREQUAL "compiles" AND NOT rc EQUAL 0)
    set(wrong "does not compile")
  elseif(outcome STREQUAL "not-found" AND rc EQUAL 0)
    set(wrong "compiles")
  elseif(outcome STREQUAL "not-found" AND NOT out MATCHES "${not_found}")
    set(wrong "fails for another reason than a missing ${header}")
  else()
    return()
  endif()
  set(failures "${failures}\n  ${LAYER} includes ${header} (${why}): ${wrong}\n${out}"
      PARENT_SCOPE)
endfunction()

foreach(other IN LISTS layers)
  list(FIND layers ${other} other_rank)
  layer_headers(${other} headers)
  if(other_rank EQUAL rank)
    foreach(header IN LISTS headers)
      expect(${header} compiles "its own layer")
    endforeach()
  elseif(other_rank LESS rank)
    list(GET headers 0 header)
    expect(${header} compiles "the ${other} layer below")
  else()
    foreach(header IN LISTS headers)
      expect(${header} not-found "the ${other} layer above")
    endforeach()
  endif()
endforeach()
if(rank EQUAL 0)
  expect(camera_control.h not-found "the public header, which the lowest layer does not use")
else()
  expect(camera_control.h compiles "the public header")
endif()

if(failures)
  message(FATAL_ERROR "${LAYER}'s include context breaks the layer rule:${failures}")
endif()
message(STATUS "${LAYER}: ${count} includes as the layer rule has them")
