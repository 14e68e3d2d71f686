# Configures and builds the product alone in a scratch tree, as a machine
# without GoogleTest, Google Benchmark or JUnit would, and checks that the
# product and its jar are there and nothing of the tests or the simulation is.
# Usage: cmake -DSOURCE_DIR=<repository> -DBINARY_DIR=<scratch tree> -P BuildProductOnly.cmake

cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${BINARY_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -DNATIVEIOPIPE_PRODUCT_ONLY=ON
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the product alone does not configure:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j 4
                RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the product alone does not build:\n${output}")
endif()
foreach(made lib/libNativeIoPipe.so lib/NativeIoPipe.jar)
  if(NOT EXISTS ${BINARY_DIR}/${made})
    message(FATAL_ERROR "the build of the product alone made no ${made}")
  endif()
endforeach()
foreach(left_out lib/simulated/libSimPlatform.so lib/null/libNativeIoPipe.so)
  if(EXISTS ${BINARY_DIR}/${left_out})
    message(FATAL_ERROR "the build of the product alone made ${left_out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BINARY_DIR})
