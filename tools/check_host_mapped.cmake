# Writes a sample job with mapped pictures (`make-sample --mapped 4`),
# checks the summary of the job as made and as opened again (4 mapped
# objects; the kernel gives equal maps one number, so the two external
# objects share one map and the two internal ones another, over one picture
# file), then moves the job's folder (job, contone file and picture
# together) and checks that the job opens there with the picture found
# beside it, and its tree names the map of each mapped object.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_mapped.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_mapped: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/first")
set(counts "mapped objects 4, maps 1 external, 1 internal, picture files 1\n")
run_host("${counts}    picture file [^\n]*/first/m-mapped\\.tif\n" make-sample
         "${WORK_DIR}/first/m.job" --paths 8 --mapped 4)
foreach(file m.job m-mapped.tif)
  if(NOT EXISTS "${WORK_DIR}/first/${file}")
    message(FATAL_ERROR "make-sample wrote no ${file}")
  endif()
endforeach()

file(RENAME "${WORK_DIR}/first" "${WORK_DIR}/moved")
set(opened "open [^\n]*/moved/m.job\n  result 0\n[^\n]*\n[^\n]*\n  ${counts}    picture file [^\n]*/moved/m-mapped\\.tif\n")
set(saved "open [^\n]*/moved/m-saved.job\n  result 0\n[^\n]*\n[^\n]*\n  ${counts}    picture file [^\n]*/moved/m-mapped\\.tif\n")
run_host("${opened};${saved}" open-save "${WORK_DIR}/moved/m.job" "${WORK_DIR}/moved/m-saved.job")
if(hostOutput MATCHES "missing")
  message(FATAL_ERROR "the moved picture was not found again")
endif()
# The tree names each mapped object's map: two over the external one, two
# over the internal one.
set(external "paint kind mapped, map [0-9]+ external\n")
set(internal "paint kind mapped, map [0-9]+ internal\n")
run_host("${external}[^\n]*${external}[^\n]*${internal}[^\n]*${internal}" tree
         "${WORK_DIR}/moved/m-saved.job")
