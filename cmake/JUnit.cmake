# JUnit 5 tests in a real virtual machine, run by the console launcher under CTest.
find_jar(JUNIT_CONSOLE_JAR NAMES junit-platform-console-standalone
         PATHS /usr/share/java REQUIRED)
find_jar(JUNIT_API_JAR NAMES junit-jupiter-api PATHS /usr/share/java REQUIRED)
find_jar(JUNIT_PARAMS_JAR NAMES junit-jupiter-params PATHS /usr/share/java REQUIRED)
find_jar(APIGUARDIAN_JAR NAMES apiguardian-api PATHS /usr/share/java)
find_jar(OPENTEST4J_JAR NAMES opentest4j PATHS /usr/share/java)

# What test sources compile against: the Jupiter API and parameterised tests,
# and the annotation and assertion jars they refer to where the machine has them.
set(JUNIT_COMPILE_JARS ${JUNIT_API_JAR} ${JUNIT_PARAMS_JAR})
foreach(optional_jar IN ITEMS APIGUARDIAN_JAR OPENTEST4J_JAR)
  if(${optional_jar})
    list(APPEND JUNIT_COMPILE_JARS ${${optional_jar}})
  endif()
endforeach()

# Under the sanitizers the virtual machine, which is not instrumented, needs the
# AddressSanitizer runtime preloaded. The JVM handles SIGSEGV itself (implicit
# null checks, safepoints) and keeps memory until exit by design, so the
# sanitizer leaves those signals alone and reports no leaks there.
if(NATIVEIOPIPE_SANITIZE)
  # The C++ runtime comes with it, or the sanitizer cannot intercept exceptions.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                  OUTPUT_VARIABLE CXX_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(JUNIT_SANITIZER_ENVIRONMENT
      "LD_PRELOAD=${ASAN_RUNTIME}:${CXX_RUNTIME}"
      "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0:detect_stack_use_after_return=0:allocator_may_return_null=1"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()

# What fails a run in a virtual machine: any line that starts with a warning
# (every warning -Xcheck:jni prints does: "WARNING in native method: ...",
# "WARNING: JNI local refs: ...", "Warning: Calling other JNI functions ...",
# "Warning: SIGSEGV handler modified!"), a fatal JNI error, a sanitizer report.
set(JVM_TEST_FAILURE_PATTERN
    "(^|\n)(WARNING|Warning)[: ]|FATAL ERROR in native method|JNI warning|ERROR: AddressSanitizer|runtime error:")

# jvm_test_environment(<out-var> [<libraries to preload>...]): the environment
# of a test virtual machine: the sanitizer's (when built with it), with the
# libraries given preloaded after the sanitizer runtime.
function(jvm_test_environment out_var)
  set(environment ${JUNIT_SANITIZER_ENVIRONMENT})
  if(ARGN)
    list(JOIN ARGN ":" preload)
    if(environment MATCHES "LD_PRELOAD=")
      list(TRANSFORM environment REPLACE "^LD_PRELOAD=(.*)$" "LD_PRELOAD=\\1:${preload}")
    else()
      list(APPEND environment "LD_PRELOAD=${preload}")
    endif()
  endif()
  set(${out_var} "${environment}" PARENT_SCOPE)
endfunction()

# add_junit_tests(NAME <test> JAR <jar-target> CLASSPATH <jars...> LIBRARY_PATH <dirs...>
#                 [JVM_ARGS <args...>] [PRELOAD <libraries...>])
# Runs every test class of the jar with -Xcheck:jni; any JNI warning fails the
# test. PRELOAD libraries are preloaded into the virtual machine, after the
# sanitizer runtime when there is one.
function(add_junit_tests)
  cmake_parse_arguments(ARG "" "NAME;JAR" "CLASSPATH;LIBRARY_PATH;JVM_ARGS;PRELOAD" ${ARGN})
  get_target_property(test_jar ${ARG_JAR} JAR_FILE)
  set(class_path ${test_jar} ${ARG_CLASSPATH})
  list(JOIN class_path ":" class_path)
  list(JOIN ARG_LIBRARY_PATH ":" library_path)
  add_test(NAME ${ARG_NAME}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni ${ARG_JVM_ARGS}
            -Djava.library.path=${library_path}
            -jar ${JUNIT_CONSOLE_JAR}
            --class-path ${class_path}
            --scan-class-path ${test_jar}
            --fail-if-no-tests --disable-banner --details=summary)
  jvm_test_environment(environment ${ARG_PRELOAD})
  set_tests_properties(${ARG_NAME} PROPERTIES
    FAIL_REGULAR_EXPRESSION "${JVM_TEST_FAILURE_PATTERN}"
    ENVIRONMENT "${environment}")
endfunction()
