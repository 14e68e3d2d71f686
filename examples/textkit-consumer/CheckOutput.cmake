# Runs a program and requires its standard output to equal a file exactly.
# Usage: cmake -DPROGRAM=<program> -DEXPECTED=<file> -P CheckOutput.cmake
execute_process(
  COMMAND "${PROGRAM}"
  OUTPUT_VARIABLE Output
  RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed: ${Status}")
endif()
file(READ "${EXPECTED}" Expected)
if(NOT Output STREQUAL Expected)
  message(FATAL_ERROR "output differs.\n--- expected\n${Expected}--- received\n${Output}---")
endif()
