/*
 * Writes a one-channel, 8-bit, uncompressed TIFF row by row, with 0 as white. Open builds a Handle
 * that ties a ReplacingOutput's descriptor to libtiff through the callbacks below, then sets the
 * tags that must precede pixel data. AppendRow hands rows to libtiff, whose bytes reach the
 * descriptor through WriteOutput. Complete flushes and closes the TIFF before committing the
 * output, while Drop lets go of the Handle without committing. AppendRow and Complete dereference
 * the Handle, so they need a successful Open first.
 */
#include <imagelib/tiff_writer.h>

#include <sysio/output_set.h>

#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace QorSys {

namespace {

// Classic TIFF addresses 4 GB; leave room for the directory and tags.
constexpr uint64_t kClassicTiffLimit = (uint64_t{1} << 32) - (uint64_t{1} << 20);

// libtiff's messages become the writer's error message.
int CollectMessage(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  // Each message overwrites the one before, so the last one reported is kept; text beyond 511
  // characters is cut.
  auto* message = static_cast<std::string*>(userData);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *message = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : text;
  return 1;
}

int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The file libtiff writes through: the output's descriptor, and the
// system's reason for the first write that failed (libtiff's own message
// does not carry it).
struct TiffOutput {
  int fd = -1;
  int writeError = 0;
};

tmsize_t ReadOutput(thandle_t handle, void* bytes, tmsize_t count) {
  const auto* out = static_cast<TiffOutput*>(handle);
  return ::read(out->fd, bytes, static_cast<std::size_t>(count));
}

// Loops because write may accept only part of the buffer: if 4096 of 10000 bytes go out, the next
// pass starts at offset 4096 with 5904 left.
tmsize_t WriteOutput(thandle_t handle, void* bytes, tmsize_t count) {
  auto* out = static_cast<TiffOutput*>(handle);
  const auto* at = static_cast<const char*>(bytes);
  tmsize_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(out->fd, at + done, static_cast<std::size_t>(count - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Only the first failure is kept, so later ones cannot hide the cause. A write of 0 bytes
      // sets no errno, so ENOSPC stands in for it.
      if (out->writeError == 0) out->writeError = written < 0 ? errno : ENOSPC;
      return -1;
    }
    done += written;
  }
  return done;
}

toff_t SeekOutput(thandle_t handle, toff_t offset, int whence) {
  const auto* out = static_cast<TiffOutput*>(handle);
  const off_t at = ::lseek(out->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

// Leaves the descriptor open, since it belongs to the ReplacingOutput that supplied it and
// TIFFClose runs before Commit.
int CloseOutput(thandle_t) { return 0; }

toff_t OutputSize(thandle_t handle) {
  const auto* out = static_cast<TiffOutput*>(handle);
  struct stat info {};
  return ::fstat(out->fd, &info) == 0 ? static_cast<toff_t>(info.st_size) : 0;
}

// Returning 0 tells libtiff that no mapping is available, so it reads through ReadOutput.
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

}  // namespace

// libtiff holds pointers to output and libraryMessage, so the Handle lives on the heap and keeps
// its address when its unique_ptr moves. The destructor body runs before the members are
// destroyed, so TIFFClose can still write through them.
struct TiffImageWriter::Handle {
  ReplacingOutput file;
  TiffOutput output;
  TIFF* tiff = nullptr;
  std::string libraryMessage;

  ~Handle() {
    if (tiff != nullptr) TIFFClose(tiff);
  }

  // The reason of a failure: the system's, else libtiff's message.
  std::string Reason() const {
    if (output.writeError != 0) return std::strerror(output.writeError);
    return libraryMessage;
  }
};

TiffImageWriter::TiffImageWriter() = default;

TiffImageWriter::~TiffImageWriter() = default;

bool TiffImageWriter::Open(const std::string& path, const TiffWriteSettings& settings) {
  Reset();
  if (settings.width == 0 || settings.height == 0) {
    return Fail("an image needs at least one row and one column");
  }
  auto handle = std::make_unique<Handle>();
  if (!handle->file.Open(path)) return Fail(handle->file.Error());
  handle->output.fd = handle->file.Descriptor();

  // One byte per pixel makes the product the data size, computed in 64 bits to avoid wrapping.
  // 60000 x 70000 is 4200000000 and stays classic; 65536 x 65536 is 4294967296, above the limit of
  // 4293918720, and selects BigTIFF ("8").
  const bool big = uint64_t{settings.width} * settings.height > kClassicTiffLimit;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return Fail("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options, CollectMessage, &handle->libraryMessage);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
  handle->tiff =
      TIFFClientOpenExt(path.c_str(), big ? "w8m" : "wm", &handle->output, ReadOutput, WriteOutput,
                        SeekOutput, CloseOutput, OutputSize, MapNothing, UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  TIFF* tiff = handle->tiff;
  if (tiff == nullptr) return Fail("cannot write " + path + ": " + handle->Reason());

  // The chain stops at the first tag refused. Rows per strip comes last because
  // TIFFDefaultStripSize works from the row size, which the width, bits and samples set earlier
  // determine.
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, settings.width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, settings.height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
  // InkNames separates names by NUL, so the name is cut at the first one to match the single
  // sample.
  const std::string ink = settings.inkName.substr(0, settings.inkName.find('\0'));
  if (ok && !ink.empty()) {
    // One name, NUL-terminated; the count includes the terminator.
    ok = TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<int>(ink.size() + 1), ink.c_str()) == 1;
  }
  if (ok && settings.resolution > 0) {
    const auto resolution = static_cast<float>(settings.resolution);
    ok = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, resolution) == 1 &&
         TIFFSetField(tiff, TIFFTAG_YRESOLUTION, resolution) == 1 &&
         TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
  }
  if (ok && !settings.software.empty()) {
    ok = TIFFSetField(tiff, TIFFTAG_SOFTWARE, settings.software.c_str()) == 1;
  }
  if (ok && !settings.description.empty()) {
    ok = TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, settings.description.c_str()) == 1;
  }
  if (!ok) return Fail("cannot describe the image of " + path + ": " + handle->Reason());
  // Until here the local Handle owns everything, so each early return releases it.
  mHandle = std::move(handle);
  Begin(settings.height);
  return true;
}

bool TiffImageWriter::AppendRow(const uint8_t* row, uint32_t index, std::string& error) {
  // libtiff takes the row as writable memory but does not change it when
  // the image is uncompressed and needs no byte swapping.
  if (TIFFWriteScanline(mHandle->tiff, const_cast<uint8_t*>(row), index, 0) != 1) {
    error = mHandle->Reason();
    return false;
  }
  return true;
}

bool TiffImageWriter::Complete(std::string& error) {
  TIFF* tiff = mHandle->tiff;
  // Cleared first so that ~Handle does not close the same TIFF again.
  mHandle->tiff = nullptr;
  // TIFFClose returns no status, so success is judged by the flush.
  const bool flushed = TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  if (!flushed) {
    error = "cannot complete the file: " + mHandle->Reason();
    return false;
  }
  if (mHandle->file.Commit()) return true;
  error = mHandle->file.Error();
  return false;
}

void TiffImageWriter::Drop() { mHandle.reset(); }

}  // namespace QorSys
