# Sources of kernellib in kernel/creator/.
list(APPEND KERNELLIB_SOURCES
  creator/blends.cpp
  creator/cad_data.cpp
  creator/clipping_path.cpp
  creator/creator.cpp
  creator/creator_blocks.cpp
  creator/creator_init.cpp
  creator/fill_pictures.cpp
  creator/nested_parameters.cpp
  creator/position.cpp
  creator/repetition_creators.cpp
  creator/shape_paths.cpp
  creator/shapes.cpp
  creator/spread_choke.cpp
  creator/staggered_cut.cpp
  creator/strokes.cpp
  creator/thin_part_creators.cpp
  creator/clipping_path_hooks.cpp
)
