# Sources of kernellib in kernel/picture/.
list(APPEND KERNELLIB_SOURCES
  picture/picture_colour_sync.cpp
  picture/picture_init.cpp
  picture/picture_records_pending.cpp
  picture/picture_types_pending.cpp
)
