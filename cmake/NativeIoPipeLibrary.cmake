# add_nativeiopipe_library(<target> BACKEND <object libraries...> OUTPUT_DIRECTORY <dir>)
# One variant of libNativeIoPipe: the text kit, the pipe model and the Java
# bridge over exactly one back end, which defines CreatePlatformIoPipeManager.
# Every variant has the product's file name, so a Java application picks one
# by java.library.path alone.
function(add_nativeiopipe_library target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "BACKEND" ${ARGN})
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE
    nativeiopipe_textkit nativeiopipe_pipemodel nativeiopipe_bridge nativeiopipe_onload
    ${ARG_BACKEND})
  set(export_map ${PROJECT_SOURCE_DIR}/common/NativeIoPipe.map)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${export_map}" "-Wl,--no-undefined")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME NativeIoPipe
    LINK_DEPENDS ${export_map}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
endfunction()
