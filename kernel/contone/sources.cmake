# Sources of kernellib in kernel/contone/.
list(APPEND KERNELLIB_SOURCES
  contone/contone_init.cpp
)
