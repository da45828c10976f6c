// Buffered big-endian 32-bit values through file handles, against stdio with
// the byte swapping done by hand into a buffer of the same size. Both sides
// move the same bytes to and from a file in the temporary folder.
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Each benchmark moves 16 Mi values of 4 bytes, 64 MiB per iteration, so the reported byte rates
// compare directly. The two writers create and delete a file of their own in each iteration, while
// the three readers share one input file that is built on first use. The readers add up what they
// read, which keeps the compiler from dropping the loops.
constexpr int64_t kValues = 16 * 1024 * 1024;
// One chunk holds as many bytes as the file handle's buffer, so neither side gains from larger
// transfers.
constexpr size_t kChunkValues = QorSys::fil::kBufferSize / 4;

// TMPDIR counts only when it is an absolute path; unset, empty or relative values fall back to
// /tmp. The null test must come before the dereference.
std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
}

// A file of kValues big-endian values, made once, removed at exit.
class InputFile {
 public:
  InputFile() : mPath(TempFolder() + "/sysio_bench_input-" + std::to_string(::getpid())) {
    FILE* out = std::fopen(mPath.c_str(), "wb");
    std::vector<uint32_t> chunk(kChunkValues);
    // The loop writes whole chunks, so kValues must be a multiple of kChunkValues for the file to
    // hold exactly that many values. Each value equals its index: number 258 is stored as the
    // bytes 00 00 01 02.
    for (int64_t i = 0; i < kValues; i += static_cast<int64_t>(kChunkValues)) {
      for (size_t j = 0; j < kChunkValues; ++j) {
        chunk[j] = htonl(static_cast<uint32_t>(i + static_cast<int64_t>(j)));
      }
      std::fwrite(chunk.data(), 4, chunk.size(), out);
    }
    std::fclose(out);
  }
  ~InputFile() { ::unlink(mPath.c_str()); }
  // A copy would hold the same path, and the first destructor to run would unlink the file under
  // the other.
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

// FilReadValues and the limited variant call this before their loops, which keeps the making of
// the file out of their timing.
const InputFile& Input() {
  static const InputFile input;
  return input;
}

void FilWriteValues(benchmark::State& state) {
  QorSys::filref folder;
  QorSys::filrefnew(&folder, TempFolder().c_str());
  for (auto _ : state) {
    QorSys::fil file;
    if (QorSys::filsavtem(&file, nullptr, &folder, QorSys::kFileTypeTemporary, "bench") != 0) {
      state.SkipWithError("cannot create a temporary file");
      return;
    }
    for (int64_t i = 0; i < kValues; ++i) QorSys::FilWrite32(&file, static_cast<int32_t>(i));
    QorSys::filref written;
    // The reference is taken from the handle while it is still open, because fildel needs it after
    // the close to find the temporary file.
    QorSys::filrefnew(&written, &file);
    file.Close();
    QorSys::fildel(written);
  }
  state.SetBytesProcessed(state.iterations() * kValues * 4);
}

void StdioWriteValues(benchmark::State& state) {
  const std::string path = TempFolder() + "/sysio_bench_stdio-" + std::to_string(::getpid());
  std::vector<uint32_t> chunk(kChunkValues);
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      state.SkipWithError("cannot create a file");
      return;
    }
    size_t used = 0;
    for (int64_t i = 0; i < kValues; ++i) {
      chunk[used++] = htonl(static_cast<uint32_t>(i));
      if (used == chunk.size()) {
        std::fwrite(chunk.data(), 4, used, out);
        used = 0;
      }
    }
    // Writes what is left of a partly filled chunk; when the chunk size divides kValues, used is 0
    // and nothing is written.
    std::fwrite(chunk.data(), 4, used, out);
    std::fclose(out);
    ::unlink(path.c_str());
  }
  state.SetBytesProcessed(state.iterations() * kValues * 4);
}

void FilReadValues(benchmark::State& state) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, Input().Path().c_str());
  for (auto _ : state) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, ref) != 0) {
      state.SkipWithError("cannot open the input");
      return;
    }
    // The sum exceeds 32 bits, and unsigned arithmetic lets it wrap without undefined behaviour.
    uint32_t sum = 0;
    for (int64_t i = 0; i < kValues; ++i) sum += static_cast<uint32_t>(QorSys::FilRead32(&file));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kValues * 4);
}

// The same values read in blocks of 64 values, each inside a read limit at
// its end, as the job-file container reads block contents.
void FilReadValuesInLimitedBlocks(benchmark::State& state) {
  QorSys::filref ref;
  QorSys::filrefnew(&ref, Input().Path().c_str());
  constexpr int64_t kBlockValues = 64;
  for (auto _ : state) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, ref) != 0) {
      state.SkipWithError("cannot open the input");
      return;
    }
    uint32_t sum = 0;
    for (int64_t block = 0; block < kValues / kBlockValues; ++block) {
      // The limit is a position counted from the start of the file: 256 for block 0, 512 for block
      // 1. The object ends with each pass, before the next limit is set, so limits do not nest.
      QorSys::FileReadLimit limit(&file, (block + 1) * kBlockValues * 4);
      for (int64_t i = 0; i < kBlockValues; ++i) {
        sum += static_cast<uint32_t>(QorSys::FilRead32(&file));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kValues * 4);
}

void StdioReadValues(benchmark::State& state) {
  std::vector<uint32_t> chunk(kChunkValues);
  for (auto _ : state) {
    FILE* in = std::fopen(Input().Path().c_str(), "rb");
    if (in == nullptr) {
      state.SkipWithError("cannot open the input");
      return;
    }
    uint32_t sum = 0;
    size_t got = 0;
    // fread returns whole values, so a short last chunk is summed only up to got, and 0 ends the
    // loop.
    while ((got = std::fread(chunk.data(), 4, chunk.size(), in)) > 0) {
      for (size_t j = 0; j < got; ++j) sum += ntohl(chunk[j]);
    }
    std::fclose(in);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kValues * 4);
}

BENCHMARK(FilWriteValues)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioWriteValues)->Unit(benchmark::kMillisecond);
BENCHMARK(FilReadValues)->Unit(benchmark::kMillisecond);
BENCHMARK(FilReadValuesInLimitedBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(StdioReadValues)->Unit(benchmark::kMillisecond);

}  // namespace
