# Maps placed pictures with `tivane_host map-pictures`: a CMYK TIFF that
# Ghostscript's tiffsep device writes and a CMYK JPEG are placed into a
# sample job with four separations; both become mapped pictures (the tree
# shows their paints as mapped), `maps` can output both as CMYK, and the
# exported channels of the TIFF's file are its pixels byte for byte (both
# sides decoded by ImageMagick).
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -DJPEG=<CMYK JPEG>
#         -P check_host_map_pictures.cmake
foreach(variable HOST WORK_DIR JPEG)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_map_pictures: ${variable} is not set")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${output}${errors}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(job "${WORK_DIR}/h.job")
run_host("" make-sample "${job}" --paths 0 --separations 4)
run_tool(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=tiffsep -r72 -g48x32
         "-sOutputFile=${WORK_DIR}/sep.tif"
         -c "0.2 0.4 0.6 0.1 setcmykcolor 0 0 30 20 rectfill 1 0 0 0.5 setcmykcolor 20 10 28 22 rectfill showpage")
run_tool(tiffcp -c none "${WORK_DIR}/sep.tif" "${WORK_DIR}/plain.tif")
file(COPY_FILE "${JPEG}" "${WORK_DIR}/cmyk.jpg")
run_host("as picture [0-9]+" place "${job}" "${WORK_DIR}/plain.tif" --at 10,10)
run_host("as picture [0-9]+" place "${job}" "${WORK_DIR}/cmyk.jpg" --at 40,10)

run_host("mapped 2 pictures" map-pictures "${job}" "${WORK_DIR}/mapped.job")
run_host("paint kind mapped.*paint kind mapped" tree "${WORK_DIR}/mapped.job")
run_host("cmyk yes.*cmyk yes;internal maps: no;file [0-9]+: [^\n]*plain.tif"
         maps "${WORK_DIR}/mapped.job" --export "${WORK_DIR}/export")
if(NOT hostOutput MATCHES "file ([0-9]+): [^\n]*plain.tif")
  message(FATAL_ERROR "the TIFF's file was not exported")
endif()
set(exported "${WORK_DIR}/export/file-${CMAKE_MATCH_1}.tif")
run_tool(convert "${exported}" -depth 8 "cmyk:${WORK_DIR}/exported.raw")
run_tool(convert "${WORK_DIR}/plain.tif" -depth 8 "cmyk:${WORK_DIR}/plain.raw")
file(SHA256 "${WORK_DIR}/exported.raw" exportedHash)
file(SHA256 "${WORK_DIR}/plain.raw" plainHash)
file(SIZE "${WORK_DIR}/plain.raw" plainSize)
if(NOT exportedHash STREQUAL plainHash OR plainSize LESS 6144)
  message(FATAL_ERROR "${exported} does not hold the pixels of plain.tif (${plainSize} bytes)")
endif()
