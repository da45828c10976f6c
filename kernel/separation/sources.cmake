# Sources of kernellib in kernel/separation/.
list(APPEND KERNELLIB_SOURCES
  separation/separation_blocks.cpp
  separation/separation_init.cpp
)
