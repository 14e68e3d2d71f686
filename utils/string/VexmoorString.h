// The text types of the library: one byte per character.
#pragma once

#include <sstream>
#include <string>

typedef char TCHAR;
typedef std::basic_string<TCHAR> _tstring;
typedef std::basic_istringstream<TCHAR> _tistringstream;
typedef std::basic_ostringstream<TCHAR> _tostringstream;
