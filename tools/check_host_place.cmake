# Places each of PICTURES into a demo job with `tivane_host place`, checks
# that `tivane_host tree` lists every picture with its file, then moves the
# job's folder (job and pictures together) and checks that the pictures are
# found again where they went. An entry FILE@N places page N of FILE
# (`--page N`, from 0), which the tree must name, under the picture number
# it was placed as, after each reopening.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder>
#         -DPICTURES=<file;file@page;...> -P check_host_place.cmake
foreach(variable HOST WORK_DIR PICTURES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_place: ${variable} is not set")
  endif()
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(first "${WORK_DIR}/first")
file(MAKE_DIRECTORY "${first}/pictures")
run_host("" demo "${first}/place.job")
set(at 10)
set(expected "layer .Pictures.")
foreach(entry IN LISTS PICTURES)
  set(picture "${entry}")
  set(pageOption "")
  set(pageText "")
  if(entry MATCHES "^(.*)@([0-9]+)$")
    set(picture "${CMAKE_MATCH_1}")
    set(pageOption --page "${CMAKE_MATCH_2}")
    set(pageText " [0-9]+ x [0-9]+, page ${CMAKE_MATCH_2}")
  endif()
  get_filename_component(name "${picture}" NAME)
  file(COPY_FILE "${picture}" "${first}/pictures/${name}")
  run_host("as picture [0-9]+" place "${first}/place.job" "${first}/pictures/${name}" --at "${at},10"
           ${pageOption})
  # A page placed keeps its picture number when the job is opened again.
  set(number "[0-9]+")
  if(pageOption AND hostOutput MATCHES "as picture ([0-9]+)")
    set(number "${CMAKE_MATCH_1}")
  endif()
  math(EXPR at "${at} + 20")
  string(REPLACE "." "\\." pattern "${name}")
  list(APPEND expected "picture ${number} [A-Za-z]+ .${pattern}.${pageText}" "first/pictures/${pattern}")
endforeach()
run_host("${expected}" tree "${first}/place.job")
if(hostOutput MATCHES " missing")
  message(FATAL_ERROR "a placed picture is missing")
endif()

# The job and its pictures move together: the pictures are found beside
# the job where they went.
file(RENAME "${first}" "${WORK_DIR}/moved")
string(REPLACE "first/pictures" "moved/pictures" expected "${expected}")
run_host("${expected}" tree "${WORK_DIR}/moved/place.job")
if(hostOutput MATCHES " missing")
  message(FATAL_ERROR "a moved picture was not found again")
endif()
