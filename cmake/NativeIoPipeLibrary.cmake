# add_nativeiopipe_library(<target> BACKEND <object libraries...> OUTPUT_DIRECTORY <dir>)
# One variant of libNativeIoPipe: the text kit, the pipe model and the Java
# bridge over exactly one back end, which defines CreatePlatformIoPipeManager.
# Every variant has the product's file name, so a Java application picks one
# by java.library.path alone. Its exports are limited to the JNI entry points
# and the text kit: by a version script for GNU ld, by an exported-symbols
# list for Apple's linker.
function(add_nativeiopipe_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "BACKEND" ${ARGN})
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE
    nativeiopipe_textkit nativeiopipe_pipemodel nativeiopipe_bridge nativeiopipe_onload
    ${ARG_BACKEND})
  if(APPLE)
    set(export_list ${PROJECT_SOURCE_DIR}/common/NativeIoPipe.exports)
    target_link_options(${target} PRIVATE "-Wl,-exported_symbols_list,${export_list}")
  else()
    set(export_list ${PROJECT_SOURCE_DIR}/common/NativeIoPipe.map)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${export_list}")
  endif()
  nativeiopipe_refuse_undefined(${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME NativeIoPipe
    LINK_DEPENDS ${export_list}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
endfunction()
