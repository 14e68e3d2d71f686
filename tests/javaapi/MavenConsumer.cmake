# Builds a project of an application's own against build/maven/ with Maven, as
# a user would, then runs it with the jar Maven resolved; checks what the jars
# hold and what the application prints.
# Usage: cmake -DMVN=<mvn> -DJAVA=<java> -DJAR_TOOL=<jar> -DSOURCE=<maven-consumer/>
#              -DWORK=<scratch folder> -DREPOSITORY=<build/maven> -DDEBIAN_REPOSITORY=<dir>
#              -DGROUP=<id> -DARTIFACT=<id> -DVERSION=<version> -DRESOURCES_PLUGIN=<version>
#              -DCOMPILER_PLUGIN=<version> -P MavenConsumer.cmake

file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/src" DESTINATION "${WORK}")
set(MAVEN_GROUP_ID ${GROUP})
set(MAVEN_ARTIFACT_ID ${ARTIFACT})
set(PROJECT_VERSION ${VERSION})
set(REPOSITORY_URL "file://${REPOSITORY}")
set(DEBIAN_MAVEN_REPOSITORY ${DEBIAN_REPOSITORY})
set(RESOURCES_PLUGIN_VERSION ${RESOURCES_PLUGIN})
set(COMPILER_PLUGIN_VERSION ${COMPILER_PLUGIN})
configure_file("${SOURCE}/pom.xml.in" "${WORK}/pom.xml" @ONLY)
configure_file("${SOURCE}/settings.xml.in" "${WORK}/settings.xml" @ONLY)

# A local repository of its own, so that everything comes from the repositories.
execute_process(
  COMMAND "${MVN}" --batch-mode --quiet --settings settings.xml -Dmaven.repo.local=${WORK}/local compile
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "mvn compile failed (${status}):\n${output}")
endif()

set(resolved "${WORK}/local/com/vexmoor/${ARTIFACT}/${VERSION}/${ARTIFACT}-${VERSION}")
foreach(suffix IN ITEMS .jar .pom -sources.jar -javadoc.jar)
  if(NOT EXISTS "${resolved}${suffix}")
    message(FATAL_ERROR "Maven did not resolve ${ARTIFACT}-${VERSION}${suffix}")
  endif()
endforeach()

# What each jar holds.
function(check_entries jar)
  execute_process(COMMAND "${JAR_TOOL}" --list --file "${jar}" OUTPUT_VARIABLE entries RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list ${jar}")
  endif()
  foreach(entry IN LISTS ARGN)
    string(FIND "${entries}" "${entry}\n" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${jar} lacks ${entry}")
    endif()
  endforeach()
endfunction()
check_entries("${resolved}.jar" com/vexmoor/nativeiopipe/NativeIoPipes.class io/NativeIoPipe.class
              META-INF/MANIFEST.MF)
check_entries("${resolved}-sources.jar" com/vexmoor/nativeiopipe/NativeIoPipes.java io/NativeIoPipe.java)
check_entries("${resolved}-javadoc.jar" com/vexmoor/nativeiopipe/NativeIoPipes.html
              com/vexmoor/nativeiopipe/PipeException.Reason.html index.html)
execute_process(COMMAND "${JAR_TOOL}" --list --file "${resolved}.jar" OUTPUT_VARIABLE entries)
if(NOT entries MATCHES "natives/[a-z0-9-]+/lib")
  message(FATAL_ERROR "the jar carries no library:\n${entries}")
endif()

# The application with nothing but its own classes and the resolved jar: the
# library comes out of the jar.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env XDG_CACHE_HOME=${WORK}/cache
          "${JAVA}" -Xcheck:jni -cp "${resolved}.jar:${WORK}/target/classes" consumer.App
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "^version ${VERSION}\n(.*\n)?listed\n$")
  message(FATAL_ERROR "the application failed (${status}):\n${output}${errors}")
endif()
message(STATUS "${output}${errors}")
