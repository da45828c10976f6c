# Sources of kernellib in kernel/edit/.
list(APPEND KERNELLIB_SOURCES
  edit/border.cpp
  edit/boxes.cpp
  edit/boxes_file.cpp
  edit/edit_init.cpp
  edit/fill_segments_pending.cpp
  edit/guides.cpp
  edit/picture_display_resolution.cpp
  edit/measure.cpp
  edit/text_paint_codes_pending.cpp
  edit/text_records.cpp
  edit/text_transform_pending.cpp
  edit/transform.cpp
  edit/ruler.cpp
)
