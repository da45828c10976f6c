# `repeat` of each placeable kind: every FILE of FILES (TIFF, PSD, JPEG,
# EPS, PDF, job file) is sized through its own kind and repeated ROWS x
# COLUMNS without a step; the copies are rows times columns placed
# pictures, the steps are the cell, the extent is the cells laid side by
# side, and the job opens again. Then the refusals: an angle other than a
# quarter turn, a negative step or gap, a file no kind places. Last, the
# station numbers of a repeat (a job without texts) read "P 1" ... in
# reading order.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -DFILES=<file;...>
#         -DTIFF=<a raster file> -DOTHER=<a file of no picture kind> -P check_host_repeat.cmake
foreach(variable HOST WORK_DIR FILES TIFF OTHER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_repeat: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(rows 2)
set(columns 3)
math(EXPR copies "${rows} * ${columns}")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  set(out "${WORK_DIR}/${name}.job")
  run_host("${rows} rows, ${columns} columns, ${copies} copies;open [^\n]*${name}\\.job\n(  message[^\n]*\n)*  result 0\n"
           repeat "${file}" "${out}" --rows ${rows} --columns ${columns})
  if(NOT hostOutput MATCHES "cell [^\n]* mm \\(([0-9]+) x ([0-9]+) units\\)")
    message(FATAL_ERROR "${name}: no cell")
  endif()
  set(cellV ${CMAKE_MATCH_1})
  set(cellH ${CMAKE_MATCH_2})
  if(cellV EQUAL 0 OR cellH EQUAL 0)
    message(FATAL_ERROR "${name}: an empty cell")
  endif()
  math(EXPR extentV "${rows} * ${cellV}")
  math(EXPR extentH "${columns} * ${cellH}")
  if(NOT hostOutput MATCHES "extent ${extentV} x ${extentH} units, steps ${cellV} x ${cellH} units")
    message(FATAL_ERROR "${name}: the steps or the extent are not the cell's")
  endif()
  # A PDF page's cell is its trim box (pdfinfo's, in points).
  if(name MATCHES "\\.pdf$")
    execute_process(COMMAND pdfinfo -box "${file}" OUTPUT_VARIABLE boxes)
    run_host(" units per inch" outline "${out}")
    string(REGEX MATCH "([0-9]+) units per inch" ppi "${hostOutput}")
    set(ppi ${CMAKE_MATCH_1})
    if(NOT boxes MATCHES "TrimBox: +([0-9]+)\\.[0-9]+ +([0-9]+)\\.[0-9]+ +([0-9]+)\\.[0-9]+ +([0-9]+)\\.[0-9]+")
      message(FATAL_ERROR "${name}: pdfinfo gives no trim box")
    endif()
    math(EXPR wantedV "(${CMAKE_MATCH_4} - ${CMAKE_MATCH_2}) * ${ppi} / 72")
    math(EXPR wantedH "(${CMAKE_MATCH_3} - ${CMAKE_MATCH_1}) * ${ppi} / 72")
    if(NOT cellV EQUAL wantedV OR NOT cellH EQUAL wantedH)
      message(FATAL_ERROR "${name}: the cell is ${cellV} x ${cellH} units, its trim box ${wantedV} x ${wantedH}")
    endif()
  endif()
  execute_process(COMMAND "${HOST}" tree "${out}" OUTPUT_VARIABLE tree RESULT_VARIABLE result)
  string(REGEX MATCHALL "paint kind placed" placed "${tree}")
  list(LENGTH placed count)
  if(NOT result EQUAL 0 OR NOT count EQUAL copies)
    message(FATAL_ERROR "${name}: ${count} placed copies in the saved job, not ${copies}")
  endif()
endforeach()

# With a gap the step is the cell and the gap: still rows times columns.
run_host("cell [^\n]*\n(  message[^\n]*\n)*  result 0\n(  message[^\n]*\n)*  extent [^\n]* 2 rows, 3 columns, 6 copies" repeat
         "${TIFF}" "${WORK_DIR}/gap.job" --rows 2 --columns 3 --gap 2,2)

# The raster cell is its pixels at its resolution (tiffinfo's).
execute_process(COMMAND tiffinfo "${TIFF}" OUTPUT_VARIABLE info ERROR_QUIET)
if(NOT info MATCHES "Image Width: ([0-9]+) Image Length: ([0-9]+)")
  message(FATAL_ERROR "tiffinfo gives no size")
endif()
set(width ${CMAKE_MATCH_1})
set(length ${CMAKE_MATCH_2})
if(NOT info MATCHES "Resolution: ([0-9]+), ([0-9]+) pixels/inch")
  message(FATAL_ERROR "tiffinfo gives no resolution")
endif()
set(resolutionH ${CMAKE_MATCH_1})
set(resolutionV ${CMAKE_MATCH_2})
run_host(" units per inch" outline "${WORK_DIR}/gap.job")
string(REGEX MATCH "([0-9]+) units per inch" ppi "${hostOutput}")
set(ppi ${CMAKE_MATCH_1})
math(EXPR wantedV "${length} * ${ppi} / ${resolutionV}")
math(EXPR wantedH "${width} * ${ppi} / ${resolutionH}")
run_host("cell [^\n]* mm \\(${wantedV} x ${wantedH} units\\)" repeat "${TIFF}" "${WORK_DIR}/cell.job"
         --rows 1 --columns 1)

# Refused before anything is made: each exits non-zero with its reason.
set(refusals "--rotation|45|turns by 0, 90, 180 or 270"
             "--step|-5,-5|--step takes lengths of 0 or more"
             "--gap|1,-1|--gap takes lengths of 0 or more")
foreach(refusal IN LISTS refusals)
  string(REPLACE "|" ";" fields "${refusal}")
  list(GET fields 0 flag)
  list(GET fields 1 value)
  list(GET fields 2 reason)
  execute_process(COMMAND "${HOST}" repeat "${TIFF}" "${WORK_DIR}/refused.job" --rows 2
                          --columns 2 ${flag} ${value}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(result EQUAL 0 OR NOT errors MATCHES "${reason}" OR EXISTS "${WORK_DIR}/refused.job")
    message(FATAL_ERROR "repeat ${flag} ${value} was not refused: ${output}${errors}")
  endif()
endforeach()
execute_process(COMMAND "${HOST}" repeat "${OTHER}" "${WORK_DIR}/unplaced.job" --rows 2 --columns 2
                          --gap 2,2
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(result EQUAL 0 OR EXISTS "${WORK_DIR}/unplaced.job")
  message(FATAL_ERROR "a repeat of a file no kind places saved something: ${output}${errors}")
endif()

# Station numbers on a repeat, which holds no text: one per copy, in
# reading order.
run_host("6 pictures, 6 station numbers\n  station text \"P 1\"\n  station text \"P 2\"\n  station text \"P 3\"\n  station text \"P 4\"\n  station text \"P 5\"\n  station text \"P 6\"\n"
         stations "${WORK_DIR}/gap.job" "${WORK_DIR}/stations.job" --prefix P)
