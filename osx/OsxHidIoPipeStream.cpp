// COsxHidIoPipe continuous read: not yet.
#include "osx/OsxHidIoPipe.h"

bool COsxHidIoPipe::StartContinuousRead()
{
    return false;
}

bool COsxHidIoPipe::StopContinuousRead()
{
    return false;
}

bool COsxHidIoPipe::ContinuousRead(BYTE*)
{
    return false;
}
