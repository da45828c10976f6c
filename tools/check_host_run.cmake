# run_host(EXPECT ARGS...): runs `tivane_host ARGS...` (HOST is the host) and
# fails when it fails or when its output misses a pattern of the list
# EXPECT; the output is left in hostOutput.
function(run_host expect)
  execute_process(COMMAND "${HOST}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  message("${output}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tivane_host ${ARGN} failed (${result})")
  endif()
  foreach(pattern IN LISTS expect)
    if(NOT output MATCHES "${pattern}")
      message(FATAL_ERROR "tivane_host ${ARGN}: no \"${pattern}\" in its output")
    endif()
  endforeach()
  set(hostOutput "${output}" PARENT_SCOPE)
endfunction()

# run_host_in(DIR EXPECT ARGS...): run_host with DIR as the current folder,
# for arguments that name files relative to it.
function(run_host_in dir expect)
  execute_process(COMMAND "${HOST}" ${ARGN} WORKING_DIRECTORY "${dir}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "tivane_host ${ARGN} in ${dir} failed (${result})")
  endif()
  foreach(pattern IN LISTS expect)
    if(NOT output MATCHES "${pattern}")
      message(FATAL_ERROR "tivane_host ${ARGN} in ${dir}: no \"${pattern}\" in its output")
    endif()
  endforeach()
  set(hostOutput "${output}" PARENT_SCOPE)
endfunction()
