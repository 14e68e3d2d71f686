# The Mac build's platform choices, kept apart so that they can be checked
# off a Mac (tests/linking).

# The architectures the product is built for on a Mac, together in one file.
set(NATIVEIOPIPE_MAC_ARCHITECTURES arm64 x86_64)

# nativeiopipe_io_main_port(<deployment target> <out-var>): 1 when every macOS
# the deployment target admits has IOMainPort (macOS 12 and later), 0 when
# some has only IOMasterPort, or when no target is given (the SDK's own
# version would be the minimum then, which the build does not know).
function(nativeiopipe_io_main_port deployment_target out_var)
  if(deployment_target AND deployment_target VERSION_GREATER_EQUAL 12)
    set(${out_var} 1 PARENT_SCOPE)
  else()
    set(${out_var} 0 PARENT_SCOPE)
  endif()
endfunction()
