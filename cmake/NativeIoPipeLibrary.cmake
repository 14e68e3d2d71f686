# add_nativeiopipe_library(<target> [PRODUCT] BACKEND <object libraries...> OUTPUT_DIRECTORY <dir>)
# One variant of libNativeIoPipe: the text kit, the pipe model and the Java
# bridge over exactly one back end, which defines CreatePlatformIoPipeManager.
# Every variant has the product's file name, so a Java application picks one
# by java.library.path alone. Its exports are limited to the JNI entry points
# and the text kit: by a version script for GNU ld, by an exported-symbols
# list for Apple's linker. The PRODUCT, on a Mac, is built for every
# architecture of NATIVEIOPIPE_MAC_ARCHITECTURES together, and names itself
# @rpath/libNativeIoPipe.dylib, so that an application finds it by its own
# run-path.
function(add_nativeiopipe_library target)
  cmake_parse_arguments(ARG "PRODUCT" "OUTPUT_DIRECTORY" "BACKEND" ${ARGN})
  set(parts nativeiopipe_textkit nativeiopipe_pipemodel nativeiopipe_bridge nativeiopipe_onload ${ARG_BACKEND})
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE ${parts})
  if(APPLE AND ARG_PRODUCT)
    # The parts' objects too: a test linked with one architecture takes its slice.
    set_target_properties(${target} ${parts} PROPERTIES OSX_ARCHITECTURES "${NATIVEIOPIPE_MAC_ARCHITECTURES}")
    set_target_properties(${target} PROPERTIES MACOSX_RPATH ON INSTALL_NAME_DIR "@rpath"
                          BUILD_WITH_INSTALL_NAME_DIR ON)
  endif()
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
