# Bleed of a sheet of copies that a repeat with bleed made touch: a sample
# job repeated 3 x 4 with 3 mm gaps and 2 mm of bleed (each copy's clip
# grown to the middle of the gaps), then bled by 2 mm. The outer copies grow
# by 2 mm on their sheet-edge sides only and stay four-sided rectangles; the
# inner copies are unchanged; nothing overlaps, so no conflict.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_bleed_copies.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_bleed_copies: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run_host("result 0" make-sample "${WORK_DIR}/CA.job" --paths 16 --separations 8
         --paint knockout)
run_host("12 copies" repeat "${WORK_DIR}/CA.job" "${WORK_DIR}/B0.job" --rows 3 --columns 4
         --gap 3,3 --bleed 2)
# Copy: its size before -> after (mm), by hand: a 254 mm cell with 1.5 mm
# to the middle of each gap and 2 mm at the sheet's edge, then 2 mm more on
# each side at the sheet's edge.
set(corner "257.50 x 257.50 -> 259.50 x 259.50")
set(topBottom "257.00 x 257.50 -> 257.00 x 259.50")
set(leftRight "257.50 x 257.00 -> 259.50 x 257.00")
set(inner "257.00 x 257.00 -> 257.00 x 257.00")
set(expected
  "picture 1: ${corner} mm" "picture 2: ${topBottom} mm" "picture 3: ${topBottom} mm"
  "picture 4: ${corner} mm" "picture 5: ${leftRight} mm" "picture 6: ${inner} mm"
  "picture 7: ${inner} mm" "picture 8: ${leftRight} mm" "picture 9: ${corner} mm"
  "picture 10: ${topBottom} mm" "picture 11: ${topBottom} mm" "picture 12: ${corner} mm"
  "conflicts: no")
run_host("${expected}" bleed "${WORK_DIR}/B0.job" "${WORK_DIR}/B1.job" --distance 2)
run_host("12 used picture file" tree "${WORK_DIR}/B1.job")
string(REGEX MATCHALL "path, paint [0-9]+, [0-9]+ segments[^\n]*paint kind placed" paths
       "${hostOutput}")
list(LENGTH paths count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "B1.job has ${count} placed paths, not 12 (one each)")
endif()
foreach(path IN LISTS paths)
  if(NOT path MATCHES ", 4 segments \\(0 curves\\)")
    message(FATAL_ERROR "a copy is not a rectangle: ${path}")
  endif()
endforeach()
