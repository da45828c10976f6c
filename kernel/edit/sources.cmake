# Sources of kernellib in kernel/edit/.
list(APPEND KERNELLIB_SOURCES
  edit/border.cpp
  edit/boxes.cpp
  edit/boxes_file.cpp
  edit/transform_bounds.cpp
  edit/vectorize.cpp
  edit/edit_init.cpp
  edit/fill_helpers.cpp
  edit/select_by_point.cpp
  edit/guides.cpp
  edit/grid_warp.cpp
  edit/grid_warp_file.cpp
  edit/grid_warp_mapping.cpp
  edit/grid_warp_raster.cpp
  edit/grid_warp_record.cpp
  edit/job_compare.cpp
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
list(APPEND KERNELLIB_SOURCES
  edit/thin_parts.cpp
  edit/thin_part_fixes.cpp
)
# The thin-part search runs on the skeleton layer.
cmake_language(DEFER CALL target_link_libraries kernellib_obj PUBLIC rodlib)
cmake_language(DEFER CALL target_link_libraries kernellib PUBLIC rodlib)
