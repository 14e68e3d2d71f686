// Holders.
#pragma once

#include <vector>
