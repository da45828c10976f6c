# Sources of kernellib in kernel/edit/.
list(APPEND KERNELLIB_SOURCES
  edit/border.cpp
  edit/boxes.cpp
  edit/boxes_file.cpp
  edit/transform_bounds.cpp
  edit/edit_init.cpp
  edit/fill_helpers.cpp
  edit/select_by_point.cpp
  edit/guides.cpp
  edit/selection.cpp
  edit/selection_setops.cpp
  edit/split_beneath.cpp
  edit/marks.cpp
  edit/picture_display_resolution.cpp
  edit/measure.cpp
  edit/missing_fonts.cpp
  edit/fonts_controller.cpp
  edit/text_calculation.cpp
  edit/text_creator.cpp
  edit/text_outlines.cpp
  edit/text_paint_codes.cpp
  edit/text_records.cpp
  edit/texts.cpp
  edit/transform.cpp
  edit/used_pictures.cpp
  edit/ruler.cpp
)
