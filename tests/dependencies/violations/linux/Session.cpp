// A back end that reaches the bridge in both forms and another back end;
// a system header under a folder name of ours is not one of ours.
#include <linux/usbdevice_fs.h>
#include <vector>

#include "common/IoPipe.h"
#include "common/ZanfoldJni.h"
#include <common/ZanfoldJni.h>
#include <osx/Pipe.h>
#include "linux/Missing.h"
#include "utils/Holder.h"
