# Sources of kernellib in kernel/job/.
list(APPEND KERNELLIB_SOURCES
  job/clipboard.cpp
  job/edit_history.cpp
  job/contone_file.cpp
  job/file_open_save.cpp
  job/file_selector.cpp
  job/flow_folder.cpp
  job/job_blocks_pending.cpp
  job/job_file.cpp
  job/job_file_blocks.cpp
  job/job_file_outline.cpp
  job/job_list.cpp
  job/job_opener.cpp
  job/archive.cpp
  job/jobstr.cpp
  job/layers.cpp
  job/notes.cpp
  job/object_operations.cpp
  job/object_records.cpp
  job/processing_mode.cpp
  job/relative_references.cpp
  job/run_mode.cpp
  job/softmask_visitors.cpp
  job/startup.cpp
  job/system_info.cpp
  job/undo.cpp
)
