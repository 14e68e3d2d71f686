# The rows of the device table, extracted from its one definition (which also
# states how many rows there are), for files the build writes from it.
set(SUPPORTED_DEVICE_ROW_REGEX "^ *\\{0x([0-9A-Fa-f]+), 0x([0-9A-Fa-f]+)\\},")

function(read_supported_device_rows out_var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/common/SupportedUsbDevices.h device_rows
       REGEX "${SUPPORTED_DEVICE_ROW_REGEX}")
  set(${out_var} "${device_rows}" PARENT_SCOPE)
endfunction()

# configure_supported_devices(<template> <output>): writes <output> from
# <template> with @SUPPORTED_DEVICE_ROWS@ replaced by the rows of the device
# table, so that Java code plugs exactly the devices the library supports.
function(configure_supported_devices template output)
  read_supported_device_rows(device_rows)
  list(JOIN device_rows "\n" SUPPORTED_DEVICE_ROWS)
  configure_file(${template} ${output} @ONLY)
endfunction()

# configure_udev_rules(<template> <output>): writes <output> from <template>
# with @UDEV_RULE_LINES@ replaced by one udev rule per row of the device
# table, which tags the device for the logged-in user's access.
function(configure_udev_rules template output)
  read_supported_device_rows(device_rows)
  set(rule_lines "")
  foreach(row IN LISTS device_rows)
    string(REGEX MATCH "${SUPPORTED_DEVICE_ROW_REGEX}" row "${row}")
    string(TOLOWER "${CMAKE_MATCH_1}" vendor)
    string(TOLOWER "${CMAKE_MATCH_2}" product)
    list(APPEND rule_lines
         "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vendor}\", ATTR{idProduct}==\"${product}\", TAG+=\"uaccess\"")
  endforeach()
  list(JOIN rule_lines "\n" UDEV_RULE_LINES)
  configure_file(${template} ${output} @ONLY)
endfunction()
