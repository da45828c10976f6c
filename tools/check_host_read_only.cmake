# Runs `tivane_host COMMAND FILE` on a copy of INPUT in a folder of its own
# and fails when the command changed the copy or the folder, or when its
# exit status is not the one expected.
#
#   cmake -DHOST=<tivane_host> -DCOMMAND=<command> -DINPUT=<file>
#         -DWORK_DIR=<scratch folder> -DEXPECT=<success|failure>
#         [-DEXPECT_OUTPUT=<regex>] -P check_host_read_only.cmake
#
# INPUT=DEMO stands for a job file that `tivane_host demo` writes first.
foreach(variable HOST COMMAND INPUT WORK_DIR EXPECT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_read_only: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}" "${WORK_DIR}-source")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(INPUT STREQUAL "DEMO")
  set(INPUT "${WORK_DIR}-source/demo.job")
  file(MAKE_DIRECTORY "${WORK_DIR}-source")
  execute_process(COMMAND "${HOST}" demo "${INPUT}" RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tivane_host demo could not write ${INPUT}")
  endif()
endif()
get_filename_component(name "${INPUT}" NAME)
set(copy "${WORK_DIR}/${name}")
file(COPY_FILE "${INPUT}" "${copy}")
file(SHA256 "${copy}" hashBefore)
file(GLOB listingBefore "${WORK_DIR}/*")

execute_process(COMMAND "${HOST}" ${COMMAND} "${copy}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")

file(SHA256 "${copy}" hashAfter)
file(GLOB listingAfter "${WORK_DIR}/*")
if(NOT hashBefore STREQUAL hashAfter)
  message(FATAL_ERROR "tivane_host ${COMMAND} changed the file it was given")
endif()
if(NOT listingBefore STREQUAL listingAfter)
  message(FATAL_ERROR "tivane_host ${COMMAND} left files behind: ${listingAfter}")
endif()
if(EXPECT STREQUAL "success" AND NOT result EQUAL 0)
  message(FATAL_ERROR "tivane_host ${COMMAND} failed with ${result}")
endif()
if(EXPECT STREQUAL "failure" AND result EQUAL 0)
  message(FATAL_ERROR "tivane_host ${COMMAND} succeeded; a failure was expected")
endif()
if(DEFINED EXPECT_OUTPUT AND NOT "${output}${errors}" MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "the output does not match '${EXPECT_OUTPUT}'")
endif()
file(REMOVE_RECURSE "${WORK_DIR}" "${WORK_DIR}-source")
