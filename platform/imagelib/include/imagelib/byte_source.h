// Where the image readers take their bytes from: a file, a piece of memory or
// a window of another source (an image embedded in a larger file). Readers ask
// for bytes by position and never read past the size the source reports.
#pragma once

#include <imagelib/imagelib_export.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace QorSys {

class IMAGELIB_API ImageByteSource {
 public:
  ImageByteSource() = default;
  ImageByteSource(const ImageByteSource&) = delete;
  ImageByteSource& operator=(const ImageByteSource&) = delete;
  virtual ~ImageByteSource();

  virtual uint64_t GetSize() const = 0;
  // Copies up to `count` bytes from `offset` into `bytes`; returns how many
  // were copied (fewer at the end of the source, 0 beyond it).
  virtual size_t ReadAt(uint64_t offset, void* bytes, size_t count) = 0;
};

// Bytes held by the caller; they must outlive the source.
class IMAGELIB_API MemoryByteSource final : public ImageByteSource {
 public:
  MemoryByteSource(const void* bytes, size_t size);
  uint64_t GetSize() const override { return mSize; }
  size_t ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  const uint8_t* mBytes;
  size_t mSize;
};

// `length` bytes of `base` from `begin`, clipped to the end of `base`. The
// base must outlive the window.
class IMAGELIB_API WindowByteSource final : public ImageByteSource {
 public:
  WindowByteSource(ImageByteSource& base, uint64_t begin, uint64_t length);
  uint64_t GetSize() const override { return mLength; }
  size_t ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  ImageByteSource& mBase;
  uint64_t mBegin;
  uint64_t mLength;
};

// A file opened for reading. IsOpen() tells whether it could be opened.
class IMAGELIB_API FileByteSource final : public ImageByteSource {
 public:
  explicit FileByteSource(const std::filesystem::path& path);
  ~FileByteSource() override;
  bool IsOpen() const { return mDescriptor >= 0; }
  // Why it could not be opened: the system's error number (EISDIR or
  // EINVAL for a folder or another file that is not a regular one); 0 when
  // it is open.
  int OpenError() const { return mOpenError; }
  uint64_t GetSize() const override { return mSize; }
  size_t ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  int mDescriptor = -1;
  int mOpenError = 0;
  uint64_t mSize = 0;
};

}  // namespace QorSys
