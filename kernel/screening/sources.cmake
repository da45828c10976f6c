# Sources of kernellib in kernel/screening/.
list(APPEND KERNELLIB_SOURCES
  screening/screening_blocks.cpp
  screening/screening_init.cpp
  screening/screening_pending.cpp
)
