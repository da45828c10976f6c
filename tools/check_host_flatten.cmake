# Writes the transparent sample job, moves a copy by 15 mm, pastes it over
# the linear sample job and flattens the result with `flatten`: the saved
# job has the layer "LAYER FLATTENED", the rasterised regions' pictures lie
# beside it, no object of it carries transparency any more, and `render` of
# the flattened job agrees with `render` of the original within 4 levels in
# the means of 8 x 8 pixel blocks of every separation.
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

# Both renders at 36 ppi, one TIFF per separation; 8 x 8 block means
# (ImageMagick's -scale averages whole blocks) differ by at most 4 levels.
run_host("" render "${WORK_DIR}/both.job" "${WORK_DIR}/render-before" --resolution 36
         --no-preview)
run_host("" render "${WORK_DIR}/out/flat.job" "${WORK_DIR}/render-after" --resolution 36
         --no-preview)
file(GLOB planes RELATIVE "${WORK_DIR}/render-before" "${WORK_DIR}/render-before/*.tif")
list(LENGTH planes count)
if(count LESS 4)
  message(FATAL_ERROR "render wrote ${count} separations of both.job")
endif()
foreach(plane IN LISTS planes)
  execute_process(COMMAND convert "${WORK_DIR}/render-before/${plane}"
                          "${WORK_DIR}/render-after/${plane}" -scale 12.5% -compose difference
                          -composite -format "%[fx:round(maxima*255)]" info:
                  OUTPUT_VARIABLE worst RESULT_VARIABLE result ERROR_VARIABLE error)
  string(STRIP "${worst}" worst)
  if(NOT result EQUAL 0 OR NOT worst MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cannot compare the renders of ${plane}: ${error}")
  endif()
  if(worst GREATER 4)
    message(FATAL_ERROR "${plane}: the flattened job's 8 x 8 block means differ by ${worst}")
  endif()
endforeach()
# A job without transparency is saved as it was.
run_host("flatten: nothing to flatten" flatten "${WORK_DIR}/linear.job" "${WORK_DIR}/out/same.job")
