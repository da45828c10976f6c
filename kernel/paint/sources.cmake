# Sources of kernellib in kernel/paint/.
list(APPEND KERNELLIB_SOURCES
  paint/gradation_bands.cpp
  paint/gradation_fill.cpp
  paint/gradation_output.cpp
  paint/gradation_raster.cpp
  paint/gradation_records.cpp
  paint/gradation_sampling.cpp
  paint/gradation_values.cpp
  paint/gradations.cpp
  paint/paint_create.cpp
  paint/paint_init.cpp
  paint/paint_pictures_pending.cpp
  paint/paint_queries.cpp
  paint/paint_records.cpp
  paint/paint_sampling.cpp
  paint/paint_screen_edit.cpp
  paint/paint_seps.cpp
  paint/paint_spread.cpp
  paint/paint_stack.cpp
  paint/paint_table.cpp
  paint/paint_transform.cpp
  paint/paint_values.cpp
  paint/paint_visitors.cpp
  paint/pattern_expand.cpp
  paint/pattern_records.cpp
  paint/patterns.cpp
)
