# How the project's shared libraries link on this host. GNU ld is told to
# refuse undefined symbols and names a library's own folder $ORIGIN; Apple's
# linker refuses undefined symbols unless told otherwise and names that
# folder @loader_path.
if(APPLE)
  set(NATIVEIOPIPE_LOADER_DIR "@loader_path")
else()
  set(NATIVEIOPIPE_LOADER_DIR "$ORIGIN")
endif()

# Every symbol the library uses is defined in it or in a library it links.
function(nativeiopipe_refuse_undefined target)
  if(NOT APPLE)
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
endfunction()
