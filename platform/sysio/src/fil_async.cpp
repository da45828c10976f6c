// Asynchronous block transfers: a queue of positioned transfers per handle
// (a cache write may have to go before the transfer asked for), run one after
// another through the installed backend.
#include <sysio/fil_async.h>

#include "platform/sysio/src/fil_impl_p.h"
#include "platform/sysio/src/posix_io_p.h"

#include <sysio/filref.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace QorSys {

namespace {

// The system's backend: each transfer is done when it is started.
class FinishedOperation : public AsyncOperation {
 public:
  explicit FinishedOperation(int result) : mResult(result) {}
  int Poll() override { return mResult; }
  int Wait() override { return mResult; }

 private:
  int mResult;
};

class SystemBackend : public AsyncBackend {
 public:
  std::unique_ptr<AsyncOperation> Start(const AsyncTransfer& transfer) override {
    int result = 1;
    if (transfer.write) {
      const int written =
          PosixIo::WriteAt(transfer.fd, transfer.bytes, transfer.length, transfer.offset);
      if (written != 0) result = PosixIo::CodeFromErrno(-written, false);
    } else {
      const long got =
          PosixIo::ReadAt(transfer.fd, transfer.bytes, transfer.length, transfer.offset);
      if (got < 0) {
        result = PosixIo::CodeFromErrno(static_cast<int>(-got), false);
      } else if (static_cast<size_t>(got) < transfer.length) {
        std::memset(static_cast<uint8_t*>(transfer.bytes) + got, 0,
                    transfer.length - static_cast<size_t>(got));
        result = kFilErrEOF;
      }
    }
    return std::make_unique<FinishedOperation>(result);
  }
};

AsyncBackend*& InstalledBackend() {
  static AsyncBackend* backend = nullptr;
  return backend;
}

AsyncBackend& Backend() {
  static SystemBackend system;
  AsyncBackend* installed = InstalledBackend();
  return installed != nullptr ? *installed : system;
}

}  // namespace

AsyncOperation::~AsyncOperation() = default;
AsyncBackend::~AsyncBackend() = default;

AsyncBackend* SetAsyncBackend(AsyncBackend* backend) {
  return std::exchange(InstalledBackend(), backend);
}

class FilAsyncState {
 public:
  struct Step {
    AsyncTransfer transfer;
    std::vector<uint8_t> owned;  // bytes of a cache write, kept until it ends
  };

  std::deque<Step> steps;  // waiting to start, in order
  Step current;            // the running step (while `running`)
  std::unique_ptr<AsyncOperation> running;
  bool failed = false;  // a step of the current request failed

  long cacheSize = 0;  // 0: writes are not gathered
  long cacheStart = 0;
  std::vector<uint8_t> cache;

  bool Busy() const { return running != nullptr || !steps.empty(); }

  // Moves the gathered bytes into a write step.
  void QueueCacheWrite(int fd) {
    if (cache.empty()) return;
    Step step;
    step.owned = std::move(cache);
    cache.clear();
    step.transfer = {fd, cacheStart, step.owned.data(), step.owned.size(), true};
    steps.push_back(std::move(step));
  }
};

void FilAsyncStateDeleter::operator()(FilAsyncState* state) const { delete state; }

namespace {

FilAsyncState& StateOf(fil* file) {
  auto& state = FilImpl::Async(file);
  if (!state) state.reset(new FilAsyncState());
  return *state;
}

void RecordFailure(fil* file, FilAsyncState& state, int code) {
  state.failed = true;
  FilImpl::FailQuiet(file, code);
}

// Runs the steps as far as they go without waiting (`wait` false) or to the
// end. Returns 0 while a step runs, else 1 (`failed` tells how it ended).
int Advance(fil* file, FilAsyncState& state, bool wait) {
  for (;;) {
    if (state.running) {
      const int result = wait ? state.running->Wait() : state.running->Poll();
      if (result == 0) return 0;
      state.running.reset();
      state.current = {};
      if (result < 0) {
        RecordFailure(file, state, result);
        state.steps.clear();  // the rest of the request is not done
      }
    }
    if (state.steps.empty()) return 1;
    state.current = std::move(state.steps.front());
    state.steps.pop_front();
    state.current.transfer.fd = FilImpl::Descriptor(file);
    if (!state.current.owned.empty()) state.current.transfer.bytes = state.current.owned.data();
    state.running = Backend().Start(state.current.transfer);
  }
}

// Checks shared by the starting calls; gets the sequential buffer out of the
// way so that both kinds of access see the same bytes.
int PrepareStart(fil* file, long offset, const void* buffer, long length, bool write) {
  if (!file->IsOpen()) return FilImpl::FailQuiet(file, kFilErrNotOpen);
  if (write && file->GetMode() == FileMode::kRead) {
    return FilImpl::FailQuiet(file, kFilErrWrongMode);
  }
  if (offset < 0 || length < 0 || (length > 0 && buffer == nullptr)) return kFilErrParam;
  if (FilImpl::Async(file) && FilImpl::Async(file)->Busy()) return kFilErrParam;
  if (file->filout) {
    if (int code = FilImpl::Flush(file, false)) return code;
  } else if (write) {
    FilImpl::DropReadAhead(file);  // the bytes read ahead may be about to change
  }
  return kFilErrNone;
}

// Advances and reports the end of the request once: 0, -1 or 1.
int AdvanceAndReport(fil* file, FilAsyncState& state, bool wait) {
  if (Advance(file, state, wait) == 0) return 0;
  return std::exchange(state.failed, false) ? -1 : 1;
}

// A new request: a failure of an earlier one that nobody polled stays only
// on the handle.
FilAsyncState& BeginRequest(fil* file) {
  FilAsyncState& state = StateOf(file);
  state.failed = false;
  return state;
}

}  // namespace

int filasyope(fil* file, const filref& ref, bool writable) {
  if (file == nullptr) return kFilErrParam;
  return FilImpl::OpenAsync(file, ref.getFullPathAsUtf8(), writable);
}

int filasyrea(fil* file, long offset, void* buffer, long length) {
  if (int code = PrepareStart(file, offset, buffer, length, false)) return code;
  FilAsyncState& state = BeginRequest(file);
  state.QueueCacheWrite(FilImpl::Descriptor(file));
  FilAsyncState::Step step;
  step.transfer = {FilImpl::Descriptor(file), offset, buffer, static_cast<size_t>(length), false};
  state.steps.push_back(std::move(step));
  Advance(file, state, false);
  return kFilErrNone;
}

int filasywri(fil* file, long offset, const void* buffer, long length) {
  if (int code = PrepareStart(file, offset, buffer, length, true)) return code;
  FilAsyncState& state = BeginRequest(file);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const size_t count = static_cast<size_t>(length);
  if (state.cacheSize > 0) {
    const bool follows =
        !state.cache.empty() && offset == state.cacheStart + static_cast<long>(state.cache.size());
    if (!follows || state.cache.size() + count > static_cast<size_t>(state.cacheSize)) {
      state.QueueCacheWrite(FilImpl::Descriptor(file));
    }
    if (count <= static_cast<size_t>(state.cacheSize)) {
      if (state.cache.empty()) state.cacheStart = offset;
      state.cache.insert(state.cache.end(), bytes, bytes + count);
      Advance(file, state, false);
      return kFilErrNone;
    }
  }
  FilAsyncState::Step step;
  // The transfer only reads the caller's bytes.
  step.transfer = {FilImpl::Descriptor(file), offset, const_cast<uint8_t*>(bytes), count, true};
  state.steps.push_back(std::move(step));
  Advance(file, state, false);
  return kFilErrNone;
}

int filasydon(fil* file) {
  if (file == nullptr || !FilImpl::Async(file)) return 1;
  return AdvanceAndReport(file, *FilImpl::Async(file), false);
}

int FilAsyncWait(fil* file) {
  if (file == nullptr || !FilImpl::Async(file)) return 1;
  return AdvanceAndReport(file, *FilImpl::Async(file), true);
}

int filasycacbeg(fil* file, long cacheSize) {
  if (!file->IsOpen()) return FilImpl::FailQuiet(file, kFilErrNotOpen);
  const long size = std::clamp(cacheSize, 0L, kFilAsyncMaxCache);
  if (size == 0) return filasycacend(file);
  FilAsyncState& state = StateOf(file);
  state.cacheSize = size;
  if (state.cache.capacity() < static_cast<size_t>(size)) {
    state.cache.reserve(static_cast<size_t>(std::min(size, 4L * 1024 * 1024)));
  }
  return kFilErrNone;
}

int filasycacend(fil* file) {
  if (file == nullptr || !FilImpl::Async(file)) return kFilErrNone;
  FilAsyncState& state = *FilImpl::Async(file);
  int result = AdvanceAndReport(file, state, true);
  state.cacheSize = 0;
  if (!state.cache.empty()) {
    state.QueueCacheWrite(FilImpl::Descriptor(file));
    const int written = AdvanceAndReport(file, state, true);
    if (written < 0) result = written;
  }
  state.cache.shrink_to_fit();
  return result < 0 ? file->GetErrorCode() : kFilErrNone;
}

void FilImpl::FinishAsync(fil* file, bool writeCache) {
  if (!file->mAsync) return;
  FilAsyncState& state = *file->mAsync;
  AdvanceAndReport(file, state, true);
  if (writeCache && !state.cache.empty()) {
    state.QueueCacheWrite(file->mFd);
    AdvanceAndReport(file, state, true);
  }
  state.cache.clear();
  state.cacheSize = 0;
}

}  // namespace QorSys
