// Thin POSIX helpers of the file layer: whole-range positioned reads and
// writes that retry after interruptions, and the mapping from errno to the
// layer's codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QorSys::PosixIo {

// Reads up to `count` bytes at `offset`, stopping early only at the end of the
// file. Returns the number read, or -errno.
long ReadAt(int fd, void* bytes, size_t count, long offset);
// Writes all `count` bytes at `offset`. Returns 0, or -errno.
int WriteAt(int fd, const void* bytes, size_t count, long offset);

// Starts writing the cached pages of `count` bytes at `offset` to the disk
// without waiting for them, where the system can (best effort: a later
// fsync still makes the file durable and reports what failed).
void StartWriteback(int fd, long offset, long count);

// The layer's code for an errno value. `creating` tells a missing folder
// (ENOENT while creating a file) from a missing file.
int CodeFromErrno(int err, bool creating);

// The errno behind the latest failure this thread's layer reported as
// `code` through CodeFromErrno; 0 when that code came from no system error.
int SystemErrorOf(int code);

// Eight random lowercase letters and digits for names of temporary files.
std::string RandomSuffix();

// Makes the new entry of a renamed file durable: syncs the folder that holds
// it, as far as its file system lets a folder be synced.
void SyncFolder(const std::string& folder);

}  // namespace QorSys::PosixIo
