# The layers' include rule (cmake/check_includes.cmake) on a small tree of its
# own: each case is one include in one file, alone in the tree, and the
# checker's verdict on it.
#   cmake -DCHECKER=cmake/check_includes.cmake -DWORK=dir -P include_rule_test.cmake

cmake_minimum_required(VERSION 3.20)

# file | include line | what the checker says ("" when it passes)
set(cases
  "app/a.cpp|#include \"core/ok.h\"|"
  "app/a.cpp|#include \"res/resource.h\"|"
  "app/a.cpp|#include <windows.h>|"
  "core/a.cpp|#include \"platform/ok.h\"|"
  "core/a.cpp|#include \"core/ok.h\"|"
  "res/a.rc|#include \"resource.h\"|"
  "res/a.rc|#include \"company.h\"|"
  "core/a.cpp|#include \"app/ok.h\"|looks up the layers"
  "platform/a.cpp|#include \"backup/ok.h\"|looks up the layers"
  "app/a.cpp|#include \"../core/ok.h\"|a relative path"
  "app/a.cpp|#include \"./ok.h\"|a relative path"
  "app/a.cpp|#include \"core\\\\ok.h\"|a relative path"
  "app/a.cpp|#include \"ok.h\"|names no folder"
  "app/a.cpp|#include \"tests/support/x.h\"|tests/ is not product code"
  "app/a.cpp|#include \"tools/standin.h\"|tools/ is not product code"
  "backup/a.cpp|#include \"bench/x.h\"|bench/ is not product code"
  "app/a.cpp|#include <core/ok.h>|angle brackets"
  "app/a.cpp|#include \"core/missing.h\"|no such file"
  "res/a.rc|#include \"core/ok.h\"|res/ is a leaf"
  "res/a.rc|#include \"missing.h\"|no such file beside it"
)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(LENGTH parts n)
  list(GET parts 0 file)
  list(GET parts 1 line)
  set(expected "")
  if(n GREATER 2)
    list(GET parts 2 expected)
  endif()
  file(REMOVE_RECURSE "${WORK}")
  foreach(header core/ok.h app/ok.h platform/ok.h backup/ok.h res/resource.h)
    file(WRITE "${WORK}/${header}" "\n")
  endforeach()
  file(WRITE "${WORK}/${file}" "// the case\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTV_ROOT=${WORK} -P ${CHECKER}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(expected STREQUAL "")
    if(NOT code EQUAL 0)
      message(NOTICE "FAILED: ${file}: ${line} should pass, the checker said:\n${said}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(code EQUAL 0 OR NOT said MATCHES "${file}: .*${expected}")
    message(NOTICE "FAILED: ${file}: ${line} should fail with \"${expected}\", the checker said (${code}):\n${said}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
list(LENGTH cases total)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${total} cases wrong")
endif()
message(STATUS "${total} cases as expected")
