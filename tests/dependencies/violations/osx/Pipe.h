// A back end.
#pragma once

#include "common/IoPipe.h"
