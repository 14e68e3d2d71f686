# configure_supported_devices(<template> <output>): writes <output> from
# <template> with @SUPPORTED_DEVICE_ROWS@ replaced by the rows of the device
# table, extracted from its one definition (which also states how many rows
# there are), so that Java code plugs exactly the devices the library supports.
function(configure_supported_devices template output)
  file(STRINGS ${PROJECT_SOURCE_DIR}/common/SupportedUsbDevices.h device_rows
       REGEX "^ *\\{0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+\\},")
  list(JOIN device_rows "\n" SUPPORTED_DEVICE_ROWS)
  configure_file(${template} ${output} @ONLY)
endfunction()
