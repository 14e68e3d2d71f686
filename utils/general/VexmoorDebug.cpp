/*
 * Writes trace text to standard output and joins strings and numbers into messages. The
 * file-and-line form passes its pieces in order to the raw write, which is the one place where
 * text reaches the stream. The builders are independent of the trace and keep no state: each
 * copies its first argument, appends the others in parameter order and returns a new string.
 */
#include "utils/general/VexmoorDebug.h"

#include "utils/string/StringUtil.h"

#include <cstddef>
#include <cstdio>

using NVexmoorStringUtil::GetStringFromLong;

void VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(const char* i_pFile, long i_Line,
                                          const _tstring& i_OutputString)
{
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(_tstring(i_pFile));
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("(");
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(GetStringFromLong(i_Line));
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("): ");
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(i_OutputString);
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("\n");
}

void VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(const _tstring& i_OutputString)
{
    // Pieces go through a bounded stack buffer, so tracing allocates nothing.
    static const int VEXMOOR_DEBUG_MAX_ATL_TRACE_LENGTH = 511;
    // The extra character holds the terminator that STRNCPY puts at the end, so a full buffer
    // carries 511 characters of text. The loop must advance by that same 511, or characters would
    // be lost or repeated between pieces: 1200 characters go out as 511, 511 and 178.
    TCHAR CharacterBuffer[VEXMOOR_DEBUG_MAX_ATL_TRACE_LENGTH + 1];
    for (std::size_t NextBlockOffset = 0; NextBlockOffset < i_OutputString.length();
         NextBlockOffset += VEXMOOR_DEBUG_MAX_ATL_TRACE_LENGTH) {
        // The size in bytes serves as the character count because TCHAR is char here, as the call
        // to fputs requires.
        NVexmoorStringUtil::STRNCPY(CharacterBuffer, i_OutputString.c_str() + NextBlockOffset,
                                    sizeof CharacterBuffer);
        // Written as plain text: the trace must never be taken for a format.
        std::fputs(CharacterBuffer, stdout);
    }
    // Flushing moves the text out of the stdio buffer, so it is not lost there if the process
    // crashes next. Empty text skips the loop and only flushes.
    std::fflush(stdout);
}

void VEXMOOR_DEBUG_BREAK()
{
}

_tstring GetStringFromStringString(const _tstring& i_rString1, const _tstring& i_rString2)
{
    _tstring ReturnString = i_rString1;
    ReturnString += i_rString2;
    return ReturnString;
}

_tstring GetStringFromStringStringString(const _tstring& i_rString1, const _tstring& i_rString2,
                                         const _tstring& i_rString3)
{
    _tstring ReturnString = i_rString1;
    ReturnString += i_rString2;
    ReturnString += i_rString3;
    return ReturnString;
}

_tstring GetStringFromStringStringStringLong(const _tstring& i_rString1,
                                             const _tstring& i_rString2,
                                             const _tstring& i_rString3, long i_Long4)
{
    _tstring ReturnString = i_rString1;
    ReturnString += i_rString2;
    ReturnString += i_rString3;
    ReturnString += GetStringFromLong(i_Long4);
    return ReturnString;
}

_tstring GetStringFromStringStringLongLong(const _tstring& i_rString1, const _tstring& i_rString2,
                                           long i_Long3, long i_Long4)
{
    _tstring ReturnString = i_rString1;
    ReturnString += i_rString2;
    ReturnString += GetStringFromLong(i_Long3);
    // Nothing marks where one number ends: 1 and 23 give the same digits as 12 and 3, unless the
    // second is negative.
    ReturnString += GetStringFromLong(i_Long4);
    return ReturnString;
}

_tstring GetStringFromStringStringLong(const _tstring& i_rString1, const _tstring& i_rString2,
                                       long i_Long3)
{
    _tstring ReturnString = i_rString1;
    ReturnString += i_rString2;
    ReturnString += GetStringFromLong(i_Long3);
    return ReturnString;
}

_tstring GetStringFromStringLongStringString(const _tstring& i_rString1, long i_Long2,
                                             const _tstring& i_rString3,
                                             const _tstring& i_rString4)
{
    _tstring ReturnString = i_rString1;
    // The number goes in before the third string, which can therefore act as a separator: "id=",
    // 5, " " and "end" give "id=5 end".
    ReturnString += GetStringFromLong(i_Long2);
    ReturnString += i_rString3;
    ReturnString += i_rString4;
    return ReturnString;
}

_tstring GetStringFromStringLong(const _tstring& i_rString1, long i_Long2)
{
    _tstring ReturnString = i_rString1;
    // With an empty first string the result is just the number, so "" and 0 give "0".
    ReturnString += GetStringFromLong(i_Long2);
    return ReturnString;
}
