// The Java bridge.
#pragma once

#include "common/IoPipe.h"
#include "utils/Holder.h"
