// What libusb's results mean to an application (see EIoPipeFailure).
#pragma once

#include <libusb.h>

#include "common/IoPipeFailure.h"

// The reason for a libusb error code; NONE for LIBUSB_SUCCESS, IO_ERROR for
// codes without one of the other meanings.
EIoPipeFailure GetIoPipeFailure(int i_LibusbError);
// The same for the status a transfer ended with.
EIoPipeFailure GetIoPipeFailure(libusb_transfer_status i_Status);
