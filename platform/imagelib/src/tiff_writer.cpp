#include <imagelib/tiff_writer.h>

#include "platform/imagelib/src/replacing_file_p.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace QorSys {

namespace {

// Classic TIFF addresses 4 GB; leave room for the directory and tags.
constexpr uint64_t kClassicTiffLimit = (uint64_t{1} << 32) - (uint64_t{1} << 20);

// libtiff's messages become the writer's error message.
int CollectMessage(TIFF*, void* userData, const char* module, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(userData);
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  *message = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : text;
  return 1;
}

int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

struct TiffImageWriter::Handle {
  ReplacingFile file;
  TIFF* tiff = nullptr;
  std::string libraryMessage;

  ~Handle() {
    if (tiff != nullptr) TIFFClose(tiff);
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
  std::string error;
  if (!handle->file.Create(path, error)) return Fail(error);

  const bool big = uint64_t{settings.width} * settings.height > kClassicTiffLimit;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return Fail("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options, CollectMessage, &handle->libraryMessage);
  TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreMessage, nullptr);
  handle->tiff = TIFFOpenExt(handle->file.TemporaryPath().c_str(), big ? "w8" : "w", options);
  TIFFOpenOptionsFree(options);
  TIFF* tiff = handle->tiff;
  if (tiff == nullptr) return Fail("cannot write " + path + ": " + handle->libraryMessage);

  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, settings.width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, settings.height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1;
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
  if (!ok) return Fail("cannot describe the image of " + path + ": " + handle->libraryMessage);
  mHandle = std::move(handle);
  Begin(settings.height);
  return true;
}

bool TiffImageWriter::AppendRow(const uint8_t* row, uint32_t index, std::string& error) {
  // libtiff takes the row as writable memory but does not change it when
  // the image is uncompressed and needs no byte swapping.
  if (TIFFWriteScanline(mHandle->tiff, const_cast<uint8_t*>(row), index, 0) != 1) {
    error = mHandle->libraryMessage;
    return false;
  }
  return true;
}

bool TiffImageWriter::Complete(std::string& error) {
  TIFF* tiff = mHandle->tiff;
  mHandle->tiff = nullptr;
  const bool flushed = TIFFFlush(tiff) == 1;
  TIFFClose(tiff);
  if (!flushed) {
    error = "cannot complete the file: " + mHandle->libraryMessage;
    return false;
  }
  return mHandle->file.Commit(error);
}

void TiffImageWriter::Drop() { mHandle.reset(); }

}  // namespace QorSys
