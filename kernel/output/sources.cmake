# Sources of kernellib in kernel/output/.
list(APPEND KERNELLIB_SOURCES
  output/devices.cpp
  output/job_info.cpp
  output/job_ticket.cpp
  output/job_ticket_dtd.cpp
  output/job_ticket_screenings.cpp
  output/job_version.cpp
  output/output_blocks.cpp
  output/plate_mounting.cpp
  output/xmp_composer.cpp
  output/xmp_packet.cpp
  output/station_numbers.cpp
  output/preview_writer.cpp
  output/separated_preview.cpp
  output/stroke_info.cpp
  output/cip3.cpp
  output/engraving_ticket.cpp
  output/gravure_jobticket.cpp
  output/gravure_tiff.cpp
  output/thumbnail_writer.cpp
  output/tiff_output.cpp
)
