# JUnit 5 tests in a real virtual machine, run by the console launcher under CTest.
find_jar(JUNIT_CONSOLE_JAR NAMES junit-platform-console-standalone
         PATHS /usr/share/java REQUIRED)
find_jar(JUNIT_API_JAR NAMES junit-jupiter-api PATHS /usr/share/java REQUIRED)
find_jar(JUNIT_PARAMS_JAR NAMES junit-jupiter-params PATHS /usr/share/java REQUIRED)
find_jar(APIGUARDIAN_JAR NAMES apiguardian-api PATHS /usr/share/java)
find_jar(OPENTEST4J_JAR NAMES opentest4j PATHS /usr/share/java)

# add_junit_tests(NAME <test> JAR <jar-target> CLASSPATH <jars...> LIBRARY_PATH <dirs...>
#                 [JVM_ARGS <args...>])
# Runs every test class of the jar with -Xcheck:jni; any JNI warning fails the test.
function(add_junit_tests)
  cmake_parse_arguments(ARG "" "NAME;JAR" "CLASSPATH;LIBRARY_PATH;JVM_ARGS" ${ARGN})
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
  set_tests_properties(${ARG_NAME} PROPERTIES
    FAIL_REGULAR_EXPRESSION "WARNING in native method|FATAL ERROR in native method|JNI warning")
endfunction()
