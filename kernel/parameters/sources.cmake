# Sources of kernellib in kernel/parameters/.
list(APPEND KERNELLIB_SOURCES
  parameters/certified_prefs.cpp
  parameters/parameter_database.cpp
  parameters/parameter_export.cpp
  parameters/parameter_file.cpp
  parameters/parameter_key_index.cpp
  parameters/parameter_neighbours.cpp
  parameters/parameter_numbers.cpp
  parameters/parameter_objects.cpp
  parameters/parameter_paints.cpp
  parameters/parameter_tree.cpp
  parameters/parameter_updates.cpp
  parameters/parameter_values.cpp
  parameters/parameters_blocks.cpp
  parameters/parameters_init.cpp
  parameters/server_checks.cpp
  parameters/server_import.cpp
  parameters/server_link.cpp
  parameters/server_parameters.cpp
)
