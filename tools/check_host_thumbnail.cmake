# Thumbnails of the sample job at 72 ppi: the LZW TIFF is the render
# command's preview (ImageMagick's compare: under 3 % of the pixels off by
# more than 10 %), the JPEG comes close to it, and Ghostscript draws both
# EPS forms into the box as the TIFF shows it (the JPEG-coded one within
# 15 %). A folder that is not there fails and leaves nothing.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -DSAMPLE=<sample.job>
#         -P check_host_thumbnail.cmake
foreach(variable HOST WORK_DIR SAMPLE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_thumbnail: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run_host("thumbnail 720 x 720, LZW TIFF" thumbnail "${SAMPLE}" "${WORK_DIR}/t.tif")
run_host("thumbnail 720 x 720, JPEG quality 75" thumbnail "${SAMPLE}" "${WORK_DIR}/t.jpg" --jpeg 2)
run_host("thumbnail 720 x 720, EPS\n" thumbnail "${SAMPLE}" "${WORK_DIR}/t.eps" --eps)
run_host("thumbnail 720 x 720, EPS JPEG quality 75" thumbnail "${SAMPLE}" "${WORK_DIR}/tj.eps"
         --eps --jpeg 2)
run_host("" render "${SAMPLE}" "${WORK_DIR}/render" --resolution 72)

execute_process(COMMAND tiffinfo "${WORK_DIR}/t.tif" OUTPUT_VARIABLE info RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT info MATCHES "Image Width: 720 Image Length: 720"
   OR NOT info MATCHES "Compression Scheme: LZW" OR NOT info MATCHES "Samples/Pixel: 3")
  message(FATAL_ERROR "tiffinfo does not read a 720 x 720 RGB LZW TIFF:\n${info}")
endif()

# check_close(A B FUZZ): the pixels of A beyond FUZZ % of B, at most 3 % of
# 720 x 720.
function(check_close a b fuzz)
  execute_process(COMMAND compare -metric AE -fuzz ${fuzz}% "${a}" "${b}" null:
                  ERROR_VARIABLE count RESULT_VARIABLE result)
  string(STRIP "${count}" count)
  if(NOT count MATCHES "^[0-9]+$" OR count GREATER 15552)
    message(FATAL_ERROR "${a} differs from ${b} beyond ${fuzz} %: ${count}")
  endif()
  message("${a}: ${count} pixels beyond ${fuzz} %")
endfunction()

check_close("${WORK_DIR}/t.tif" "${WORK_DIR}/render/preview.png" 10)
check_close("${WORK_DIR}/t.jpg" "${WORK_DIR}/t.tif" 15)
foreach(eps t tj)
  execute_process(COMMAND gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=png16m
                          "-sOutputFile=${WORK_DIR}/${eps}-eps.png" "${WORK_DIR}/${eps}.eps"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Ghostscript cannot draw ${eps}.eps")
  endif()
  execute_process(COMMAND identify -format "%w x %h" "${WORK_DIR}/${eps}-eps.png"
                  OUTPUT_VARIABLE size)
  if(NOT size STREQUAL "720 x 720")
    message(FATAL_ERROR "Ghostscript drew ${eps}.eps at ${size}, not 720 x 720")
  endif()
  if(eps STREQUAL "t")
    check_close("${WORK_DIR}/${eps}-eps.png" "${WORK_DIR}/t.tif" 10)
  else()
    check_close("${WORK_DIR}/${eps}-eps.png" "${WORK_DIR}/t.tif" 15)
  endif()
endforeach()

execute_process(COMMAND "${HOST}" thumbnail "${SAMPLE}" "${WORK_DIR}/none/t.tif"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(result EQUAL 0 OR NOT errors MATCHES "cannot write [^\n]*none/t.tif: No such file or directory" OR EXISTS "${WORK_DIR}/none")
  message(FATAL_ERROR "a thumbnail into a missing folder: ${result} ${errors}")
endif()
