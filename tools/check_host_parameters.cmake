# Parameters that change the artwork end to end: `make-sample --parameters`
# binds two texts and a box to user parameters; `fill` applies each record
# of a database in turn, and the job saved and opened again shows the
# record's values (the texts' characters, the box's size) and `params`
# marks the parameters used; surfaces never computed are empty.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_parameters.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_parameters: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(job "${WORK_DIR}/bound.job")
run_host("bound two texts and a box;  result 0\n" make-sample "${job}" --paths 4 --parameters)
run_host("text \"Customer: Sample customer\\.\";text \"Product: Sample product\\.\"" tree "${job}")
# Ink coverage never computed leaves the surfaces and percentages empty.
run_host("written to" params "${job}" "${WORK_DIR}/bound.xml")
file(READ "${WORK_DIR}/bound.xml" xml)
if(NOT xml MATCHES "<Surface */>" OR xml MATCHES "inf<")
  message(FATAL_ERROR "the parameters show a surface never computed as a value")
endif()

# The records: customer, product, height and width (mm).
set(records "Acme Foods|Jam|30|50" "Bolt and Sons|Tea|20|70" "Crane|Soap|45|35")
set(database "Customer;Product;Height;Width\n")
foreach(record IN LISTS records)
  string(REPLACE "|" ";" line "${record}")
  string(APPEND database "${line}\n")
endforeach()
file(WRITE "${WORK_DIR}/records.txt" "${database}")

set(index 0)
foreach(record IN LISTS records)
  string(REPLACE "|" ";" fields "${record}")
  list(GET fields 0 customer)
  list(GET fields 1 product)
  list(GET fields 2 height)
  list(GET fields 3 width)
  set(out "${WORK_DIR}/record${index}.job")
  run_host("record ${index} applied;saved to .*\\(result 0\\)" fill "${job}"
           "${WORK_DIR}/records.txt" ${index} "${out}")
  run_host("text \"Customer: ${customer}\\.\";text \"Product: ${product}\\.\";size [0-9]+ x [0-9]+" tree
           "${out}")
  string(REGEX MATCH "size ([0-9]+) x ([0-9]+)" size "${hostOutput}")
  set(sizeV ${CMAKE_MATCH_1})
  set(sizeH ${CMAKE_MATCH_2})
  # The box is the record's height and width: mm times the units per inch
  # over 25.4, to a unit of rounding.
  run_host(" units per inch" outline "${out}")
  string(REGEX MATCH "([0-9]+) units per inch" ppi "${hostOutput}")
  set(ppi ${CMAKE_MATCH_1})
  math(EXPR wantedV "${height} * ${ppi} * 10 / 254")
  math(EXPR wantedH "${width} * ${ppi} * 10 / 254")
  math(EXPR offV "${sizeV} - ${wantedV}")
  math(EXPR offH "${sizeH} - ${wantedH}")
  if(offV GREATER 1 OR offV LESS -1 OR offH GREATER 1 OR offH LESS -1)
    message(FATAL_ERROR "record ${index}: the box is ${sizeV} x ${sizeH} units, not ${height} x ${width} mm (${wantedV} x ${wantedH})")
  endif()
  run_host("written to" params "${out}" "${WORK_DIR}/record${index}.xml")
  file(READ "${WORK_DIR}/record${index}.xml" xml)
  foreach(name Customer Product Height Width)
    if(NOT xml MATCHES "Name=\"${name}\" Used=\"true\"")
      message(FATAL_ERROR "record ${index}: ${name} is not marked used")
    endif()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

# Databases of other forms: each gives the bound texts and the box their
# record holds; a size no box can have (negative, or beyond the artwork)
# leaves that size as it was and says so; a line over the limit is named.
run_host(" units per inch" outline "${job}")
string(REGEX MATCH "([0-9]+) units per inch" ppi "${hostOutput}")
set(ppi ${CMAKE_MATCH_1})
string(ASCII 239 187 191 bom)
# A last field that takes the line past the limit.
string(REPEAT "A" 100050 longName)
# name | database (<S> for ";") | customer text | product text | height mm | width mm |
# message
set(cases
  "header|Customer<S>Product<S>Height<S>Width\nAcme<S>Jam<S>30 mm<S>50 mm\n|Acme|Jam|30|50|"
  "mark, tabs and CR LF|${bom}Customer\tProduct\tHeight\tWidth\r\nAcme\tJam\t30\t50\r\n|Acme|Jam|30|50|"
  "transposed|Customer<S>Acme\nProduct<S>Jam\nHeight<S>30\nWidth<S>50\n|Acme|Jam|30|50|"
  "quoted line break|Customer<S>Product<S>Height<S>Width\n\"Acme\nFoods\"<S>Jam<S>30<S>50\n|Acme.Foods|Jam|30|50|"
  "negative height|Customer<S>Product<S>Height<S>Width\nAcme<S>Jam<S>-5 mm<S>30 mm\n|Acme|Jam|40|30|the size -5 mm is negative"
  "huge height|Customer<S>Product<S>Height<S>Width\nAcme<S>Jam<S>100000 mm<S>30 mm\n|Acme|Jam|40|60|beyond the artwork"
  "a line over the limit|Customer<S>Product<S>Height<S>Width<S>Notes\nAcme<S>Jam<S>30<S>50<S>${longName}\n|Acme|Jam|30|50|Line 2 of forms.txt is longer than 99999 bytes")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 what)
  list(GET fields 1 database)
  string(REPLACE "<S>" ";" database "${database}")
  list(GET fields 2 customer)
  list(GET fields 3 product)
  list(GET fields 4 height)
  list(GET fields 5 width)
  list(LENGTH fields count)
  set(said "")
  if(count GREATER 6)
    list(GET fields 6 said)
  endif()
  file(WRITE "${WORK_DIR}/forms.txt" "${database}")
  set(out "${WORK_DIR}/forms.job")
  run_host("record 0 applied;saved to .*\\(result 0\\)" fill "${job}" "${WORK_DIR}/forms.txt" 0
           "${out}")
  if(NOT said STREQUAL "" AND NOT hostOutput MATCHES "${said}")
    message(FATAL_ERROR "${what}: fill does not say \"${said}\"")
  endif()
  if(said STREQUAL "" AND hostOutput MATCHES "message")
    message(FATAL_ERROR "${what}: fill said something:\n${hostOutput}")
  endif()
  run_host("text \"Customer: ${customer}[^\"]*\";text \"Product: ${product}\\.\";size [0-9]+ x [0-9]+"
           tree "${out}")
  string(REGEX MATCH "size ([0-9]+) x ([0-9]+)" size "${hostOutput}")
  math(EXPR wantedV "${height} * ${ppi} * 10 / 254")
  math(EXPR wantedH "${width} * ${ppi} * 10 / 254")
  math(EXPR offV "${CMAKE_MATCH_1} - ${wantedV}")
  math(EXPR offH "${CMAKE_MATCH_2} - ${wantedH}")
  if(offV GREATER 1 OR offV LESS -1 OR offH GREATER 1 OR offH LESS -1)
    message(FATAL_ERROR "${what}: the box is ${CMAKE_MATCH_1} x ${CMAKE_MATCH_2} units, not ${height} x ${width} mm")
  endif()
endforeach()
