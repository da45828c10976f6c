# Gravure export of the sample job at 36 ppi: each separation image shows
# what the render command's plane of it shows (ImageMagick's compare: no
# pixel off, the render's gradation noise of 5 % asked for), LZW strips that
# libtiff reads; the interleaved image is one 12-ink TIFF, the blank-row
# files list "first last" runs; a folder that cannot be made fails.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -DSAMPLE=<sample.job>
#         -P check_host_gravure.cmake
foreach(variable HOST WORK_DIR SAMPLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_gravure: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run_host("gravure 360 x 360 pixels at 36 ppi, LZW strips;01-Cyan.tif;12-Spot 8.txt" gravure
         "${SAMPLE}" "${WORK_DIR}/sep" --resolution 36 --noise 5 --compress --blank-rows 5)
run_host("" render "${SAMPLE}" "${WORK_DIR}/render" --resolution 36 --no-preview)
file(GLOB planes RELATIVE "${WORK_DIR}/render" "${WORK_DIR}/render/*.tif")
list(LENGTH planes count)
if(NOT count EQUAL 12)
  message(FATAL_ERROR "the render wrote ${count} planes, not 12")
endif()
foreach(plane IN LISTS planes)
  execute_process(COMMAND tiffinfo "${WORK_DIR}/sep/${plane}" OUTPUT_VARIABLE info
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT info MATCHES "Compression Scheme: LZW"
     OR NOT info MATCHES "min-is-black")
    message(FATAL_ERROR "tiffinfo does not read a grey LZW ${plane}:\n${info}")
  endif()
  execute_process(COMMAND compare -metric AE "${WORK_DIR}/sep/${plane}"
                          "${WORK_DIR}/render/${plane}" null:
                  ERROR_VARIABLE differing)
  string(STRIP "${differing}" differing)
  if(NOT differing STREQUAL "0")
    message(FATAL_ERROR "${plane}: ${differing} pixels differ from the render's plane")
  endif()
endforeach()
file(READ "${WORK_DIR}/sep/04-Black.txt" runs)
string(ASCII 13 cr)
string(REPLACE "${cr}" "|" runs "${runs}")
string(REGEX REPLACE "[0-9]+ [0-9]+([|]|$)" "" rest "${runs}")
if(runs STREQUAL "" OR NOT rest STREQUAL "")
  message(FATAL_ERROR "04-Black.txt is not a list of runs: ${runs}")
endif()

run_host("gravure 360 x 360 pixels at 36 ppi, uncompressed strips;job.tif" gravure "${SAMPLE}"
         "${WORK_DIR}/interleaved" --resolution 36 --layout interleaved)
execute_process(COMMAND tiffinfo "${WORK_DIR}/interleaved/job.tif" OUTPUT_VARIABLE info
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT info MATCHES "Samples/Pixel: c" OR NOT info MATCHES "InkSet: 2")
  message(FATAL_ERROR "tiffinfo does not read a 12-ink image:\n${info}")
endif()

execute_process(COMMAND "${HOST}" gravure "${SAMPLE}" "${WORK_DIR}/sep/01-Cyan.tif/x"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "gravure into a folder that cannot be made succeeded")
endif()
