/*
 * Maps libusb's error codes and transfer statuses to the failure reasons an application sees;
 * values without a reason of their own become IO_ERROR.
 */
#include "linux/LibusbIoPipeFailure.h"

EIoPipeFailure GetIoPipeFailure(int i_LibusbError)
{
    switch (i_LibusbError) {
    case LIBUSB_SUCCESS:
        return IO_PIPE_FAILURE_NONE;
    case LIBUSB_ERROR_TIMEOUT:
        return IO_PIPE_FAILURE_TIMEOUT;
    case LIBUSB_ERROR_NO_DEVICE:
        return IO_PIPE_FAILURE_DEVICE_GONE;
    case LIBUSB_ERROR_BUSY:
        return IO_PIPE_FAILURE_BUSY;
    case LIBUSB_ERROR_ACCESS:
        return IO_PIPE_FAILURE_ACCESS_DENIED;
    default:
        return IO_PIPE_FAILURE_IO_ERROR;
    }
}

// Needs its own switch, because statuses and error codes are separate enumerations with
// overlapping numbers.
EIoPipeFailure GetIoPipeFailure(libusb_transfer_status i_Status)
{
    switch (i_Status) {
    case LIBUSB_TRANSFER_COMPLETED:
        return IO_PIPE_FAILURE_NONE;
    case LIBUSB_TRANSFER_TIMED_OUT:
        return IO_PIPE_FAILURE_TIMEOUT;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return IO_PIPE_FAILURE_DEVICE_GONE;
    // Covers stalls, overflows and cancelled transfers as well.
    default:
        return IO_PIPE_FAILURE_IO_ERROR;
    }
}
