# Checks that every source file includes project headers only from its own folder or from folders
# below it. Run as `cmake -DSOURCE_DIR=... -DLAYERS="engine;util;..." -P CheckLayers.cmake`; the
# build registers it as the test "layering", so `make test` fails on a header included upwards.
#
# LAYERS is the folder order of src/ from the bottom up (HALVORN_ALL_MODULES). A file of src/X,
# tests/X or bench/X may include "Y/..." only when Y comes before X in LAYERS or is X itself
# (tests and benchmarks count as the folder they mirror); tools/ and demo/ may include any folder
# up to boot. Headers that are not under src/ (test support, generated code) are not checked.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT LAYERS)
  message(FATAL_ERROR "CheckLayers.cmake needs SOURCE_DIR and LAYERS")
endif()

set(_height 0)
foreach(layer IN LISTS LAYERS)
  set(_height_of_${layer} ${_height})
  math(EXPR _height "${_height} + 1")
endforeach()
# Tools and the sample game stand on any host folder but the player.
set(_height_of_tools ${_height_of_boot})

file(GLOB_RECURSE _files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.cpp
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp
  ${SOURCE_DIR}/demo/*.h ${SOURCE_DIR}/demo/*.cpp)

set(_violations "")
set(_count 0)
foreach(f IN LISTS _files)
  string(REPLACE "/" ";" _parts "${f}")
  list(GET _parts 0 _root)
  list(LENGTH _parts _depth)
  if(_root STREQUAL "tools" OR _root STREQUAL "demo")
    set(_own tools)
  elseif(_depth GREATER 2)
    list(GET _parts 1 _own)
  else()
    # Files straight under tests/ or bench/ belong to no folder: they may include anything.
    continue()
  endif()
  if(NOT DEFINED _height_of_${_own})
    if(_root STREQUAL "src")
      list(APPEND _violations "${f}: src/${_own} is not in the folder order (HALVORN_ALL_MODULES)")
      math(EXPR _count "${_count} + 1")
    endif()
    continue()
  endif()
  set(_own_height ${_height_of_${_own}})

  file(STRINGS ${SOURCE_DIR}/${f} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS _includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _header "${line}")
    string(FIND "${_header}" "/" _slash)
    if(_slash LESS 0)
      continue()  # a header beside the file
    endif()
    string(SUBSTRING "${_header}" 0 ${_slash} _folder)
    if(NOT EXISTS ${SOURCE_DIR}/src/${_header})
      continue()  # generated, test support or a system header
    endif()
    if(NOT DEFINED _height_of_${_folder})
      list(APPEND _violations "${f}: includes \"${_header}\" of src/${_folder}, which is not in the folder order")
      math(EXPR _count "${_count} + 1")
    elseif(_height_of_${_folder} GREATER _own_height)
      list(APPEND _violations "${f}: includes \"${_header}\", but src/${_folder} sits above ${_own}")
      math(EXPR _count "${_count} + 1")
    endif()
  endforeach()
endforeach()

if(_count GREATER 0)
  list(JOIN _violations "\n  " _text)
  message(FATAL_ERROR "${_count} include(s) against the folder order ${LAYERS}:\n  ${_text}")
endif()
list(LENGTH _files _n)
message(STATUS "layering: ${_n} files include only folders at or below their own")
