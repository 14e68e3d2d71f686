# Checks the link settings that the build off a Mac generated: every variant
# of the library keeps the GNU version script and refuses undefined symbols,
# the other shared libraries refuse them too, the simulated platform finds its
# neighbours through $ORIGIN, and nothing links a Mac framework or the back
# end built over them.
# Usage: cmake -DSETTINGS=<LinkSettings.cmake> -DSOURCE_DIR=<repository> -P CheckLinkSettings.cmake

cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})

set(map ${SOURCE_DIR}/common/NativeIoPipe.map)
set(expected_NativeIoPipe_LINK_OPTIONS "-Wl,--version-script=${map};-Wl,--no-undefined")
set(expected_NativeIoPipe_LINK_DEPENDS "${map}")
foreach(variant NativeIoPipeSimulated NativeIoPipeNull)
  set(expected_${variant}_LINK_OPTIONS "${expected_NativeIoPipe_LINK_OPTIONS}")
  set(expected_${variant}_LINK_DEPENDS "${map}")
endforeach()
foreach(library NativeIoPipeBridgeDouble BenchBridgeOnly simplatform)
  set(expected_${library}_LINK_OPTIONS "-Wl,--no-undefined")
  set(expected_${library}_LINK_DEPENDS "")
endforeach()
set(expected_simplatform_BUILD_RPATH "$ORIGIN")
set(expected_simplatform_INSTALL_RPATH "$ORIGIN")

set(failures "")
foreach(target IN LISTS checked_targets)
  set(own_options "${${target}_LINK_OPTIONS}")
  if(build_link_options)
    list(REMOVE_ITEM own_options ${build_link_options})
  endif()
  set(${target}_LINK_OPTIONS "${own_options}")
  foreach(property LINK_OPTIONS LINK_DEPENDS BUILD_RPATH INSTALL_RPATH)
    set(actual "${${target}_${property}}")
    set(expected "${expected_${target}_${property}}")
    if(NOT actual STREQUAL expected)
      string(APPEND failures "  ${target} ${property}: \"${actual}\", expected \"${expected}\"\n")
    endif()
  endforeach()
  foreach(linked IN LISTS ${target}_LINK_LIBRARIES)
    if(linked MATCHES "-framework" OR linked STREQUAL "nativeiopipe_osx")
      string(APPEND failures "  ${target} links ${linked}\n")
    endif()
  endforeach()
endforeach()
if(real_framework_backend_exists)
  string(APPEND failures "  the back end over the Mac frameworks is a target\n")
endif()

if(failures)
  message(FATAL_ERROR "link settings changed off a Mac:\n${failures}")
endif()
