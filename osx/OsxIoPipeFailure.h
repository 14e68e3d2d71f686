// What an I/O Kit result means to an application (see EIoPipeFailure).
#pragma once

#include "common/IoPipeFailure.h"
#include "osx/OsxPlatform.h"

// The reason a call that answered i_Result failed; IO_ERROR for any code the
// platform does not give one of the other meanings.
EIoPipeFailure GetIoPipeFailure(IOReturn i_Result);
