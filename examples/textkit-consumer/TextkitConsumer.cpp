// Reads a small settings text with the text kit of libNativeIoPipe and traces
// what it found. It knows the library only through the public headers and the
// shared library's exports.
#include "utils/general/VexmoorDebug.h"
#include "utils/string/StringUtil.h"

#include <sstream>
#include <string>

namespace {

const char kSettingsName[] = "settings";

// Keys match regardless of case; values may be quoted.
const char kSettings[] = R"(# bench unit settings
Vendor    0x1d6b
PRODUCT   0X0104
name      "Bench \"A\" unit"
interval  10 ms
scale     2.5
position  12 -34
label     lab-3
retries   many
colour    blue
   
"scale"   1e999
)";

using namespace NVexmoorStringUtil;

void TraceSetting(long i_Line, const _tstring& i_rMessage)
{
    // The line number is that of the settings text, not of this source file.
    VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(kSettingsName, i_Line, i_rMessage);
}

void TraceProblem(const _tstring& i_rMessage)
{
    // The message is written before the break, so it is already out if execution stops there. The
    // newline is added here, so callers pass their text without one.
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(i_rMessage + "\n");
    VEXMOOR_DEBUG_BREAK();
}

void TraceNotANumber(long i_Line, const _tstring& i_rText)
{
    TraceProblem(GetStringFromStringLongStringString("line ", i_Line, ": not a number: ", i_rText));
}

// Reads one setting; true if it was known and valid.
bool ReadSetting(long i_Line, const _tstring& i_rKey, std::istringstream& io_rFields)
{
    // Only the first field after the key is taken here; further fields stay in the stream for the
    // position branch or for the check at the end.
    CQuotedString Value;
    io_rFields >> Value;

    if (CaseInsensitiveMatch(i_rKey, "vendor", false) ||
        CaseInsensitiveMatch(i_rKey, "product", false)) {
        long Identifier = 0;
        GetLongFromHex(Value.m_Value, &Identifier);
        // The key is traced in lower case, so PRODUCT appears as product.
        TraceSetting(i_Line, GetStringFromStringStringString(GetLowercase(i_rKey), " = ",
                                                             GetHexFromLong(Identifier, 4)));
    } else if (CaseInsensitiveMatch(i_rKey, "name", false)) {
        TraceSetting(i_Line, GetStringFromStringString("name = ", Value.m_Value));
    } else if (CaseInsensitiveMatch(i_rKey, "interval", false)) {
        long Interval = 0;
        if (!GetLongFromString(Value.m_Value, &Interval)) {
            TraceNotANumber(i_Line, Value.m_Value);
            // Leaving here keeps the setting out of the count and skips the report of leftover
            // text.
            return false;
        }
        TraceSetting(i_Line, GetStringFromStringStringLong("interval", " = ", Interval));
    } else if (CaseInsensitiveMatch(i_rKey, "scale", false)) {
        double Scale = 0;
        // The settings hold two scale lines, 2.5 and 1e999. The latter lies beyond the range of a
        // double, about 1.8e308, and this result decides whether such a line counts as used.
        if (!GetDoubleFromString(Value.m_Value, &Scale)) {
            TraceNotANumber(i_Line, Value.m_Value);
            return false;
        }
        TraceSetting(i_Line, GetStringFromStringString("scale = ", GetStringFromDouble(Scale)));
    } else if (CaseInsensitiveMatch(i_rKey, "position", false)) {
        // The position needs two fields, 12 and -34 in the settings. Reading the second here also
        // keeps it from being reported as ignored.
        CQuotedString SecondValue;
        io_rFields >> SecondValue;
        long X = 0;
        long Y = 0;
        // Both numbers must convert before anything is traced as a position; if either fails, the
        // two texts are reported together.
        if (!GetLongFromString(Value.m_Value, &X) || !GetLongFromString(SecondValue.m_Value, &Y)) {
            TraceNotANumber(i_Line, Value.m_Value + " " + SecondValue.m_Value);
            return false;
        }
        TraceSetting(i_Line, GetStringFromStringStringLongLong("position", " = ", X, Y));
    } else if (CaseInsensitiveMatch(i_rKey, "label", false)) {
        TraceSetting(i_Line, GetStringFromStringString("label = ", GetUppercase(Value.m_Value)));
    } else if (CaseInsensitiveMatch(i_rKey, "retries", false)) {
        long Retries = 0;
        if (!GetLongFromString(Value.m_Value, &Retries)) {
            TraceNotANumber(i_Line, Value.m_Value);
            return false;
        }
        TraceSetting(i_Line, GetStringFromStringStringLong("retries", " = ", Retries));
    } else {
        TraceProblem(GetStringFromStringStringStringLong("unknown setting ", i_rKey, " on line ",
                                                         i_Line));
        return false;
    }

    // Only accepted settings get this far. For "interval 10 ms" the value is 10, and the remaining
    // ms is traced as ignored while the setting still counts as used.
    if (EatWhitespace(io_rFields)) {
        _tstring Rest;
        std::getline(io_rFields, Rest);
        TraceSetting(i_Line, GetStringFromStringString("ignored: ", Rest));
    }
    return true;
}

} // namespace

int main()
{
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("text kit consumer: reading settings (100% through libNativeIoPipe)\n");

    std::istringstream Lines(kSettings);
    _tstring Line;
    long LineNumber = 0;
    long NumUsed = 0;
    while (std::getline(Lines, Line)) {
        ++LineNumber;
        // Trimming comes before the test, so a line of nothing but spaces is empty by then and is
        // skipped.
        TrimWhitespace(Line, TRIM_FRONT_AND_BACK);
        if (Line.empty() || CaseInsensitiveMatch(Line, _tstring("#"), true)) {
            continue;
        }
        // Each line gets a stream of its own, so a missing value cannot take the key of the next
        // line.
        std::istringstream Fields(Line);
        // The key is read as a quoted string too, so "scale" in quotes reaches the same branch as
        // the bare word.
        CQuotedString Key;
        Fields >> Key;
        if (ReadSetting(LineNumber, Key.m_Value, Fields)) {
            ++NumUsed;
        }
    }

    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(GetStringFromStringLong("settings used: ", NumUsed) + "\n");
    VEXMOOR_DEBUG_WRITE_RAW_OUTPUT("lines read: " + GetStringFromLong(LineNumber) + "\n");
    // Rejected settings do not change the exit code; they show only in the trace and in the gap
    // between the two counts.
    return 0;
}
