# Checks that the shipped sample job holds the artwork that make-sample makes
# today: `tivane_host tree` of the two must print the same lines but for the
# first, which names the file.
#
#   cmake -DHOST=<tivane_host> -DSAMPLE=<tools/samples/sample.job>
#         -DWORK_DIR=<scratch folder> -P check_host_sample_job.cmake
foreach(variable HOST SAMPLE WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_sample_job: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(made "${WORK_DIR}/sample.job")
execute_process(COMMAND "${HOST}" make-sample "${made}" --paths 60 --separations 12 --paint mixed
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tivane_host make-sample failed (${result}): ${errors}")
endif()

function(tree_of file out)
  execute_process(COMMAND "${HOST}" tree "${file}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tivane_host tree ${file} failed (${result}): ${errors}")
  endif()
  string(FIND "${text}" "\n" firstEnd)
  if(firstEnd LESS 0)
    message(FATAL_ERROR "tivane_host tree ${file} printed one line only")
  endif()
  string(SUBSTRING "${text}" ${firstEnd} -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

tree_of("${SAMPLE}" shipped)
tree_of("${made}" today)
if(NOT shipped STREQUAL today)
  file(WRITE "${WORK_DIR}/shipped.txt" "${shipped}")
  file(WRITE "${WORK_DIR}/today.txt" "${today}")
  message(FATAL_ERROR "the shipped sample job's tree differs from make-sample's: "
                      "compare ${WORK_DIR}/shipped.txt and ${WORK_DIR}/today.txt")
endif()
string(LENGTH "${today}" length)
message("the trees agree (${length} characters)")
