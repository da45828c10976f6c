# Trim and bleed of repeated 20 x 10 mm labels, sizes worked out by hand:
# trims measured in each picture's own (turned-back) frame, trims that leave
# nothing of a picture refused with its name and nothing saved (also when
# only some pictures are left with nothing), and the trims and bleed of a
# nested station-number job taken with --nested, with or without --trim.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_trim_bleed.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_trim_bleed: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# 200 x 100 pixels at 254 pixels an inch: 20 x 10 mm; 200 x 200: 20 x 20 mm.
foreach(image "label|200x100" "square|200x200")
  string(REPLACE "|" ";" fields "${image}")
  list(GET fields 0 name)
  list(GET fields 1 size)
  execute_process(COMMAND convert -size ${size} xc:gray50 -depth 8 -type Grayscale -density 254
                          -units PixelsPerInch "${WORK_DIR}/${name}.tif"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ImageMagick could not write ${name}.tif")
  endif()
endforeach()

# Upright (20 x 10 on the sheet) and a quarter turn (10 x 20 on the sheet).
run_host("6 copies" repeat "${WORK_DIR}/label.tif" "${WORK_DIR}/upright.job" --rows 2 --columns 3
         --gap 2,3)
run_host("2 copies" repeat "${WORK_DIR}/label.tif" "${WORK_DIR}/turned.job" --rows 1 --columns 2
         --gap 2,3 --rotation 90)
# trims (top, left, right, bottom) | bleed | upright result | turned result, or
# "refused" with the dimension named.
set(cases
  "1,2,2,1|1|20.00 x 10.00 -> 18.00 x 10.00 mm|10.00 x 20.00 -> 10.00 x 18.00 mm"
  "1,2,2,1|0|20.00 x 10.00 -> 16.00 x 8.00 mm|10.00 x 20.00 -> 8.00 x 16.00 mm"
  "5,0,0,5|1|height|height"
  "0,12,12,0|1|width|width"
  "11,0,0,0|1|height|height"
  "0,20,0,0|1|width|width")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 trims)
  list(GET fields 1 bleed)
  foreach(job upright turned)
    if(job STREQUAL "upright")
      list(GET fields 2 expected)
    else()
      list(GET fields 3 expected)
    endif()
    set(out "${WORK_DIR}/${job}-${trims}-${bleed}.job")
    execute_process(COMMAND "${HOST}" bleed "${WORK_DIR}/${job}.job" "${out}" --distance ${bleed}
                            --trim ${trims}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected MATCHES "^(height|width)$")
      if(result EQUAL 0 OR EXISTS "${out}"
         OR NOT output MATCHES "picture 1: the trims [a-z]+ [0-9.]+ \\+ [a-z]+ [0-9.]+ mm leave nothing of its [0-9.]+ mm ${expected}"
         OR NOT output MATCHES "nothing is saved")
        message(FATAL_ERROR "${job}, trims ${trims}: not refused (${result}):\n${output}")
      endif()
    else()
      string(REGEX MATCHALL "-> [0-9.]+ x [0-9.]+ mm" sizes "${output}")
      list(REMOVE_DUPLICATES sizes)
      string(REGEX MATCH "-> .*" wanted "${expected}")
      if(NOT result EQUAL 0 OR NOT output MATCHES "${expected}" OR NOT sizes STREQUAL wanted)
        message(FATAL_ERROR "${job}, trims ${trims}, bleed ${bleed} (${result}):\n${output}")
      endif()
    endif()
  endforeach()
endforeach()

# A sheet of a 10 mm and a 20 mm high picture: trims of 6 + 6 mm leave
# nothing of the first alone, which is named; nothing is saved.
run_host("2 placed, 0 missing" layout new "${WORK_DIR}/mixed.job" --generate 1,2
         --files "${WORK_DIR}/label.tif,${WORK_DIR}/square.tif" --cell 30,30)
execute_process(COMMAND "${HOST}" bleed "${WORK_DIR}/mixed.job" "${WORK_DIR}/mixed-out.job"
                        --distance 1 --trim 6,0,0,6
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR EXISTS "${WORK_DIR}/mixed-out.job"
   OR NOT output MATCHES "picture 1: the trims top 6.00 \\+ bottom 6.00 mm leave nothing of its 10.00 mm height"
   OR output MATCHES "picture 2:")
  message(FATAL_ERROR "trims that leave nothing of one picture (${result}):\n${output}")
endif()

# A station-number job with trims 1, 2, 3, 4 (top, left, right, bottom)
# and bleed 3, repeated 2 x 2: --nested takes both from the nested file
# (block 25), with or without --trim: 20 - 2 - 3 + 6 by 10 - 1 - 4 + 6.
run_host("" repeat "${WORK_DIR}/label.tif" "${WORK_DIR}/one.job" --rows 1 --columns 1)
run_host("station number: bleed 3000, trim 1000 2000 3000 4000" text "${WORK_DIR}/one.job"
         "${WORK_DIR}/station.job" "07" --station-number --trim 1,2,3,4 --bleed 3)
run_host("4 copies" repeat "${WORK_DIR}/station.job" "${WORK_DIR}/nested.job" --rows 2
         --columns 2 --gap 8,8)
run_host("nested: [^\n]* bleed 3000, trim 1000 2000 3000 4000" tree "${WORK_DIR}/nested.job")
foreach(trim "" "--trim;0,0,0,0" "--trim;9,9,9,9")
  run_host("" bleed "${WORK_DIR}/nested.job" "${WORK_DIR}/nested-out.job" --distance 1 --nested
           ${trim})
  string(REGEX MATCHALL "picture [0-9]+: 20.00 x 10.00 -> 21.00 x 11.00 mm" bled "${hostOutput}")
  list(LENGTH bled count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "bleed --nested ${trim}: not every picture 21 x 11 mm:\n${hostOutput}")
  endif()
endforeach()
