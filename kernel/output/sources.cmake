# Sources of kernellib in kernel/output/.
list(APPEND KERNELLIB_SOURCES
  output/job_version.cpp
  output/output_blocks.cpp
  output/output_init.cpp
  output/tiff_output.cpp
)
