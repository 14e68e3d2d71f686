# configure_supported_devices(<template> <output>): writes <output> from
# <template> with @SUPPORTED_DEVICE_ROWS@ replaced by the rows of the device
# table, read from its one definition, so that Java code plugs exactly the
# devices the library supports.
function(configure_supported_devices template output)
  file(STRINGS ${PROJECT_SOURCE_DIR}/osx/SupportedUsbDevices.h device_rows
       REGEX "^ *\\{0x[0-9A-Fa-f]+, 0x[0-9A-Fa-f]+\\},")
  list(LENGTH device_rows device_row_count)
  if(NOT device_row_count EQUAL 2)
    message(FATAL_ERROR
      "osx/SupportedUsbDevices.h: expected two table rows, found ${device_row_count}")
  endif()
  list(JOIN device_rows "\n" SUPPORTED_DEVICE_ROWS)
  configure_file(${template} ${output} @ONLY)
endfunction()
