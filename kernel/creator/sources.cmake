# Sources of kernellib in kernel/creator/.
list(APPEND KERNELLIB_SOURCES
  creator/cad_data.cpp
  creator/creator.cpp
  creator/creator_blocks.cpp
  creator/creator_init.cpp
  creator/ellipse_pending.cpp
  creator/fill_pictures.cpp
  creator/nested_parameters.cpp
  creator/repetition_creators.cpp
)
