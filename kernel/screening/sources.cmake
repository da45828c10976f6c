# Sources of kernellib in kernel/screening/.
list(APPEND KERNELLIB_SOURCES
  screening/calibration.cpp
  screening/device_names.cpp
  screening/dot_shapes.cpp
  screening/extended_screening.cpp
  screening/dotgain.cpp
  screening/screening_blocks.cpp
  screening/screening_dialog.cpp
  screening/screening_init.cpp
  screening/screening_parameters.cpp
  screening/screen_dictionary.cpp
  screening/screen_file.cpp
  screening/screen_visitors.cpp
  screening/screens.cpp
  screening/screens_controller.cpp
)
