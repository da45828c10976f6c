// Fuzz target of the foreign raster readers (Scitex CT, LW, PG; TIFF/IT LW,
// HC, FP). Input: a selector byte, then the file, then up to three sub-files
// each after the separator "\n#SUB#\n"; the sub-files are written next to
// the file as "ct", "lw" and "hc", the names the seeds' pages give. The
// selector picks the mode (-1, a channel, -4, -5) and whether every other
// row is skipped. Every row is read (a bounded number of bytes); whatever
// the bytes, nothing may crash, hang or leak.

#include <kernel/job/run_mode.h>
#include <kernel/picture/pixel_readers.h>

#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

class ForeignRasterSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

constexpr int kForeignRasterModes[8] = {-1, 0, 3, -4, -5, -1, -4, -5};
constexpr size_t kForeignRasterReadBudget = size_t{8} << 20;
constexpr std::string_view kForeignRasterSeparator = "\n#SUB#\n";
const char* const kForeignRasterNames[4] = {"page", "ct", "lw", "hc"};

// A folder of its own per process, removed at exit.
class ForeignRasterFolder {
 public:
  // In TMPDIR when set, else in memory (/dev/shm) when there is one.
  ForeignRasterFolder() {
    const char* tmp = std::getenv("TMPDIR");
    struct stat status {};
    std::string base = "/tmp";
    if (tmp != nullptr && *tmp == '/') {
      base = tmp;
    } else if (::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) &&
               ::access("/dev/shm", W_OK) == 0) {
      base = "/dev/shm";
    }
    std::string pattern = base + "/foreign_raster-XXXXXX";
    if (::mkdtemp(pattern.data())) mPath = pattern;
  }
  ~ForeignRasterFolder() {
    if (mPath.empty()) return;
    for (const char* name : kForeignRasterNames) ::unlink((mPath + "/" + name).c_str());
    ::rmdir(mPath.c_str());
  }
  ForeignRasterFolder(const ForeignRasterFolder&) = delete;
  ForeignRasterFolder& operator=(const ForeignRasterFolder&) = delete;

  std::string Path(const char* name) const { return mPath + "/" + name; }
  // Overwrites the file in place and then cuts it to size: truncating
  // first would make ext4 flush it to disk on close, once per input. A file
  // that already holds the bytes is left alone.
  bool Write(int part, const uint8_t* data, size_t size) {
    if (mPath.empty()) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (mWritten[part] && mContent[part] == bytes) return true;
    mWritten[part] = false;
    const char* name = kForeignRasterNames[part];
    const std::string path = Path(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = true;
    for (size_t done = 0; written && done < size;) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
      written = n > 0;
      if (written) done += static_cast<size_t>(n);
    }
    written = written && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    written = ::close(fd) == 0 && written;
    if (written) mContent[part].assign(bytes);
    mWritten[part] = written;
    return written;
  }
  void Remove(int part) {
    if (!mWritten[part] && !mContent[part].empty()) return;
    ::unlink(Path(kForeignRasterNames[part]).c_str());
    mWritten[part] = false;
    mContent[part] = "(removed)";
  }

 private:
  std::string mPath;
  std::string mContent[4];
  bool mWritten[4] = {false, false, false, false};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ForeignRasterSink sink;
  QorGen::SetMessageSink(&sink);
  QorSys::SetDebugSink([](std::string_view) {});
  artque = 1;
  if (size < 1 || size > 1 << 20) return 0;
  static ForeignRasterFolder folder;
  const uint8_t selector = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = input.find(kForeignRasterSeparator, start);
    if (part == 3 || end == std::string_view::npos) end = input.size();
    if (start <= input.size()) {
      folder.Write(part, data + 1 + start, end - start);
    } else {
      folder.Remove(part);
    }
    start = end + kForeignRasterSeparator.size();
  }
  QorSys::filref ref;
  QorSys::filrefnew(&ref, folder.Path("page").c_str());
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return 0;
  const int mode = kForeignRasterModes[selector & 7];
  const bool skipping = (selector & 8) != 0;
  int numerator = 0;
  int denominator = 0;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(nullptr, &file, &numerator, &denominator, &rows, &columns, mode, 0);
  if (!reader) return 0;
  const size_t pitch = static_cast<size_t>(std::max(columns, 0)) * (mode >= 0 ? 1 : 4);
  if (pitch > 0 && pitch <= kForeignRasterReadBudget) {
    std::vector<uint8_t> row(pitch);
    size_t budget = kForeignRasterReadBudget;
    for (int r = 0; r < rows && budget >= pitch; ++r, budget -= pitch) {
      if (pixrea(skipping && r % 2 == 1 ? nullptr : row.data(), static_cast<int>(pitch), reader) !=
          1) {
        break;
      }
    }
  }
  pixreaend(reader);
  return 0;
}
