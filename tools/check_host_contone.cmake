# Writes a sample job with mapped pictures (`make-sample --mapped 4`, half
# of them over an internal map with a disc as opacity) and its contone
# output for all separations and composite: each image the host prints has
# R + 2 lines of C + 2 pixels (R x C what the begin call got), and libtiff
# reads each file back at that size.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_contone.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_contone: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run_host("mapped objects 4" make-sample "${WORK_DIR}/m.job" --paths 8 --mapped 4)

foreach(mode all composite)
  run_host("image 1: " contone "${WORK_DIR}/m.job" "${WORK_DIR}/${mode}" --${mode})
  string(REGEX MATCHALL "image [0-9]+: [a-z]+ [0-9]+ x [0-9]+, [0-9]+ lines of [0-9]+ pixels"
         images "${hostOutput}")
  list(LENGTH images count)
  if(count LESS 4)
    message(FATAL_ERROR "contone --${mode}: ${count} images, expected one per mapped object")
  endif()
  foreach(image IN LISTS images)
    string(REGEX MATCH "image ([0-9]+): ([a-z]+) ([0-9]+) x ([0-9]+), ([0-9]+) lines of ([0-9]+)"
           parts "${image}")
    set(n ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    math(EXPR lines "${CMAKE_MATCH_3} + 2")
    math(EXPR pixels "${CMAKE_MATCH_4} + 2")
    if(NOT CMAKE_MATCH_5 EQUAL lines OR NOT CMAKE_MATCH_6 EQUAL pixels)
      message(FATAL_ERROR "contone --${mode}: ${image} is not bordered")
    endif()
    if(n LESS 10)
      set(name "00${n}")
    elseif(n LESS 100)
      set(name "0${n}")
    else()
      set(name "${n}")
    endif()
    execute_process(COMMAND tiffinfo "${WORK_DIR}/${mode}/${name}.tif" OUTPUT_VARIABLE info
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT info MATCHES "Image Width: ${pixels} Image Length: ${lines}")
      message(FATAL_ERROR "libtiff does not read ${mode}/${name}.tif as ${pixels} x ${lines}:\n"
                          "${info}${errors}")
    endif()
    if(kind STREQUAL "colour" AND NOT info MATCHES "Bits/Sample: 8")
      message(FATAL_ERROR "${mode}/${name}.tif is not 8-bit:\n${info}")
    endif()
  endforeach()
endforeach()

# Downsampled to half the picture's resolution, the images halve.
run_host("image 1: colour 60 x 90, 62 lines of 92 pixels" contone "${WORK_DIR}/m.job"
         "${WORK_DIR}/half" --composite --downsample --resolution 75)
