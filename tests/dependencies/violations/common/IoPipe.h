// The pipe model.
#pragma once
