# Checks that the product's parts depend on each other in one direction only,
# from the include lines of their sources:
#   utils/          includes nothing of ours outside utils/;
#   the pipe model  (common/ but the bridge: the interfaces, the cache, the
#                   device rules, the factory declaration) includes only
#                   utils/ and the pipe model;
#   the bridge      (common/ZanfoldJni* and its token table) includes only
#                   utils/ and common/;
#   a back end      includes only utils/, the pipe model and itself: never the
#                   bridge, never another back end. osx/ reaches the simulated
#                   platform only through its public headers, and only from
#                   osx/OsxPlatform.h.
# Both forms of include count. An include is one of ours when its path is a
# file below one of our include folders (the root, the simulated platform's
# include/); a quoted include must be. An angle-bracket include that is none
# of ours is a system header.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckIncludeDirections.cmake

cmake_minimum_required(VERSION 3.25)

set(backends osx null linux)
set(include_roots ${SOURCE_DIR} ${SOURCE_DIR}/simplatform/include)
set(violations "")

# The part a file of ours belongs to, from its path below SOURCE_DIR.
function(part_of path out_var)
  if(path MATCHES "^common/(ZanfoldJni[^/]*|IoPipeTokenTable\\.[a-z]+)$")
    set(part bridge)
  elseif(path MATCHES "^common/")
    set(part pipemodel)
  elseif(path MATCHES "^simplatform/include/")
    set(part simplatform-headers)
  else()
    string(REGEX MATCH "^[^/]+" part "${path}")
  endif()
  set(${out_var} ${part} PARENT_SCOPE)
endfunction()

# The file of ours an include names, by its path below SOURCE_DIR; empty when
# it names none.
function(resolve included out_var)
  set(resolved "")
  foreach(root IN LISTS include_roots)
    if(EXISTS ${root}/${included} AND NOT IS_DIRECTORY ${root}/${included})
      file(RELATIVE_PATH resolved ${SOURCE_DIR} ${root}/${included})
      break()
    endif()
  endforeach()
  set(${out_var} "${resolved}" PARENT_SCOPE)
endfunction()

# Checks every include of the files in sources (paths below SOURCE_DIR)
# against the parts they may include.
function(check_sources sources allowed)
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]+[>\"]).*$" "\\1" written
             "${line}")
      string(REGEX REPLACE "^.(.*).$" "\\1" included "${written}")
      resolve("${included}" path)
      if(path STREQUAL "")
        if(written MATCHES "^\"")
          list(APPEND violations "${source}: ${written} names no header of ours")
        endif()
        continue()
      endif()
      part_of(${path} part)
      if(part STREQUAL "simplatform-headers" AND source STREQUAL "osx/OsxPlatform.h")
        continue()
      endif()
      if(NOT part IN_LIST allowed)
        if(part STREQUAL "pipemodel")
          set(label "the pipe model")
        elseif(part STREQUAL "bridge")
          set(label "the Java bridge")
        elseif(part STREQUAL "simplatform-headers")
          set(label "the simulated platform")
        else()
          set(label "${part}/")
        endif()
        list(APPEND violations "${source}: includes ${written}, which is ${label}")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# The sources of a folder, by the part each belongs to.
function(sources_of folder wanted_part out_var)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  set(selected "")
  foreach(source IN LISTS sources)
    part_of(${source} part)
    if(part STREQUAL wanted_part)
      list(APPEND selected ${source})
    endif()
  endforeach()
  set(${out_var} "${selected}" PARENT_SCOPE)
endfunction()

sources_of(utils utils utils_sources)
check_sources("${utils_sources}" "utils")
sources_of(common pipemodel pipemodel_sources)
check_sources("${pipemodel_sources}" "utils;pipemodel")
sources_of(common bridge bridge_sources)
check_sources("${bridge_sources}" "utils;pipemodel;bridge")
foreach(backend IN LISTS backends)
  if(IS_DIRECTORY ${SOURCE_DIR}/${backend})
    sources_of(${backend} ${backend} backend_sources)
    check_sources("${backend_sources}" "utils;pipemodel;${backend}")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " listing)
  message(FATAL_ERROR "Includes against the direction of dependencies:\n  ${listing}")
endif()
message(STATUS "Every include follows the direction of dependencies")
