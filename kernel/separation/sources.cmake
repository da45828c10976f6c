# Sources of kernellib in kernel/separation/.
list(APPEND KERNELLIB_SOURCES
  separation/cm_converter.cpp
  separation/color_books.cpp
  separation/color_list.cpp
  separation/color_spaces.cpp
  separation/color_sync.cpp
  separation/copy_separations.cpp
  separation/ink_coverage.cpp
  separation/ink_book_controller.cpp
  separation/original_picture.cpp
  separation/scan_line_streams.cpp
  separation/separate.cpp
  separation/separation_blocks.cpp
  separation/separation_edit.cpp
  separation/separation_file.cpp
  separation/separation_init.cpp
  separation/separation_list.cpp
  separation/separation_parameters.cpp
  separation/separation_usage.cpp
  separation/shading.cpp
  separation/separation_colors.cpp
  separation/separations_controller.cpp
)
