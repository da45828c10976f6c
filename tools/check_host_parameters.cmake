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
