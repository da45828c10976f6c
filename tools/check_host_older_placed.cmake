# Saving for an older version a job that holds a placed job file of the
# current version: versions 17 and 18 show the information "PLACED TIVANE
# 8.0 FILES" and still write the file; version 20, and an older save of a
# job without such a placed file, show nothing.
#
#   cmake -DHOST=<tivane_host> -DSAMPLE=<sample job> -DWORK_DIR=<scratch folder>
#         -P check_host_older_placed.cmake
foreach(variable HOST SAMPLE WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_older_placed: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run_host("version 20" make-sample "${WORK_DIR}/inner.job")
file(COPY_FILE "${SAMPLE}" "${WORK_DIR}/outer.job")
run_host("as picture [0-9]+" place "${WORK_DIR}/outer.job" "${WORK_DIR}/inner.job")
set(message "message \\[2/1\\] PLACED TIVANE 8\\.0 FILES")
# job | version | whether the message shows
foreach(case "outer|18|yes" "outer|17|yes" "outer|20|no" "inner|18|no")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 job)
  list(GET fields 1 version)
  list(GET fields 2 shows)
  set(out "${WORK_DIR}/${job}-${version}.job")
  run_host("result 0" open-save "${WORK_DIR}/${job}.job" "${out}" --version ${version})
  if(NOT EXISTS "${out}")
    message(FATAL_ERROR "${job}.job saved for version ${version} wrote nothing")
  endif()
  string(REGEX MATCHALL "${message}" shown "${hostOutput}")
  list(LENGTH shown count)
  if(shows STREQUAL "yes" AND NOT count EQUAL 1)
    message(FATAL_ERROR "${job}.job saved for version ${version}: the message shows ${count} times, not once")
  elseif(shows STREQUAL "no" AND NOT count EQUAL 0)
    message(FATAL_ERROR "${job}.job saved for version ${version} shows the message")
  endif()
endforeach()
