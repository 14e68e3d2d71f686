# Read by CTest (see add_kernel_tests in CMakeLists.txt): one test per test
# suite of `binary`, run in the kernel guest.
if(NOT EXISTS "${binary}")
  add_test("${prefix}NOT_BUILT" "${binary}")
  return()
endif()
execute_process(COMMAND "${binary}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  add_test("${prefix}NOT_LISTED" "${binary}" --gtest_list_tests)
  return()
endif()

set(filter_out)
if(excluded)
  set(filter_out "-${excluded}")
endif()

set(share_options)
foreach(share IN LISTS shares)
  list(APPEND share_options --share "${share}")
endforeach()

string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suites start in column 0 and end with "." (a typed suite adds a comment).
  if(NOT line MATCHES "^([^ #]+)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  set(name "${prefix}${suite}")
  string(REPLACE "/" "_" run_name "${name}")
  add_test("${name}" bash "${runner}"
    --boot-files "${boot_files}" --run "${runs}/${run_name}" ${share_options}
    --env ASAN_OPTIONS --env UBSAN_OPTIONS --env LSAN_OPTIONS
    -- "${binary}" "--gtest_filter=${suite}.*${filter_out}")
  # The runner's limits are 300 s to boot and 900 s for the suite.
  set_tests_properties("${name}" PROPERTIES
    LABELS kernel SKIP_RETURN_CODE 77 PROCESSORS 2 TIMEOUT 1300)
endforeach()
