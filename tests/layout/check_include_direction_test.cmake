# Runs the include direction check over a small tree of every kind of
# include and compares what it reports with what it must report.
#
#   cmake -DCHECK=<check script> -DFIXTURE=<tree> -P check_include_direction_test.cmake
cmake_minimum_required(VERSION 3.20)
set(failures "")

# Runs the check and leaves its report lines, sorted, in ${result}.
function(run_check result)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(failures "${failures}\nthe check passed a tree with wrong includes" PARENT_SCOPE)
  endif()
  string(REPLACE "\n" ";" lines "${err}")
  list(FILTER lines INCLUDE REGEX "^[a-z]+/.*:[0-9]+: ")
  list(SORT lines)
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

function(expect name actual)
  set(expected ${ARGN})
  list(SORT expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    list(JOIN actual "\n  " a)
    list(JOIN expected "\n  " e)
    set(failures "${failures}\n${name}: reported\n  ${a}\nexpected\n  ${e}" PARENT_SCOPE)
  endif()
endfunction()

set(wrong
  "base/text/text.cpp:3: base includes nn/random/random_service.h"
  "core/engine/engine.h:5: core includes library/library_load.h"
  "io/filesystem/path.h:3: io includes document/json/json_store.h"
  "java/binding.cpp:3: java includes library/engine_dispatch.h"
  "nn/kernels/kernels.h:2: nn includes ink/ink.h"
  "platform/clock.cpp:3: platform includes core/engine/engine_core.h")

run_check(reported)
expect("every wrong include, with file and line" "${reported}" ${wrong})

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
