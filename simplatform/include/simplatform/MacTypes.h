// Scalar types and result codes shared by the simulated Mac OS X frameworks.
#pragma once

#include <cstdint>

extern "C" {
#pragma GCC visibility push(default)

typedef std::uint8_t UInt8;
typedef std::uint16_t UInt16;
typedef std::uint32_t UInt32;
typedef std::uint64_t UInt64;
typedef std::int8_t SInt8;
typedef std::int16_t SInt16;
typedef std::int32_t SInt32;
typedef std::int64_t SInt64;
typedef unsigned char Boolean;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;

enum { noErr = 0 };

#define S_OK ((HRESULT)0)
#define E_NOINTERFACE ((HRESULT)0x80000004)
#define E_POINTER ((HRESULT)0x80000005)

#pragma GCC visibility pop
}  // extern "C"
