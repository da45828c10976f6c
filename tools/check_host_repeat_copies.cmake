# `repeat` reports the copies it placed, for every pattern (a pattern that
# shifts rows or columns places fewer than rows times columns): the count
# line against the placed pictures of the saved job. And a repeat of an RGB
# TIFF, an RGB JPEG and a grey JPEG with a black (or red) corner marker
# renders black (or red) at every copy's corner: the new job has the inks
# the picture's conversion uses.
#
#   cmake -DHOST=<tivane_host> -DWORK_DIR=<scratch folder> -P check_host_repeat_copies.cmake
foreach(variable HOST WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_host_repeat_copies: ${variable} is not set")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/check_host_run.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# A 20 x 10 mm label (200 x 100 pixels at 254 an inch), white with a 20
# pixel (2 mm) marker in its top left corner.
function(make_label name colour type)
  execute_process(COMMAND convert -size 200x100 xc:white -fill ${colour}
                          -draw "rectangle 0,0 19,19" -type ${type} -depth 8 -quality 98
                          -density 254 -units PixelsPerInch "${WORK_DIR}/${name}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ImageMagick could not write ${name}")
  endif()
endfunction()
make_label(label.tif black Grayscale)

foreach(pattern "Rectangular" "Horizontal Minus 1" "Vertical Minus 1" "Horizontal" "Vertical"
                "HorizontalRound" "VerticalRound")
  string(REPLACE " " "_" name "${pattern}")
  run_host("3 rows, 3 columns, [0-9]+ copies" repeat "${WORK_DIR}/label.tif"
           "${WORK_DIR}/${name}.job" --rows 3 --columns 3 --gap 2,3 --pattern "${pattern}")
  string(REGEX MATCH "([0-9]+) copies" copies "${hostOutput}")
  set(copies ${CMAKE_MATCH_1})
  run_host("" tree "${WORK_DIR}/${name}.job")
  string(REGEX MATCHALL "paint kind placed" placed "${hostOutput}")
  list(LENGTH placed count)
  if(NOT copies EQUAL count)
    message(FATAL_ERROR "${pattern}: ${copies} copies reported, ${count} placed")
  endif()
  if(pattern MATCHES "Minus 1|Round" AND NOT count EQUAL 8)
    message(FATAL_ERROR "${pattern}: ${count} copies placed, not 8 (a shifted row holds one fewer)")
  endif()
endforeach()

# Rendered at 127 ppi a copy is 100 x 50 pixels and the marker 10 x 10; the
# copies step by 20 + 3 mm across (115 pixels) and 10 + 2 mm down (60).
set(labels "black.tif|black|TrueColor|dark" "black.jpg|black|TrueColor|dark"
           "grey.jpg|black|Grayscale|dark" "red.tif|red|TrueColor|red"
           "red.jpg|red|TrueColor|red")
foreach(label IN LISTS labels)
  string(REPLACE "|" ";" fields "${label}")
  list(GET fields 0 name)
  list(GET fields 1 colour)
  list(GET fields 2 type)
  list(GET fields 3 expected)
  make_label(${name} ${colour} ${type})
  run_host("2 rows, 2 columns, 4 copies" repeat "${WORK_DIR}/${name}" "${WORK_DIR}/${name}.job"
           --rows 2 --columns 2 --gap 2,3)
  run_host("" render "${WORK_DIR}/${name}.job" "${WORK_DIR}/${name}-render" --resolution 127)
  foreach(corner "5,5" "120,5" "5,65" "120,65" "50,30")
    execute_process(COMMAND convert "${WORK_DIR}/${name}-render/preview.png"
                            -format "%[fx:int(255*p{${corner}}.r)] %[fx:int(255*p{${corner}}.g)] %[fx:int(255*p{${corner}}.b)]"
                            info:
                    OUTPUT_VARIABLE rgb RESULT_VARIABLE result)
    separate_arguments(rgb)
    list(GET rgb 0 r)
    list(GET rgb 1 g)
    list(GET rgb 2 b)
    if(corner STREQUAL "50,30")
      set(ok FALSE)
      if(r GREATER 230 AND g GREATER 230 AND b GREATER 230)
        set(ok TRUE)  # the label's white middle
      endif()
    elseif(expected STREQUAL "dark")
      set(ok FALSE)
      if(r LESS 80 AND g LESS 80 AND b LESS 80)
        set(ok TRUE)
      endif()
    else()
      set(ok FALSE)
      if(r GREATER 150 AND g LESS 110 AND b LESS 110)
        set(ok TRUE)
      endif()
    endif()
    if(NOT result EQUAL 0 OR NOT ok)
      message(FATAL_ERROR "${name}: the render at ${corner} is ${r} ${g} ${b}, not ${expected}")
    endif()
  endforeach()
endforeach()
