# nativeiopipe_separate_debug_info(<target>)
# Strips a library that ships after it is linked, keeping its debug
# information in a file beside it: <file>.debug, named in the stripped file's
# .gnu_debuglink section so that gdb, valgrind and perf find it (on a Mac,
# <file>.dSYM from dsymutil). Debug information is nearly all of an unstripped
# library, and the jar carries the stripped one. A sanitizer build ships
# nothing: its libraries keep everything for the sanitizers' reports.
function(nativeiopipe_separate_debug_info target)
  if(NATIVEIOPIPE_SANITIZE OR NATIVEIOPIPE_FUZZ)
    return()
  endif()
  set(library $<TARGET_FILE:${target}>)
  if(APPLE)
    find_program(NATIVEIOPIPE_DSYMUTIL dsymutil REQUIRED)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${NATIVEIOPIPE_DSYMUTIL} ${library} -o ${library}.dSYM
      COMMAND ${CMAKE_STRIP} -x ${library}
      VERBATIM)
  else()
    if(NOT CMAKE_OBJCOPY)
      message(FATAL_ERROR "objcopy (binutils) is needed to strip ${target}")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${library} ${library}.debug
      COMMAND ${CMAKE_OBJCOPY} --strip-unneeded --add-gnu-debuglink=${library}.debug ${library}
      VERBATIM)
  endif()
endfunction()
