# Sources of kernellib in kernel/render/.
list(APPEND KERNELLIB_SOURCES
  render/cache_object.cpp
  render/circular_paint_getter.cpp
  render/cmyk_converter.cpp
  render/densitometer.cpp
  render/engine.cpp
  render/environment.cpp
  render/gradation_noise.cpp
  render/group_paint_getter.cpp
  render/line_composer.cpp
  render/multistep_paint_getter.cpp
  render/linear_paint_getter.cpp
  render/mapped_paint_getter.cpp
  render/options.cpp
  render/paint_data.cpp
  render/placed_job_ripper.cpp
  render/placed_paint_getters.cpp
  render/oversampling.cpp
  render/rgb_converter.cpp
  render/scan_converter.cpp
  render/scan_converter_data.cpp
  render/scan_line.cpp
  render/separation_table.cpp
  render/show_message_exception.cpp
  render/single_cell_pattern_getter.cpp
  render/soft_mask.cpp
  render/tile_handler.cpp
  render/value_stepper.cpp
)
# The image-line stream the scan converter implements; linked once kernellib exists.
cmake_language(DEFER CALL target_link_libraries kernellib_obj PUBLIC imagelib)
cmake_language(DEFER CALL target_link_libraries kernellib PUBLIC imagelib)
