# Checks the Mac build's choice between IOMainPort and IOMasterPort by the
# deployment target, off a Mac: macOS 12 is the first with IOMainPort.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckMacPlatform.cmake

cmake_minimum_required(VERSION 3.25)
include(${SOURCE_DIR}/cmake/MacPlatform.cmake)

set(failures "")
foreach(target_and_expected "10.15=0" "11.0=0" "11.7=0" "12=1" "12.0=1" "14.2=1" "=0")
  string(REPLACE "=" ";" pair "${target_and_expected}")
  list(GET pair 0 target)
  list(GET pair 1 expected)
  nativeiopipe_io_main_port("${target}" actual)
  if(NOT actual STREQUAL expected)
    string(APPEND failures "  deployment target \"${target}\": ${actual}, expected ${expected}\n")
  endif()
endforeach()
if(NOT NATIVEIOPIPE_MAC_ARCHITECTURES STREQUAL "arm64;x86_64")
  string(APPEND failures "  architectures ${NATIVEIOPIPE_MAC_ARCHITECTURES}\n")
endif()
if(failures)
  message(FATAL_ERROR "the Mac build's choices:\n${failures}")
endif()
