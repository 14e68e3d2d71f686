// VEXMOOR_EXPORT: marks a declaration as part of the library's public interface.
// The library is compiled with hidden visibility, so only what carries this mark
// (and matches the linker version script) leaves libNativeIoPipe.so.
#pragma once

#define VEXMOOR_EXPORT __attribute__((visibility("default")))
