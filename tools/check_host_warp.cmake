# Warps the sample job through a warp file with `warp`: the grid's shape is
# printed, every object lands on the layer "LAYER WARP" of the saved job and
# the job read back keeps its grid; a warp file that is not one is refused
# and nothing is saved.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_warp.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_warp: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# 3 x 3 points 100 mm apart; grid B is grid A 10 % wider.
set(block_a "BEGIN PARALLEL\n0\n100\n200\n0\n100\n200\n")
set(block_b "BEGIN PARALLEL\n0\n100\n200\n0\n110\n220\n")
file(WRITE "${WORK_DIR}/grid.warp"
     "Tivane Warp File V1.0\nUNIT: MM\nWIDTH: 3\nHEIGHT: 3\nQUADRANTS: 1\n${block_a}${block_b}")
file(WRITE "${WORK_DIR}/bad.warp" "Not a warp file\n")

run_host("" make-sample "${WORK_DIR}/sample.job" --paths 4)
run_host("grid 3 x 3 \\(copies 1, mode 2\\)\nwarped [1-9][0-9]* objects into \"LAYER WARP\"\n.*save as .*\n  result 0"
         warp "${WORK_DIR}/sample.job" "${WORK_DIR}/warped.job" --grid "${WORK_DIR}/grid.warp")
run_host("layer \"LAYER WARP\", [1-9][0-9]* members" tree "${WORK_DIR}/warped.job")
run_host("grid 3 x 3 \\(copies 1, mode 2\\)\nwarped [1-9][0-9]* objects"
         warp "${WORK_DIR}/warped.job" "${WORK_DIR}/twice.job" --grid "${WORK_DIR}/grid.warp"
         --replace --counter --type 0)

execute_process(COMMAND "${HOST}" warp "${WORK_DIR}/sample.job" "${WORK_DIR}/refused.job"
                        --grid "${WORK_DIR}/bad.warp"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "warp with a bad warp file gave ${result}, not 1")
endif()
if(NOT "${output}${errors}" MATCHES "Error in line 1 : Not a valid Tivane Warp File\\.")
  message(FATAL_ERROR "warp with a bad warp file did not say why")
endif()
if(EXISTS "${WORK_DIR}/refused.job")
  message(FATAL_ERROR "warp with a bad warp file saved its output")
endif()
