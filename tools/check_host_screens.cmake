# Extended screens end to end: `screen-set` adds a screen set from the
# screening database to the sample job and saves it; `screens` of the saved
# job, of the job saved again by `open-save`, and the print of `screen-set`
# itself agree; the job ticket names the family. A value the database lacks
# is named, the command fails and nothing is saved.
#
#   cmake -DHOST=<tivane_host> -DSAMPLE=<sample job> -DWORK_DIR=<scratch folder>
#         -P check_host_screens.cmake
foreach(variable HOST SAMPLE WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_screens: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(out "${WORK_DIR}/screened.job")
set(again "${WORK_DIR}/again.job")
run_host("saved to .*\\(result 0\\);family Conventional, dot shape Round, ruling 150"
         screen-set "${SAMPLE}" "${out}" --family Conventional --shape Round --ruling 150
         --resolution 2400 --angle Cyan=15 --angle Black=45 --hybrid None
         --plate-cell Cell_4,150)
string(REGEX REPLACE ".*saved to [^\n]*\n" "" setPrint "${hostOutput}")
# After the forced update of the screening parameters: the used screens per
# separation, group 1 with its link mirror, and the root counting one screen.
run_host("extended, resolution 2400;Cyan: angle 15, ruling 150;Black: angle 45;plate cell Cell_4 150;used Cyan: screen [0-9]+, angle 15.0, ruling 150, Round;parameter 0x06010100 Family = Conventional;parameter 0x010A0100 Family = Conventional;parameter 0x06000000 [^\n]* = \\(1 ;parameter 0x06010701 Cyan = 15"
         screens "${out}")
set(first "${hostOutput}")
run_host("result 0" open-save "${out}" "${again}")
run_host("extended" screens "${again}")
if(NOT hostOutput STREQUAL first)
  message(FATAL_ERROR "the screens changed by open-save:\n${first}\n---\n${hostOutput}")
endif()
# The print of screen-set lists the screens of the job in hand; the saved
# job keeps those its objects use.
string(REGEX MATCH "screen [0-9]+ \"Extended\"[^\n]*\n(  [^\n]*\n)*" setExtended "${setPrint}")
string(REGEX MATCH "screen [0-9]+ \"Extended\"[^\n]*\n(  [^\n]*\n)*" savedExtended "${first}")
string(REGEX REPLACE "^screen [0-9]+ " "" setExtended "${setExtended}")
string(REGEX REPLACE "^screen [0-9]+ " "" savedExtended "${savedExtended}")
if(setExtended STREQUAL "" OR NOT setExtended STREQUAL savedExtended)
  message(FATAL_ERROR "screen-set and screens disagree:\n${setExtended}\n---\n${savedExtended}")
endif()
run_host("written to" ticket "${out}" "${WORK_DIR}/ticket.xml")
file(READ "${WORK_DIR}/ticket.xml" ticket)
if(NOT ticket MATCHES "<ExtendedVordoScreening Name=\"Extended\">[ \t\r\n]*<Family>Conventional</Family>")
  message(FATAL_ERROR "the ticket misses the extended screen's family")
endif()

# Every family and dot shape of the database: the saved job reopens without
# a mismatch, with the screen as set (family, shape, ruling, each angle).
foreach(pair "Conventional|Round" "Conventional|Euclidean" "Conventional|Elliptical"
             "Conventional|Line" "FM|FM Round" "CQS|CQS Round" "Fenlow|Fenlow Round"
             "Concentric|Concentric Round" "Tolbrin|Tolbrin Round")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 family)
  list(GET pair 1 shape)
  set(shaped "${WORK_DIR}/shape.job")
  run_host("saved to .*\\(result 0\\)"
           screen-set "${SAMPLE}" "${shaped}" --family "${family}" --shape "${shape}")
  string(REGEX REPLACE ".*saved to [^\n]*\n" "" setShaped "${hostOutput}")
  string(REGEX MATCH "screen [0-9]+ \"Extended\"[^\n]*\n(  [^\n]*\n)*" setShaped "${setShaped}")
  run_host("family ${family}," screens "${shaped}")
  if(hostOutput MATCHES "SCREEN MISMATCH|Replaced")
    message(FATAL_ERROR "${family} / ${shape} reopens with a mismatch:\n${hostOutput}")
  endif()
  string(REGEX MATCH "screen [0-9]+ \"Extended\"[^\n]*\n(  [^\n]*\n)*" savedShaped "${hostOutput}")
  string(REGEX REPLACE "^screen [0-9]+ " "" setShaped "${setShaped}")
  string(REGEX REPLACE "^screen [0-9]+ " "" savedShaped "${savedShaped}")
  if(setShaped STREQUAL "" OR NOT setShaped STREQUAL savedShaped)
    message(FATAL_ERROR "${family} / ${shape} changed by the save:\n${setShaped}\n---\n${savedShaped}")
  endif()
endforeach()

foreach(bad "--family;Nothing" "--family;Conventional;--ruling;333" "--family;Conventional;--hybrid;Other")
  set(refused "${WORK_DIR}/refused.job")
  execute_process(COMMAND "${HOST}" screen-set "${SAMPLE}" "${refused}" ${bad}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(result EQUAL 0 OR NOT output MATCHES "is not in the screening database" OR EXISTS "${refused}")
    message(FATAL_ERROR "screen-set ${bad}: result ${result}, output ${output}${errors}")
  endif()
endforeach()
