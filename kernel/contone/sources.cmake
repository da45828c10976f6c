# Sources of kernellib in kernel/contone/.
list(APPEND KERNELLIB_SOURCES
  contone/contone_init.cpp
  contone/contone_output.cpp
  contone/contone_transfer.cpp
  contone/ct_file.cpp
  contone/display_queue.cpp
  contone/element_rows.cpp
  contone/map_access.cpp
  contone/map_analysis.cpp
  contone/map_channel_readers.cpp
  contone/map_channels.cpp
  contone/map_copy.cpp
  contone/map_drawing.cpp
  contone/map_image_link.cpp
  contone/map_psd_queries.cpp
  contone/map_rebuild.cpp
  contone/map_sampling.cpp
  contone/map_streams.cpp
  contone/map_records.cpp
  contone/ict_file.cpp
  contone/map_store.cpp
  contone/map_tiff_export.cpp
  contone/placed_picture_mapping.cpp
  contone/tile_cache.cpp
  contone/tile_pool.cpp
)
