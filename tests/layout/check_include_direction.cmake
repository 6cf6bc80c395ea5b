# Fails when a file includes against the direction of the folders: each
# folder includes only itself and folders of a lower rank, and the
# composition root (library/) sits above every subsystem.
#
#   cmake -DROOT=<tree> -P check_include_direction.cmake
cmake_minimum_required(VERSION 3.20)

set(folders platform core base nn io ink document lang java library)

set(violations "")
foreach(folder IN LISTS folders)
  list(FIND folders ${folder} rank)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${ROOT} LIST_DIRECTORIES false
       ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp
       ${ROOT}/${folder}/*.inc)
  list(SORT files)
  foreach(file IN LISTS files)
    file(READ ${ROOT}/${file} text)
    # One list element per line: characters that CMake lists treat
    # specially cannot matter in an include line.
    string(REGEX REPLACE "[][;\\\\]" "_" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(([A-Za-z0-9_]+)/[^\"]*)\"")
        continue()
      endif()
      set(included ${CMAKE_MATCH_1})
      list(FIND folders ${CMAKE_MATCH_2} includedRank)
      if(includedRank LESS_EQUAL rank)
        continue()
      endif()
      list(APPEND violations "${file}:${number}: ${folder} includes ${included}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n" report)
  list(JOIN folders " < " order)
  message("${report}")
  message(FATAL_ERROR "includes against the direction ${order}")
endif()
message(STATUS "include direction ok")
