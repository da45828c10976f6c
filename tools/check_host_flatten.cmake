# Writes the transparent sample job, moves a copy by 15 mm, pastes it over
# the linear sample job and flattens the result with `flatten`: the saved
# job has the layer "LAYER FLATTENED", the rasterised regions' pictures lie
# beside it and no object of it carries transparency any more.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_flatten.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_flatten: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/out")
run_host("" make-sample "${WORK_DIR}/transparent.job" --paths 6 --paint transparent)
run_host("" make-sample "${WORK_DIR}/linear.job" --paths 6 --paint linear)
run_host("" transform "${WORK_DIR}/transparent.job" "${WORK_DIR}/moved.job" --move 15000,15000)
run_host("" paste "${WORK_DIR}/moved.job" "${WORK_DIR}/linear.job" "${WORK_DIR}/both.job")
run_host("transparency: [1-9][0-9]* objects selected" select "${WORK_DIR}/both.job" transparency)
run_host("regions [1-9][0-9]*\n.*rasterised [1-9][0-9]*\n.*picture file [^\n]*/out/both_1\\.tif"
         flatten "${WORK_DIR}/both.job" "${WORK_DIR}/out/flat.job")
run_host("layer \"LAYER FLATTENED\", [1-9][0-9]* members" tree "${WORK_DIR}/out/flat.job")
run_host("transparency: 0 objects selected" select "${WORK_DIR}/out/flat.job" transparency)
# A job without transparency is saved as it was.
run_host("flatten: nothing to flatten" flatten "${WORK_DIR}/linear.job" "${WORK_DIR}/out/same.job")
