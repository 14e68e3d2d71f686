# cmake -DREADELF=<readelf> -DLIBRARY=<file> -P CheckStripped.cmake
# Fails unless LIBRARY is stripped (no debug information, no symbol table
# beyond the dynamic one) and names, in its .gnu_debuglink section, the file
# beside it that holds its debug information.
function(sections_of file result)
  execute_process(COMMAND ${READELF} -S -W ${file} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf cannot read ${file}")
  endif()
  set(${result} "${sections}" PARENT_SCOPE)
endfunction()

sections_of(${LIBRARY} sections)
if(sections MATCHES "\\.debug_info|\\.symtab ")
  message(FATAL_ERROR "${LIBRARY} keeps its debug information or its symbol table:\n${sections}")
endif()
get_filename_component(name ${LIBRARY} NAME)
execute_process(COMMAND ${READELF} -p .gnu_debuglink ${LIBRARY} OUTPUT_VARIABLE link)
if(NOT link MATCHES "${name}\\.debug")
  message(FATAL_ERROR "${LIBRARY} names no ${name}.debug:\n${link}")
endif()
sections_of(${LIBRARY}.debug debug_sections)
if(NOT debug_sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${LIBRARY}.debug holds no debug information")
endif()
