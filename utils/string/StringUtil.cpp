/*
 * Converts numbers to and from text, reads optionally quoted values from a stream, and trims,
 * compares and case-maps strings. The decimal and floating-point readers share one template that
 * extracts into a local, while the hexadecimal reader goes through sscanf. Code that classifies or
 * maps characters copies the global locale at each call and takes its facet, so a later change of
 * that locale affects the next call. The quoted-value reader relies on the white space skipper to
 * position the stream before it looks for an opening quote.
 */
#include "utils/string/StringUtil.h"

#include <cstdio>
#include <locale>

namespace NVexmoorStringUtil {

namespace {

// Classification and case mapping go through the facet, never the C functions,
// so that bytes above 127 are plain values and not negative indexes.
const std::ctype<TCHAR>& GetCharacterType(const std::locale& i_rLocale)
{
    // The facet belongs to the locale, so callers hold their locale in a named local for as long
    // as they use this reference.
    return std::use_facet<std::ctype<TCHAR>>(i_rLocale);
}

bool IsWhitespace(const std::ctype<TCHAR>& i_rCharacterType, TCHAR i_Character)
{
    return i_rCharacterType.is(std::ctype_base::space, i_Character);
}

// A failed extraction stores 0 or an extreme value into its target, so the
// text-to-number conversions extract into a local and copy it out on success.
template <class T>
bool ExtractFromString(const _tstring& i_rString, T* o_pValue)
{
    _tistringstream Stream(i_rString, std::ios_base::in);
    T Value = 0;
    Stream >> Value;
    // Tests fail() and not good(), because reading "42" up to its last character sets the
    // end-of-input state although the number is complete.
    if (Stream.fail()) {
        return false;
    }
    *o_pValue = Value;
    return true;
}

} // namespace

bool GetLongFromString(const _tstring& i_rString, long* o_pValue)
{
    return ExtractFromString(i_rString, o_pValue);
}

_tstring GetStringFromLong(long i_Value)
{
    _tostringstream Stream;
    Stream << i_Value;
    return Stream.str();
}

_tstring GetHexFromLong(long i_Value, int i_NumDigits)
{
    _tostringstream ReturnStream;
    // Written while the field width is still 0, so the prefix is never padded.
    ReturnStream << "0x";
    ReturnStream.fill('0');
    // The width is a minimum and applies only to the next output, so it is set right before the
    // value: 255 with 4 digits gives "0x00ff", while 0x12345 with 4 keeps all five digits.
    ReturnStream.width(i_NumDigits);
    ReturnStream << std::hex << i_Value;
    return ReturnStream.str();
}

bool GetLongFromHex(const _tstring& i_rString, long* o_pValue)
{
    long Value = 0;
    // Comparing with 1 matters: empty text returns EOF, which is nonzero. "0x1F" gives 31 and
    // "010" gives 8.
    if (std::sscanf(i_rString.c_str(), "%li", &Value) == 1) {
        *o_pValue = Value;
    }
    return true;
}

bool GetDoubleFromString(const _tstring& i_rString, double* o_pValue)
{
    return ExtractFromString(i_rString, o_pValue);
}

_tstring GetStringFromDouble(const double& i_rValue)
{
    _tostringstream Stream;
    // Digits beyond the sixth are lost: 1234567.0 becomes "1.23457e+06", so reading the text back
    // may give a different number.
    Stream << i_rValue;
    return Stream.str();
}

std::istream& operator>>(std::istream& i_rInputStream, CQuotedString& o_rObject)
{
    // Collects the value apart from o_rObject, since a failure can come after some pieces have
    // already been read.
    CQuotedString ActualObject;
    bool Succeeded = true;

    EatWhitespace(i_rInputStream);
    TCHAR InitialCharacter = 0;
    i_rInputStream.get(InitialCharacter);
    if (!i_rInputStream) {
        Succeeded = false;
    } else if (InitialCharacter != '"') {
        // The character already belongs to the word, so it goes back before the word is extracted.
        i_rInputStream.unget();
        i_rInputStream >> ActualObject.m_Value;
    } else {
        // Each read ends at the next quote; one that ends in a backslash was
        // stopped by an escaped quote, and the value goes on after it.
        bool Finished = false;
        while (!Finished) {
            _tstring ValueString;
            std::getline(i_rInputStream, ValueString, '"');
            // An empty read on a good stream means the closing quote came at once, as in "" or
            // right after an escaped quote. On a failed stream there was nothing left to read.
            if (ValueString.empty()) {
                if (!i_rInputStream) {
                    Succeeded = false;
                }
                Finished = true;
            } else if (ValueString.back() == '\\') {
                ValueString.back() = '"';
                ActualObject.m_Value += ValueString;
            } else {
                ActualObject.m_Value += ValueString;
                Finished = true;
            }
        }
    }

    if (!Succeeded) {
        i_rInputStream.setstate(std::ios_base::failbit);
    }
    // A value that ends with the input sets only the end-of-input state, which still counts as
    // success.
    if (!i_rInputStream.fail()) {
        o_rObject = ActualObject;
    }
    return i_rInputStream;
}

std::istream& EatWhitespace(std::istream& i_rInputStream)
{
    const std::locale Locale;
    const std::ctype<TCHAR>& CharacterType = GetCharacterType(Locale);
    for (;;) {
        TCHAR NextCharacter = std::char_traits<TCHAR>::to_char_type(std::char_traits<TCHAR>::eof());
        // At the end of the input the stream stays failed and at its end;
        // stepping back there would clear the end-of-input state.
        if (!i_rInputStream.get(NextCharacter)) {
            break;
        }
        if (!IsWhitespace(CharacterType, NextCharacter)) {
            i_rInputStream.unget();
            break;
        }
    }
    return i_rInputStream;
}

void TrimWhitespace(_tstring& io_rString, ETrimType i_TrimType)
{
    const std::locale Locale;
    const std::ctype<TCHAR>& CharacterType = GetCharacterType(Locale);
    if (i_TrimType & TRIM_FRONT) {
        _tstring::size_type CurPos = 0;
        // The length test must come first, as a string of nothing but white space runs CurPos up
        // to the end.
        while (CurPos < io_rString.length() && IsWhitespace(CharacterType, io_rString[CurPos])) {
            ++CurPos;
        }
        io_rString.erase(0, CurPos);
    }
    if ((i_TrimType & TRIM_BACK) && !io_rString.empty()) {
        _tstring::size_type CurPos = io_rString.length();
        // CurPos is one past the last character kept: "ab  " goes from 4 down to 2. The test
        // against 0 keeps the unsigned index from wrapping.
        while (CurPos > 0 && IsWhitespace(CharacterType, io_rString[CurPos - 1])) {
            --CurPos;
        }
        io_rString.erase(CurPos);
    }
}

bool CaseInsensitiveMatch(const _tstring& i_rString, const _tstring& i_rTarget,
                          bool i_MatchTargetLengthOnly)
{
    const _tstring::size_type StringLen = i_rString.length();
    const _tstring::size_type TargetLen = i_rTarget.length();
    // Also keeps the loop below in bounds, since it indexes i_rString up to TargetLen. An empty
    // target matches every string when only the target's length counts.
    if (i_MatchTargetLengthOnly ? StringLen < TargetLen : StringLen != TargetLen) {
        return false;
    }
    const std::locale Locale;
    const std::ctype<TCHAR>& CharacterType = GetCharacterType(Locale);
    for (_tstring::size_type CurrentPos = 0; CurrentPos < TargetLen; ++CurrentPos) {
        if (CharacterType.toupper(i_rString[CurrentPos]) !=
            CharacterType.toupper(i_rTarget[CurrentPos])) {
            return false;
        }
    }
    return true;
}

bool CaseInsensitiveMatch(const _tstring& i_rString, const TCHAR* i_Target,
                          bool i_MatchTargetLengthOnly)
{
    return CaseInsensitiveMatch(i_rString, _tstring(i_Target), i_MatchTargetLengthOnly);
}

_tstring GetUppercase(const _tstring& i_rString)
{
    _tstring ReturnString = i_rString;
    const std::locale Locale;
    const std::ctype<TCHAR>& CharacterType = GetCharacterType(Locale);
    for (_tstring::iterator CharIt = ReturnString.begin(); CharIt != ReturnString.end(); ++CharIt) {
        *CharIt = CharacterType.toupper(*CharIt);
    }
    return ReturnString;
}

_tstring GetLowercase(const _tstring& i_rString)
{
    _tstring ReturnString = i_rString;
    const std::locale Locale;
    const std::ctype<TCHAR>& CharacterType = GetCharacterType(Locale);
    for (_tstring::iterator CharIt = ReturnString.begin(); CharIt != ReturnString.end(); ++CharIt) {
        *CharIt = CharacterType.tolower(*CharIt);
    }
    return ReturnString;
}

} // namespace NVexmoorStringUtil
