# A map whose picture file went missing keeps its stored preview: a job
# with mapped pictures is saved twice over after its picture is deleted,
# and block 4 (the objects with the maps' previews) keeps its size through
# both saves.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_missing_map.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_missing_map: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

# The length of block 4 of a job file, in `length`.
function(block4_length file)
  run_host("block  4 at" outline "${file}")
  if(NOT hostOutput MATCHES "block  4 at +[0-9]+, ([0-9]+) bytes")
    message(FATAL_ERROR "${file}: no block 4")
  endif()
  set(length ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run_host("" make-sample "${WORK_DIR}/m.job" --paths 8 --mapped 4)
block4_length("${WORK_DIR}/m.job")
set(made ${length})
file(REMOVE "${WORK_DIR}/m-mapped.tif")
run_host("result 0" open-save "${WORK_DIR}/m.job" "${WORK_DIR}/first.job")
block4_length("${WORK_DIR}/first.job")
set(first ${length})
run_host("result 0" open-save "${WORK_DIR}/first.job" "${WORK_DIR}/second.job")
block4_length("${WORK_DIR}/second.job")
if(NOT first EQUAL made OR NOT length EQUAL made)
  message(FATAL_ERROR "block 4 went from ${made} to ${first} and ${length} bytes: a preview was lost")
endif()
