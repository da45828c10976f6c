# The `xmp` packet of a job is the packet a save of the job stores as block
# 39. For each job of JOBS (NAME=FILE; FILE "DEMO+PICTURES" is a demo job
# with the pictures of PICTURES placed in it, "TEXT" the sample job with a
# text, "MAPPED" a sample job with mapped pictures) the job is opened and
# saved into WORK_DIR, `xmp` writes its packet beside the saved job, and the
# two must be the same bytes. exiftool must read the packet's layers, and
# each of EXPECT's NAME=PATTERN entries from it; `xmp` into a folder that is
# not there must fail, name the reason and leave nothing.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -DSAMPLE=<sample.job>
#         -DPICTURES=<file;...> -P check_host_xmp.cmake
foreach(variable HOST WORK_DIR SAMPLE PICTURES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_xmp: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/made")

# The jobs: the sample, placed pictures, a text, mapped pictures.
set(placed "${WORK_DIR}/made/placed.job")
run_host("" demo "${placed}")
set(at 10)
foreach(picture IN LISTS PICTURES)
  get_filename_component(name "${picture}" NAME)
  file(COPY_FILE "${picture}" "${WORK_DIR}/made/${name}")
  run_host("as picture [0-9]+" place "${placed}" "${WORK_DIR}/made/${name}" --at "${at},10")
  math(EXPR at "${at} + 20")
endforeach()
run_host("" text "${SAMPLE}" "${WORK_DIR}/made/text.job" "Tivane" --size 30)
run_host("" make-sample "${WORK_DIR}/made/mapped.job" --paths 8 --mapped 4)

# The first save of a new job names the contone file it leaves beside the
# job, not the temporary one the job worked in.
run_host("block 39 at" outline "${WORK_DIR}/made/mapped.job")
if(NOT hostOutput MATCHES "block 39 at +([0-9]+), ([0-9]+) bytes")
  message(FATAL_ERROR "the mapped job has no block 39")
endif()
file(READ "${WORK_DIR}/made/mapped.job" block OFFSET ${CMAKE_MATCH_1} LIMIT ${CMAKE_MATCH_2} HEX)
string(HEX "<tivane:url>file:./mapped.job.ct</tivane:url>" contone)
if(NOT block MATCHES "${contone}")
  message(FATAL_ERROR "block 39 of the first save does not name mapped.job.ct beside the job")
endif()

# The packet must name what each job holds (exiftool's names).
set(jobs "sample|${SAMPLE}|Layers +: .{[^\n]*Name=Layer 3"
         "placed|${placed}|Url=file:./made/multi_ink.tif|Url=file:./made/small.eps|Url=file:./made/inks7.pdf|Name=Pictures|Fonts +: .{"
         "text|${WORK_DIR}/made/text.job|Fonts +: .{[^\n]*FontName=|Layers +: .{"
         "mapped|${WORK_DIR}/made/mapped.job|Url=file:./made/mapped-mapped.tif|Url=file:./mapped.job.ct|Layers +: .{")
foreach(entry IN LISTS jobs)
  string(REPLACE "|" ";" fields "${entry}")
  list(POP_FRONT fields name job)
  set(saved "${WORK_DIR}/${name}.job")
  run_host("result 0" open-save "${job}" "${saved}")
  run_host("written to" xmp "${saved}" "${WORK_DIR}/${name}.xmp")
  # Block 39 holds the packet and a NUL. The two were made at different
  # times: their dates may differ, nothing else.
  run_host("block 39 at" outline "${saved}")
  if(NOT hostOutput MATCHES "block 39 at +([0-9]+), ([0-9]+) bytes")
    message(FATAL_ERROR "${name}: no block 39")
  endif()
  set(at "${CMAKE_MATCH_1}")
  math(EXPR length "${CMAKE_MATCH_2} - 1")
  # Compared as hexadecimal text (a binary file read as text may run past
  # its limit); a date is YYYY-MM-DDTHH:MM:SS in ASCII.
  file(READ "${saved}" block OFFSET ${at} LIMIT ${length} HEX)
  file(READ "${WORK_DIR}/${name}.xmp" packet HEX)
  set(digit "3[0-9]")
  set(date "${digit}${digit}${digit}${digit}2d${digit}${digit}2d${digit}${digit}54${digit}${digit}3a${digit}${digit}3a${digit}${digit}")
  string(REGEX REPLACE "${date}" "DATE" block "${block}")
  string(REGEX REPLACE "${date}" "DATE" packet "${packet}")
  string(LENGTH "${packet}" packetLength)
  if(NOT block STREQUAL packet OR packetLength LESS 2000)
    message(FATAL_ERROR "${name}: the xmp output differs from block 39 of the saved job")
  endif()
  execute_process(COMMAND exiftool -struct -xmp:all "${WORK_DIR}/${name}.xmp"
                  RESULT_VARIABLE result OUTPUT_VARIABLE read ERROR_VARIABLE errors)
  message("${read}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: exiftool cannot read the packet")
  endif()
  foreach(pattern IN LISTS fields)
    if(NOT read MATCHES "${pattern}")
      message(FATAL_ERROR "${name}: exiftool reads no \"${pattern}\" from the packet")
    endif()
  endforeach()
endforeach()

# References are relative to where the output is, however its path was
# typed: a packet written from the job's folder by a relative name, by
# names with "." and "..", by its full path, and block 39 of a save all
# name the picture beside the job "file:./sub/A.tif" and the contone file
# "file:./mapped.job.ct".
set(here "${WORK_DIR}/here")
file(MAKE_DIRECTORY "${here}/sub" "${here}/deeper")
file(COPY_FILE "${SAMPLE}" "${here}/j.job")
list(GET PICTURES 0 tiff)
file(COPY_FILE "${tiff}" "${here}/sub/A.tif")
run_host_in("${here}" "as picture [0-9]+" place j.job sub/A.tif)
run_host_in("${here}" "" make-sample mapped.job --paths 4 --mapped 3)
set(outputs "${here}|out.xmp" "${here}|./deeper/../out-dots.xmp" "${here}/deeper|../out-up.xmp"
            "${here}/deeper|${here}/out-full.xmp" "/|${here}/out-root.xmp")
foreach(entry IN LISTS outputs)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 folder)
  list(GET fields 1 output)
  file(RELATIVE_PATH job "${folder}" "${here}/j.job")
  file(RELATIVE_PATH mapped "${folder}" "${here}/mapped.job")
  run_host_in("${folder}" "written to" xmp "${job}" "${output}")
  get_filename_component(written "${output}" ABSOLUTE BASE_DIR "${folder}")
  file(READ "${written}" packet)
  string(REGEX MATCHALL "<tivane:url>[^<]*</tivane:url>" urls "${packet}")
  if(NOT urls STREQUAL "<tivane:url>file:./sub/A.tif</tivane:url>")
    message(FATAL_ERROR "xmp ${job} ${output} in ${folder} names ${urls}, not file:./sub/A.tif")
  endif()
  run_host_in("${folder}" "written to" xmp "${mapped}" "${output}")
  file(READ "${written}" packet)
  string(REGEX MATCHALL "<tivane:url>[^<]*</tivane:url>" urls "${packet}")
  if(NOT urls STREQUAL "<tivane:url>file:./mapped-mapped.tif</tivane:url>;<tivane:url>file:./mapped.job.ct</tivane:url>")
    message(FATAL_ERROR "xmp ${mapped} ${output} in ${folder} names ${urls}")
  endif()
endforeach()
run_host("block 39 at" outline "${here}/j.job")
if(NOT hostOutput MATCHES "block 39 at +([0-9]+), ([0-9]+) bytes")
  message(FATAL_ERROR "the job with sub/A.tif has no block 39")
endif()
file(READ "${here}/j.job" block OFFSET ${CMAKE_MATCH_1} LIMIT ${CMAKE_MATCH_2} HEX)
string(HEX "<tivane:url>file:./sub/A.tif</tivane:url>" reference)
if(NOT block MATCHES "${reference}")
  message(FATAL_ERROR "block 39 of the save does not name file:./sub/A.tif")
endif()

# The ticket of the same jobs: the job's own screenings by its name, each
# placed picture once, the fonts of the texts (the ticket's DTD declares no
# "Font": a ticket with fonts does not validate).
list(LENGTH PICTURES pictureCount)
set(tickets "placed|<Picture Path=|${pictureCount}|not valid"
            "text|<Font Name=|1|not valid"
            "sample|<Picture Path=|0|valid")
foreach(entry IN LISTS tickets)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 element)
  list(GET fields 2 expected)
  list(GET fields 3 validity)
  run_host("written to [^\n]* \\(${validity}\\)" ticket "${WORK_DIR}/${name}.job"
           "${WORK_DIR}/${name}-ticket.xml" --distortion 1 1)
  file(READ "${WORK_DIR}/${name}-ticket.xml" ticket)
  if(NOT ticket MATCHES "<JobScreenings Name=\"${name}\\.job\"")
    message(FATAL_ERROR "${name}: the ticket's job screenings are not named for the job")
  endif()
  string(REGEX MATCHALL "${element}" found "${ticket}")
  list(LENGTH found count)
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "${name}: ${count} \"${element}\" in the ticket, not ${expected}")
  endif()
endforeach()

# A packet that cannot be written: a failure with the system's reason, and
# nothing left behind.
set(missing "${WORK_DIR}/no-such-folder/out.xmp")
execute_process(COMMAND "${HOST}" xmp "${SAMPLE}" "${missing}" RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(result EQUAL 0 OR output MATCHES "written" OR NOT errors MATCHES "cannot write .*: No such file or directory")
  message(FATAL_ERROR "xmp into a missing folder did not fail with its reason")
endif()
if(EXISTS "${WORK_DIR}/no-such-folder")
  message(FATAL_ERROR "xmp into a missing folder made something")
endif()
