# Fails when a product file includes what its layer may not. Every
# #include "..." of the layers and of res/ names a header by its path from the
# top of the tree: in the file's own layer or one below it, or in res/, the
# leaf that every layer may include. res/ includes none of the layers; its
# resource scripts include their siblings by bare name, as the resource
# compiler looks them up, and the header the build generates beside them.
# A relative path (../x.h), a bare name in a layer, and anything of tests/,
# tools/, bench/ or any other folder fail, and so does one of our own
# headers in angle brackets.
#
#   cmake -P cmake/check_includes.cmake [-DTV_ROOT=tree]
# Run by scripts/check-includes and by the build (target check_includes,
# which every product target waits for).

cmake_minimum_required(VERSION 3.20)

set(layers platform core backup restore app)  # lowest first
set(leaf res)
set(generated company.h)  # made by the build into its own directory, included from res/
if(NOT TV_ROOT)
  get_filename_component(TV_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
set(own_folders ${layers} ${leaf} tests tools bench cmake scripts)

set(problems 0)
function(problem text)
  message(NOTICE "${text}")
  math(EXPR count "${problems} + 1")
  set(problems ${count} PARENT_SCOPE)
endfunction()

foreach(dir IN LISTS layers leaf)
  file(GLOB_RECURSE files RELATIVE "${TV_ROOT}"
       "${TV_ROOT}/${dir}/*.h" "${TV_ROOT}/${dir}/*.cpp" "${TV_ROOT}/${dir}/*.c" "${TV_ROOT}/${dir}/*.rc")
  list(SORT files)
  list(FIND layers ${dir} own)
  foreach(file IN LISTS files)
    file(STRINGS "${TV_ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "include[ \t]*<([^>/]+)/")
        if(CMAKE_MATCH_1 IN_LIST own_folders)
          problem("${file}: includes one of our headers in angle brackets: ${line}")
        endif()
        continue()
      endif()
      if(NOT line MATCHES "include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(why "")
      if(target MATCHES "^[./\\\\]|\\.\\.|\\\\")
        set(why "a relative path; name it from the top of the tree")
      elseif(NOT target MATCHES "/")
        if(NOT dir STREQUAL leaf)
          set(why "names no folder; name it from the top of the tree")
        elseif(NOT EXISTS "${TV_ROOT}/${leaf}/${target}" AND NOT target IN_LIST generated)
          set(why "no such file beside it")
        endif()
      else()
        string(REGEX MATCH "^[^/]+" folder "${target}")
        list(FIND layers "${folder}" theirs)
        if(folder STREQUAL leaf)
          # every layer, and res/ itself, may include res/
        elseif(theirs EQUAL -1)
          set(why "${folder}/ is not product code")
        elseif(dir STREQUAL leaf)
          set(why "${leaf}/ is a leaf and includes none of the layers")
        elseif(theirs GREATER own)
          set(why "looks up the layers")
        endif()
        if(NOT why AND NOT EXISTS "${TV_ROOT}/${target}")
          set(why "no such file")
        endif()
      endif()
      if(why)
        problem("${file}: ${dir}/ includes \"${target}\": ${why}")
      endif()
    endforeach()
  endforeach()
endforeach()

string(REPLACE ";" " -> " order "${layers}")
if(problems GREATER 0)
  message(FATAL_ERROR "${problems} include(s) break the layers' rule (order: ${order}; ${leaf}/ a leaf)")
endif()
message(STATUS "includes look only down the layers")
