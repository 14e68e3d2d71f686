# Checks that the product's folders depend on each other in one direction only,
# from the include lines of their sources:
#   utils/      includes nothing of ours outside utils/;
#   common/     includes only utils/ and common/ (the pipe model, the bridge
#               and the factory declaration that the back ends define);
#   a back end  includes only utils/, common/ and itself, never another back
#               end; osx/ reaches the simulated platform only through its
#               public headers, and only from osx/OsxPlatform.h.
# Every quoted include names one of our headers by its path from the root.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckIncludeDirections.cmake

cmake_minimum_required(VERSION 3.25)

set(backends osx null linux)
set(violations "")

function(check_folder folder allowed)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]+" top "${included}")
      if(source STREQUAL "osx/OsxPlatform.h" AND included MATCHES "^simplatform/[A-Za-z]+\\.h$")
        # The stand-in's public headers, in its include folder.
        set(path ${SOURCE_DIR}/simplatform/include/${included})
      elseif(top IN_LIST allowed)
        set(path ${SOURCE_DIR}/${included})
      else()
        list(APPEND violations "${source}: includes \"${included}\"")
        continue()
      endif()
      if(NOT EXISTS ${path})
        list(APPEND violations "${source}: \"${included}\" names no header of ours")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

check_folder(utils "utils")
check_folder(common "utils;common")
foreach(backend IN LISTS backends)
  if(IS_DIRECTORY ${SOURCE_DIR}/${backend})
    check_folder(${backend} "utils;common;${backend}")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " listing)
  message(FATAL_ERROR "Includes against the direction of dependencies:\n  ${listing}")
endif()
message(STATUS "Every include follows the direction of dependencies")
