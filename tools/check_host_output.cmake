# Output commands end to end: the device list of the application folder,
# choosing a job's device with the resolution snapped to it, the stroke
# operators of the sample job, and the plate-mounting files of the marks of
# `marks`, saved with the hole-marker layer.
#
#   cmake -DHOST=<tivane_host> -DSAMPLE=<sample job> -DWORK_DIR=<scratch folder>
#         -P check_host_output.cmake
# The host runs with TIVANE_APP_FOLDER set to WORK_DIR.
foreach(variable HOST SAMPLE WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_output: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/DeviceContexts.txt"
     "Recorder A = 1200, 2400 ,,2540\r\n\"Recorder B\"=\nTwo=1=2\n")
run_host("0 \\.\\.\\.:\n1 Recorder A: 1200 2400 2540\n2 Recorder B:\n" devices)
run_host("device  \\(index 0\\), 1200 dpi" device "${SAMPLE}")
# run_device_refused(REASON ARGS...): `device ARGS...` fails with 1, gives
# REASON on standard error and writes no OUT (the second file argument).
function(run_device_refused reason job out)
  file(REMOVE "${out}")
  execute_process(COMMAND "${HOST}" device "${job}" "${out}" ${ARGN} RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}${errors}")
  if(NOT result EQUAL 1 OR NOT errors MATCHES "${reason}" OR EXISTS "${out}")
    message(FATAL_ERROR "device ${job} ${out} ${ARGN}: not refused with \"${reason}\" (${result})")
  endif()
endfunction()
# A job with standard screens only keeps no device in its file (it would
# reopen with none, at 1200 dpi): choosing one is refused, nothing saved.
run_device_refused("sample.job has no extended screen: .*standard screens keep neither"
                   "${SAMPLE}" "${WORK_DIR}/device.job" --name "recorder a" --resolution 2000)
# A job with an extended screen names its device in the screen: the device
# and its snapped resolution come back after a save and after a second one.
run_host("saved to .*\\(result 0\\)"
         screen-set "${SAMPLE}" "${WORK_DIR}/extended.job" --family Conventional)
foreach(case "recorder a|2000|Recorder A \\(index 1\\), 2400"
             "Recorder A|1800|Recorder A \\(index 1\\), 1200"
             "RECORDER A|2540|Recorder A \\(index 1\\), 2540"
             "Recorder B|3000|Recorder B \\(index 2\\), 3000"
             "...|2000| \\(index 0\\), 2000")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 dpi)
  list(GET case 2 expected)
  run_host("device ${expected} dpi;saved to .*\\(result 0\\)"
           device "${WORK_DIR}/extended.job" "${WORK_DIR}/chosen.job" --name "${name}"
           --resolution ${dpi})
  run_host("device ${expected} dpi" device "${WORK_DIR}/chosen.job")
  run_host("result 0" open-save "${WORK_DIR}/chosen.job" "${WORK_DIR}/again.job")
  run_host("device ${expected} dpi" device "${WORK_DIR}/again.job")
endforeach()
# A name the list does not have is refused with the names it has.
run_device_refused("no device named Nobody; the devices are \"Recorder A\", \"Recorder B\" "
                   "${WORK_DIR}/extended.job" "${WORK_DIR}/nobody.job" --name Nobody
                   --resolution 2000)
# A device the list no longer has: no device, the screen's resolution kept
# as it is, not snapped.
run_host("device Recorder B \\(index 2\\), 3000 dpi"
         device "${WORK_DIR}/extended.job" "${WORK_DIR}/recorder-b.job" --name "Recorder B"
         --resolution 3000)
file(WRITE "${WORK_DIR}/DeviceContexts.txt" "Recorder A = 1200, 2400 ,,2540\r\n")
run_host("device  \\(index 0\\), 3000 dpi" device "${WORK_DIR}/recorder-b.job")
file(WRITE "${WORK_DIR}/DeviceContexts.txt"
     "Recorder A = 1200, 2400 ,,2540\r\n\"Recorder B\"=\nTwo=1=2\n")
# Device names beyond ASCII, held by the list file in UTF-8: the job with an
# extended screen keeps such a device after a save and after a second one,
# also one whose name Windows-1252 cannot hold.
file(WRITE "${WORK_DIR}/DeviceContexts.txt"
     "\"Müller Setter\" = 2400, 2540\nCafé – Plate € = 2400\nŁódź 出力機 = 1200, 2400\n")
run_host("0 \\.\\.\\.:\n1 Müller Setter: 2400 2540\n2 Café – Plate €: 2400\n3 Łódź 出力機: 1200 2400\n"
         devices)
foreach(case "Müller Setter|2540|1" "Café – Plate €|2400|2" "Łódź 出力機|2400|3")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 dpi)
  list(GET case 2 index)
  set(expected "device ${name} \\(index ${index}\\), ${dpi} dpi")
  run_host("${expected};saved to .*\\(result 0\\)"
           device "${WORK_DIR}/extended.job" "${WORK_DIR}/named.job" --name "${name}"
           --resolution ${dpi})
  run_host("${expected}" device "${WORK_DIR}/named.job")
  run_host("result 0" open-save "${WORK_DIR}/named.job" "${WORK_DIR}/named-again.job")
  run_host("${expected}" device "${WORK_DIR}/named-again.job")
endforeach()
file(WRITE "${WORK_DIR}/DeviceContexts.txt"
     "Recorder A = 1200, 2400 ,,2540\r\n\"Recorder B\"=\nTwo=1=2\n")

run_host("result 0" stroke "${SAMPLE}" "${WORK_DIR}/stroked.job" --width 500 --dash 3000,1500)
run_host("60 strokes written to" stroke-info "${WORK_DIR}/stroked.job" "${WORK_DIR}/strokes.ps"
         --type 0)
# Ghostscript runs what type 0 writes, as the graphics state of a stroke.
file(READ "${WORK_DIR}/strokes.ps" operators)
string(FIND "${operators}" "setdash\n" dashEnd)
math(EXPR firstLength "${dashEnd} + 8")
string(SUBSTRING "${operators}" 0 ${firstLength} first)
file(WRITE "${WORK_DIR}/run.ps" "%!PS\nnewpath 10 10 moveto 300 300 lineto\n${first}stroke showpage\n")
execute_process(COMMAND gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage "${WORK_DIR}/run.ps"
                RESULT_VARIABLE gsResult OUTPUT_VARIABLE gsOutput ERROR_VARIABLE gsOutput)
if(dashEnd LESS 0 OR NOT gsResult EQUAL 0 OR NOT first MATCHES "setlinewidth")
  message(FATAL_ERROR "Ghostscript refused the stroke operators (${gsResult}):\n${first}\n${gsOutput}")
endif()
# Every type runs, the short names bound to the operators they stand for;
# type 3 of a dashed stroke is a solid hairline. Short dashes and a gap of
# 0 write either no stroke or operators that run.
foreach(dash "3000,1500" "100,100" "3000,0")
  string(REPLACE "," "-" name "${dash}")
  run_host("result 0" stroke "${SAMPLE}" "${WORK_DIR}/stroked-${name}.job" --width 500
           --dash ${dash})
  foreach(type 0 1 2 3)
    run_host("[0-9]+ strokes written to" stroke-info "${WORK_DIR}/stroked-${name}.job"
             "${WORK_DIR}/strokes-${name}-${type}.ps" --type ${type})
    if(hostOutput MATCHES "^0 strokes written")
      continue()
    endif()
    file(STRINGS "${WORK_DIR}/strokes-${name}-${type}.ps" typeLines)
    if(type EQUAL 0)
      list(SUBLIST typeLines 0 5 typeLines)
    else()
      list(SUBLIST typeLines 0 2 typeLines)
    endif()
    list(JOIN typeLines "\n" typeFirst)
    file(WRITE "${WORK_DIR}/run-${name}-${type}.ps"
         "%!PS\n/J {setlinecap} def /j {setlinejoin} def /w {setlinewidth} def\n"
         "/M {setmiterlimit} def /d {setdash} def\n"
         "newpath 10 10 moveto 300 300 lineto\n${typeFirst}\nstroke showpage\n")
    execute_process(COMMAND gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage
                            "${WORK_DIR}/run-${name}-${type}.ps"
                    RESULT_VARIABLE gsResult OUTPUT_VARIABLE gsOutput ERROR_VARIABLE gsOutput)
    if(NOT gsResult EQUAL 0 OR NOT typeFirst MATCHES "(setlinewidth| w )")
      message(FATAL_ERROR "Ghostscript refused the type ${type} operators of dash ${dash} "
                          "(${gsResult}):\n${typeFirst}\n${gsOutput}")
    endif()
    if(type EQUAL 3 AND NOT typeFirst MATCHES "\n\\[\\] 0 d$")
      message(FATAL_ERROR "type 3 of a dashed stroke is not solid:\n${typeFirst}")
    endif()
  endforeach()
endforeach()

run_host("result 0" marks "${SAMPLE}" "${WORK_DIR}/marked.job")
run_host("marks 4;macro file .*\\(result 0\\);saved to .*\\(result 0\\)"
         mounting "${WORK_DIR}/marked.job" "${WORK_DIR}/macro.job" --macro "${WORK_DIR}/m.dhm")
file(READ "${WORK_DIR}/m.dhm" macro)
string(REGEX MATCHALL "UNMOUNTED" holes "${macro}")
list(LENGTH holes holeLines)
if(NOT macro MATCHES "^#marked\\.job\rFileName: marked\\.job\\.dhm\r" OR NOT holeLines EQUAL 48)
  message(FATAL_ERROR "the macro file is not laid out as expected:\n${macro}")
endif()
run_host("LAYER REGMARKS" tree "${WORK_DIR}/macro.job")
run_host("marks 4;key=value file .*\\(result 0\\)"
         mounting "${WORK_DIR}/marked.job" "${WORK_DIR}/keys.job" --mountomatic
         "${WORK_DIR}/m.txt" --job-number 42 --shrink 0.5)
file(READ "${WORK_DIR}/m.txt" keys)
# Lines end with CR LF; an empty cylinder width leaves its line out.
if(NOT keys MATCHES "^JOBNR=42[^A-Z]+SHRINK=0\\.5[^A-Z]+CYLCOLOR=Cyan[^A-Z]+IMGSIZEX="
   OR keys MATCHES "CYLWIDTH")
  message(FATAL_ERROR "the key=value file is not laid out as expected:\n${keys}")
endif()
# A job without marks fails with the header written and saves nothing new.
execute_process(COMMAND "${HOST}" mounting "${SAMPLE}" "${WORK_DIR}/none.job" --macro
                "${WORK_DIR}/none.dhm" RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "No objects found\\?" OR EXISTS "${WORK_DIR}/none.job")
  message(FATAL_ERROR "mounting without marks: ${result}\n${output}")
endif()

# Engraving: one ticket per separation of the sample job (10 by 10 inches)
# in the job's own ticket folder; the export writes an engraving TIFF beside
# each ticket and updates it. A ticket for another cylinder stops its
# separation, and the export says so.
set(tickets "${WORK_DIR}/engrave/sample.job#")
file(MAKE_DIRECTORY "${tickets}")
run_host("ticket .*, revision 4, [0-9]+ bytes" make-ticket "${WORK_DIR}/ticket" --axial 254
         --circumference 254 --line PantoneColor= --line FileNameCT=)
foreach(n RANGE 1 12)
  file(COPY_FILE "${WORK_DIR}/ticket" "${tickets}/sample.job#${n}")
endforeach()
run_host("image .*sample.job#12.tif;engrave .*: done" engrave "${SAMPLE}" "${WORK_DIR}/engrave"
         --resolution 5 --check-count --testcut 1 10,10,20,30)
file(STRINGS "${tickets}/sample.job#1" updated REGEX "^(FileNameCT|PantoneColor)=")
if(NOT updated MATCHES "FileNameCT=sample.job#1.tif" OR NOT updated MATCHES "PantoneColor=Cyan"
   OR NOT EXISTS "${tickets}/sample.job#1.tif")
  message(FATAL_ERROR "the first ticket was not updated: ${updated}")
endif()
run_host("ticket .*, revision 3" make-ticket "${tickets}/sample.job#1" --axial 254
         --circumference 200 --revision 3)
execute_process(COMMAND "${HOST}" engrave "${SAMPLE}" "${WORK_DIR}/engrave" --resolution 5
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "size of the job ticket and the size of the job differ")
  message(FATAL_ERROR "engrave with a ticket of another cylinder: ${result}\n${output}")
endif()

# What these commands tell the user are texts, never message keys: the
# engraving at a resolution the job is no whole number of pixels at, and
# the comparisons that find matching separations, none, or one job twice.
set(messages "")
execute_process(COMMAND "${HOST}" engrave "${SAMPLE}" "${WORK_DIR}/engrave" --unit cm
                        --resolution 39
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT output MATCHES "message \\[2/1\\] The job is not a whole number of pixels")
  message(FATAL_ERROR "engrave at 39 pixels a centimetre: ${result}\n${output}")
endif()
string(APPEND messages "${output}")
run_host("" open-save "${SAMPLE}" "${WORK_DIR}/same.job")
run_host("Found 12 matching separation\\(s\\)\\." compare "${SAMPLE}" "${WORK_DIR}/same.job"
         "${WORK_DIR}/compare-same" --resolution 10)
string(APPEND messages "${hostOutput}")
run_host("Found no matching separations\\." compare "${SAMPLE}" "${WORK_DIR}/stroked.job"
         "${WORK_DIR}/compare-stroked" --resolution 10)
string(APPEND messages "${hostOutput}")
execute_process(COMMAND "${HOST}" compare "${SAMPLE}" "${SAMPLE}" "${WORK_DIR}/compare-self"
                        --resolution 10
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(APPEND messages "${output}")

# A job without ink: its combined gravure image is white, the other layouts
# refuse with their message.
run_host("" make-sample "${WORK_DIR}/inkless.job" --paths 0)
run_host("gravure 1500 x 1500 pixels at 150 ppi;job.tif" gravure "${WORK_DIR}/inkless.job"
         "${WORK_DIR}/inkless" --layout combined)
string(APPEND messages "${hostOutput}")
execute_process(COMMAND identify -format "%w %h %[min] %[max]" "${WORK_DIR}/inkless/job.tif"
                RESULT_VARIABLE result OUTPUT_VARIABLE extremes ERROR_VARIABLE extremes)
if(NOT result EQUAL 0 OR NOT extremes STREQUAL "1500 1500 65535 65535")
  message(FATAL_ERROR "the combined image of a job without ink is not white: ${extremes}")
endif()
foreach(layout separations interleaved)
  execute_process(COMMAND "${HOST}" gravure "${WORK_DIR}/inkless.job"
                          "${WORK_DIR}/inkless-${layout}" --layout ${layout}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(GLOB images "${WORK_DIR}/inkless-${layout}/*.tif")
  if(result EQUAL 0 OR NOT output MATCHES "No separation to export" OR images)
    message(FATAL_ERROR "gravure ${layout} of a job without ink: ${result}\n${output}")
  endif()
  string(APPEND messages "${output}")
endforeach()
run_host("" gravure "${SAMPLE}" "${WORK_DIR}/combined" --resolution 10 --layout combined)
string(APPEND messages "${hostOutput}")

string(REPLACE "${WORK_DIR}" "" messages "${messages}")
string(REPLACE "${SAMPLE}" "" messages "${messages}")
string(REGEX MATCH "[A-Z][A-Z ]*/[A-Z][A-Z ]*" key "${messages}")
if(key)
  message(FATAL_ERROR "a message key reached the user: ${key}\n${messages}")
endif()
