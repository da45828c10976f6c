# Sources of kernellib in kernel/paint/.
list(APPEND KERNELLIB_SOURCES
  paint/paint_init.cpp
  paint/paint_records.cpp
)
