# Sources of kernellib in kernel/parameters/.
list(APPEND KERNELLIB_SOURCES
  parameters/parameters_blocks.cpp
  parameters/parameters_init.cpp
)
