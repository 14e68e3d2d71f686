// The debug trace, written to standard output, and the builders that put its
// messages together. All exported by the library.
#pragma once

#include "utils/general/VexmoorExport.h"
#include "utils/string/VexmoorString.h"

// Writes "<file>(<line>): <message>" and a line feed, as six pieces, each
// flushed.
VEXMOOR_EXPORT void VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(const char* i_pFile, long i_Line,
                                                         const _tstring& i_OutputString);

// Writes the text verbatim in pieces of at most 511 characters, then flushes.
// A zero character ends the piece it lies in.
VEXMOOR_EXPORT void VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(const _tstring& i_OutputString);

// The break hook: a place for a debugger breakpoint, doing nothing itself.
VEXMOOR_EXPORT void VEXMOOR_DEBUG_BREAK();

// Message builders: the arguments in order, numbers in decimal, no separators.
VEXMOOR_EXPORT _tstring GetStringFromStringString(const _tstring& i_rString1,
                                                  const _tstring& i_rString2);
VEXMOOR_EXPORT _tstring GetStringFromStringStringString(const _tstring& i_rString1,
                                                        const _tstring& i_rString2,
                                                        const _tstring& i_rString3);
VEXMOOR_EXPORT _tstring GetStringFromStringStringStringLong(const _tstring& i_rString1,
                                                            const _tstring& i_rString2,
                                                            const _tstring& i_rString3,
                                                            long i_Long4);
VEXMOOR_EXPORT _tstring GetStringFromStringStringLongLong(const _tstring& i_rString1,
                                                          const _tstring& i_rString2,
                                                          long i_Long3, long i_Long4);
VEXMOOR_EXPORT _tstring GetStringFromStringStringLong(const _tstring& i_rString1,
                                                      const _tstring& i_rString2, long i_Long3);
VEXMOOR_EXPORT _tstring GetStringFromStringLongStringString(const _tstring& i_rString1,
                                                            long i_Long2,
                                                            const _tstring& i_rString3,
                                                            const _tstring& i_rString4);
VEXMOOR_EXPORT _tstring GetStringFromStringLong(const _tstring& i_rString1, long i_Long2);
