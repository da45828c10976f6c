// Services of the job model that the job record and start-up call (layini in
// layers.cpp, filreaini in file_open_save.cpp, archiveini in archive.cpp).
#pragma once

#include <kernel/job/archive.h>
#include <kernel/job/file_state.h>
#include <kernel/job/notes.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <cstddef>
#include <functional>
#include <string_view>

class jobstr;

// Copies at most `capacity - 1` bytes of UTF-8 text and a NUL to `out`,
// cutting before a character, never inside one; returns the bytes copied.
std::size_t ArchiveCopyText(std::string_view text, char* out, std::size_t capacity);

void layini();
void filreaini();
void archiveini();
// Start-up and shutdown of the edit history: the listener through which the
// certification service reads the jobs' edit histories.
void EditHistoryListInitialize();
void EditHistoryListFinalize();
