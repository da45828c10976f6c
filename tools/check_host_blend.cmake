# Writes a sample job of mixed paints (`make-sample --paths 5 --paint mixed`:
# path 2 is 24 % yellow under Multiply at 50 % opacity, path 3 a linear
# vignette), finds the two paints in the `paints` report and combines them
# with `blend`: the transparent paint alone is a flat of 12 % yellow; over the
# vignette Multiply cannot be combined analytically, so the square is
# rasterised into a picture in the folder given.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_blend.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_blend: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/pictures")
set(job "${WORK_DIR}/mixed.job")
run_host("" make-sample "${job}" --paths 5 --paint mixed)
run_host("opacity 12800, blend 1" paints "${job}")
string(REGEX MATCH "paint ([0-9]+): flat, [^\n]*opacity 12800, blend 1," found "${hostOutput}")
set(transparent "${CMAKE_MATCH_1}")
string(REGEX MATCH "paint ([0-9]+): linear," found "${hostOutput}")
set(linear "${CMAKE_MATCH_1}")
if(transparent STREQUAL "" OR linear STREQUAL "")
  message(FATAL_ERROR "check_host_blend: no transparent flat or linear paint in the report")
endif()

run_host("result: flat;\n  Yellow 12\\.00 %\n;\n  Cyan 0\\.00 %\n" blend "${job}" "${WORK_DIR}/pictures"
         ${transparent})
run_host("result: mapped[^\n]*\n  picture [^\n]*/pictures/blend[^\n]*\\.tif\n" blend "${job}"
         "${WORK_DIR}/pictures" ${linear} ${transparent})
