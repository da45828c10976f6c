# Sources of kernellib in kernel/picture/.
list(APPEND KERNELLIB_SOURCES
  picture/contone_tile_source.cpp
  picture/eps_comments.cpp
  picture/eps_pictures.cpp
  picture/paimap_group_creator.cpp
  picture/picture_clipping_path.cpp
  picture/picture_colour_sync.cpp
  picture/picture_init.cpp
  picture/picture_kinds.cpp
  picture/picture_numbers.cpp
  picture/picture_queries.cpp
  picture/picture_record.cpp
  picture/picture_records_pending.cpp
  picture/picture_references.cpp
  picture/picture_search_pending.cpp
  picture/picture_tables.cpp
  picture/placed_job_files.cpp
  picture/picture_types_pending.cpp
  picture/pixel_draw.cpp
  picture/pixel_readers.cpp
  picture/raster_formats_pending.cpp
  picture/raster_pictures.cpp
  picture/raster_rip.cpp
  picture/separation_remapping.cpp
  picture/xml_in.cpp
)
