// Asynchronous block transfers on file handles: positioned reads and writes
// that a caller starts and later polls, one at a time per handle, with an
// optional write-behind cache that gathers consecutive writes.
//
//   filasyope(&file, ref, true);
//   filasywri(&file, offset, tile, 65536);   // 0: started
//   while (filasydon(&file) == 0) { ... other work ... }
//
// The buffer of a transfer stays the caller's and must stay valid (and, for a
// write, unchanged) until `filasydon` reports the end; with the cache on, a
// write's bytes are copied at once. A handle runs at most one transfer;
// starting another while one is running is kFilErrParam. Closing or
// destroying the handle waits for a running transfer and writes what the
// cache gathered (`Discard` drops it). Sequential reads and writes on the same
// handle see the file as the transfers left it; bytes still gathered in the
// cache reach the file only when the cache writes them.
//
// The transfers are done by an `AsyncBackend`: the system's performs each
// positioned read or write when it is started; tests install their own to
// decide when a transfer ends and whether it fails.
#pragma once

#include <sysio/fil.h>
#include <sysio/sysio_export.h>

#include <cstddef>
#include <memory>

namespace QorSys {

class filref;

// Opens an existing file for asynchronous reads (and sequential ones), or,
// `writable`, for reads and writes in place, creating an empty file when
// there is none (not a safe save: transfers go straight to the file).
// Returns 0 or a negative code; the handle is then closed.
SYSIO_API int filasyope(fil* file, const filref& ref, bool writable);
// Starts reading `length` bytes at `offset` into `buffer`. A read cut off by
// the end of the file fails with kFilErrEOF (the rest of `buffer` is zeroed).
// Returns 0 when started, else a negative code (nothing started).
SYSIO_API int filasyrea(fil* file, long offset, void* buffer, long length);
// Starts writing `length` bytes of `buffer` at `offset`. Returns 0 when
// started (or gathered by the cache), else a negative code.
SYSIO_API int filasywri(fil* file, long offset, const void* buffer, long length);
// Polls the transfer of the handle: 0 while it runs, -1 when it failed (the
// code is the handle's error, `GetFileErrorMessage` gives its text), 1 when it
// is done or nothing was started. Never throws.
SYSIO_API int filasydon(fil* file);
// Waits until the transfer of the handle ends; the result of `filasydon`.
SYSIO_API int FilAsyncWait(fil* file);
// Starts gathering writes: consecutive writes of up to `cacheSize` bytes in
// all are kept in memory and written as one transfer when the next write does
// not follow on, the cache is full, a read starts, or the cache ends. A cache
// already on keeps its bytes and takes the new size. `cacheSize` is clamped
// to 0..kFilAsyncMaxCache; 0 turns gathering off (as `filasycacend`).
// Returns 0 or a negative code.
inline constexpr long kFilAsyncMaxCache = 64L * 1024 * 1024;
SYSIO_API int filasycacbeg(fil* file, long cacheSize);
// Waits for the running transfer, writes what the cache gathered and turns
// gathering off. Returns 0 or the code of a failed transfer (a failure of the
// transfer it waited for is reported here, not by a later `filasydon`).
SYSIO_API int filasycacend(fil* file);

// ---- Backend --------------------------------------------------------------------

// One positioned transfer on an open descriptor.
struct AsyncTransfer {
  int fd = -1;
  long offset = 0;
  void* bytes = nullptr;  // read into, or written from
  size_t length = 0;
  bool write = false;
};

// A transfer started by a backend.
class SYSIO_API AsyncOperation {
 public:
  virtual ~AsyncOperation();
  // 0 while running, 1 when done, a negative code when it failed. Once ended,
  // every later poll gives the same answer.
  virtual int Poll() = 0;
  // Blocks until the transfer ends; 1 or a negative code.
  virtual int Wait() = 0;
};

class SYSIO_API AsyncBackend {
 public:
  virtual ~AsyncBackend();
  // Starts `transfer`; never null. The layer polls or waits for the operation
  // until it ends before it destroys it.
  virtual std::unique_ptr<AsyncOperation> Start(const AsyncTransfer& transfer) = 0;
};

// Installs `backend` for every handle and returns the one installed before
// (null for the system's). Not owned; install it while no transfer runs and
// keep it alive while installed. Null restores the system's.
SYSIO_API AsyncBackend* SetAsyncBackend(AsyncBackend* backend);

}  // namespace QorSys
