# Runs the host with ARGS (a list) and checks its exit code (CODE), the first
# line of its output and error streams together (FIRST, a regular
# expression) and, when LINES is given, how many lines it printed.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${HOST} ${ARGS} RESULT_VARIABLE code OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(all "${out}${err}")
string(REGEX REPLACE "\n.*" "" first "${all}")
string(REGEX MATCHALL "\n" newlines "${all}")
list(LENGTH newlines lines)
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "tivane_host ${ARGS}: exit ${code}, not ${CODE}\n${all}")
endif()
if(NOT first MATCHES "${FIRST}")
  message(FATAL_ERROR "tivane_host ${ARGS}: first line '${first}' does not match '${FIRST}'")
endif()
if(DEFINED LINES AND NOT lines EQUAL LINES)
  message(FATAL_ERROR "tivane_host ${ARGS}: ${lines} lines, not ${LINES}\n${all}")
endif()
if(DEFINED STDOUT_EMPTY AND NOT out STREQUAL "")
  message(FATAL_ERROR "tivane_host ${ARGS}: printed on the output stream:\n${out}")
endif()
