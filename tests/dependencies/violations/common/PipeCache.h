// The pipe model may not include the bridge.
#pragma once

#include "common/IoPipe.h"
#include <common/ZanfoldJni.h>
