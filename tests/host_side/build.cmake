# cmake -D SOURCE=dir -D BINARY=dir -D GENERATOR=name -D BUILD_TYPE=type
#       -D WERROR=ON|OFF -P build.cmake
#
# Configures and builds the end-to-end suites for this machine in BINARY.
# Several cross builds share one BINARY and may get here at once (the test
# command builds two variants at a time): a lock beside it lets one in at a
# time, and the others find the suites built and up to date.
cmake_minimum_required(VERSION 3.25)
file(LOCK ${BINARY}.lock GUARD PROCESS TIMEOUT 3600 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
    message(FATAL_ERROR "cannot lock ${BINARY}.lock: ${locked}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
                        -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCALC16_WERROR=${WERROR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the end-to-end suites in ${BINARY} failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the end-to-end suites in ${BINARY} failed")
endif()
