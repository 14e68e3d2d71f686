# Checks that the library exports exactly the text kit's functions, with their
# C++ signatures, as defined code: none missing, none changed, none extra.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libNativeIoPipe.so> -P CheckExports.cmake

set(String "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
set(IStream "std::istream&")

set(Expected
  "NVexmoorStringUtil::GetLongFromString(${String} const&, long*)"
  "NVexmoorStringUtil::GetStringFromLong[abi:cxx11](long)"
  "NVexmoorStringUtil::GetHexFromLong[abi:cxx11](long, int)"
  "NVexmoorStringUtil::GetLongFromHex(${String} const&, long*)"
  "NVexmoorStringUtil::GetDoubleFromString(${String} const&, double*)"
  "NVexmoorStringUtil::GetStringFromDouble[abi:cxx11](double const&)"
  "NVexmoorStringUtil::operator>>(${IStream}, NVexmoorStringUtil::CQuotedString&)"
  "NVexmoorStringUtil::EatWhitespace(${IStream})"
  "NVexmoorStringUtil::TrimWhitespace(${String}&, NVexmoorStringUtil::ETrimType)"
  "NVexmoorStringUtil::CaseInsensitiveMatch(${String} const&, ${String} const&, bool)"
  "NVexmoorStringUtil::CaseInsensitiveMatch(${String} const&, char const*, bool)"
  "NVexmoorStringUtil::GetUppercase(${String} const&)"
  "NVexmoorStringUtil::GetLowercase(${String} const&)"
  "VEXMOOR_DEBUG_WRITE_FILE_LINE_OUTPUT(char const*, long, ${String} const&)"
  "VEXMOOR_DEBUG_WRITE_RAW_OUTPUT(${String} const&)"
  "VEXMOOR_DEBUG_BREAK()"
  "GetStringFromStringString(${String} const&, ${String} const&)"
  "GetStringFromStringStringString(${String} const&, ${String} const&, ${String} const&)"
  "GetStringFromStringStringStringLong(${String} const&, ${String} const&, ${String} const&, long)"
  "GetStringFromStringStringLongLong(${String} const&, ${String} const&, long, long)"
  "GetStringFromStringStringLong(${String} const&, ${String} const&, long)"
  "GetStringFromStringLongStringString(${String} const&, long, ${String} const&, ${String} const&)"
  "GetStringFromStringLong(${String} const&, long)")

execute_process(
  COMMAND "${NM}" -D --defined-only --demangle "${LIBRARY}"
  OUTPUT_VARIABLE Listing
  RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${Status}")
endif()

# Each line is "<address> <type> <name>"; the text kit's names are those in its
# namespace, the trace functions and the message builders.
string(REPLACE ";" "\\;" Listing "${Listing}")
string(REPLACE "\n" ";" Lines "${Listing}")
set(Exported)
foreach(Line IN LISTS Lines)
  if(Line MATCHES "^[0-9a-f]+ (.) ((NVexmoorStringUtil::|VEXMOOR_DEBUG_|GetStringFromString).*)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "T")
      message(SEND_ERROR "not exported as code (type ${CMAKE_MATCH_1}): ${CMAKE_MATCH_2}")
    endif()
    list(APPEND Exported "${CMAKE_MATCH_2}")
  endif()
endforeach()

set(Missing ${Expected})
list(REMOVE_ITEM Missing ${Exported})
set(Extra ${Exported})
list(REMOVE_ITEM Extra ${Expected})
foreach(Name IN LISTS Missing)
  message(SEND_ERROR "not exported: ${Name}")
endforeach()
foreach(Name IN LISTS Extra)
  message(SEND_ERROR "exported but not part of the text kit: ${Name}")
endforeach()
if(Missing OR Extra)
  message(FATAL_ERROR "the text kit's exports differ from its interface")
endif()
list(LENGTH Exported Count)
message(STATUS "all ${Count} text kit functions exported")
