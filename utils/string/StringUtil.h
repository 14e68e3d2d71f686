// The text kit's conversions between numbers and text, and its string
// utilities. Everything here except STRNCPY is exported by the library.
#pragma once

#include "utils/general/VexmoorExport.h"
#include "utils/string/VexmoorString.h"

#include <cstring>
#include <istream>

namespace NVexmoorStringUtil {

// Number and text conversions. Each call works on a stream of its own in the
// default state and the global locale: decimal, "." as the decimal point, no
// digit grouping.

// Reads an optionally signed decimal integer after any white space; trailing
// text is ignored. False, with *o_pValue untouched, when no digit is found or
// the value lies outside the range of long.
VEXMOOR_EXPORT bool GetLongFromString(const _tstring& i_rString, long* o_pValue);

VEXMOOR_EXPORT _tstring GetStringFromLong(long i_Value);

// "0x", then the lower-case hexadecimal digits of i_Value padded with zeros to
// at least i_NumDigits digits. A negative value appears as its two's-complement
// bit pattern.
VEXMOOR_EXPORT _tstring GetHexFromLong(long i_Value, int i_NumDigits);

// Scans the text as "%li" does: 0x or 0X for hexadecimal, a leading 0 for octal,
// decimal otherwise, stopping at an embedded zero character. Always true; text
// without a number leaves *o_pValue untouched, and a number beyond the range of
// long reads as the nearest extreme.
VEXMOOR_EXPORT bool GetLongFromHex(const _tstring& i_rString, long* o_pValue);

// Reads a decimal floating-point number after any white space; trailing text is
// ignored. False, with *o_pValue untouched, when what was read is not a complete
// number or is too large for a double. A value that underflows reads as the
// nearest representable value and succeeds.
VEXMOOR_EXPORT bool GetDoubleFromString(const _tstring& i_rString, double* o_pValue);

// General notation with 6 significant digits, as the %g conversion writes it.
VEXMOOR_EXPORT _tstring GetStringFromDouble(const double& i_rValue);

// A value that may be written in double quotes; extract it with operator>>.
struct CQuotedString {
    _tstring m_Value;
};

// Skips white space, then reads either one word or a double-quoted value, in
// which a backslash before a double quote stands for that quote. A quoted value
// left open at the end of the input is accepted. On failure the stream gets the
// fail state and o_rObject keeps its value.
VEXMOOR_EXPORT std::istream& operator>>(std::istream& i_rInputStream, CQuotedString& o_rObject);

// Leaves the stream at its first character that is not white space, as the
// global locale classifies it; at the end of the input the stream is left
// failed.
VEXMOOR_EXPORT std::istream& EatWhitespace(std::istream& i_rInputStream);

// Used as bits.
enum ETrimType {
    TRIM_FRONT = 1,
    TRIM_BACK = 2,
    TRIM_FRONT_AND_BACK = 3
};

VEXMOOR_EXPORT void TrimWhitespace(_tstring& io_rString, ETrimType i_TrimType);

// Compares without regard to letter case. With i_MatchTargetLengthOnly the
// target need only match the beginning of i_rString.
VEXMOOR_EXPORT bool CaseInsensitiveMatch(const _tstring& i_rString, const _tstring& i_rTarget,
                                         bool i_MatchTargetLengthOnly);
VEXMOOR_EXPORT bool CaseInsensitiveMatch(const _tstring& i_rString, const TCHAR* i_Target,
                                         bool i_MatchTargetLengthOnly);

// Case-mapped copies; only the letters a to z and A to Z change.
VEXMOOR_EXPORT _tstring GetUppercase(const _tstring& i_rString);
VEXMOOR_EXPORT _tstring GetLowercase(const _tstring& i_rString);

// Copies at most i_BufferLength - 1 characters of the zero-terminated source and
// always terminates the result; all i_BufferLength destination characters are
// written. Needs i_BufferLength >= 1. Defined for char, the character of TCHAR.
template <class T>
void STRNCPY(T* i_pDestinationBuffer, const T* i_pSourceBuffer, unsigned long i_BufferLength)
{
    // Cutting the source short is the point of this copy, so GCC's warning
    // about a truncating strncpy says nothing here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#endif
    std::strncpy(i_pDestinationBuffer, i_pSourceBuffer, i_BufferLength);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    i_pDestinationBuffer[i_BufferLength - 1] = 0;
}

} // namespace NVexmoorStringUtil
