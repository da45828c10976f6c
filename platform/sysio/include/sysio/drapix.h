// Pixel maps of the legacy file layer: previews, thumbnails and the pixels
// of placed pictures, held in memory row by row; one-bit masks; the hook that
// stores a preview with a file.
//
// A map has `GetHeight()` rows of `GetWidth()` pixels. A 32-bit map
// (`drapixall`) stores each pixel as four bytes: transparency first (0 opaque,
// 255 fully transparent), then red, green and blue (255 white). An 8-bit map
// (`drapix8all`) stores one byte per pixel. Rows follow each other without
// gaps: the row stride is the width. A new map is all zero bytes.
//
// Maps are made by the allocation calls and freed with `drapixdea` (the
// callers keep plain pointers in their records); `DrapixPtr` owns one.
#pragma once

#include <sysio/sysio_export.h>
#include <syslib/file_spec.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace QorSys {

class SYSIO_API drapix {
 public:
  int GetHeight() const { return mHeight; }
  int GetWidth() const { return mWidth; }
  // 32 or 8.
  int GetBitsPerPixel() const { return mBitsPerPixel; }
  int GetBytesPerPixel() const { return mBitsPerPixel / 8; }
  // Pixels from the start of one row to the start of the next.
  int GetRowStride() const { return mWidth; }
  size_t GetByteCount() const {
    return static_cast<size_t>(mHeight) * static_cast<size_t>(mWidth) *
           static_cast<size_t>(GetBytesPerPixel());
  }
  uint8_t* GetPixels() { return mPixels.get(); }
  const uint8_t* GetPixels() const { return mPixels.get(); }
  // Open `drabuf` accesses not yet ended by `drabufend`.
  int GetOpenAccesses() const { return mOpenAccesses; }

 private:
  friend class DrapixImpl;
  drapix() = default;

  int mHeight = 0;
  int mWidth = 0;
  int mBitsPerPixel = 32;
  int mOpenAccesses = 0;
  std::unique_ptr<uint8_t[]> mPixels;
};

// The largest map the allocation calls make, in bytes of pixels.
inline constexpr size_t kDrapixMaxBytes = size_t{1} << 30;

// A new 32-bit map of `rows` rows of `columns` pixels, all bytes 0. Null when
// either count is below 1, the map would exceed kDrapixMaxBytes, or memory
// runs out (counts read from files come here: they never size an allocation
// unchecked).
SYSIO_API drapix* drapixall(int rows, int columns);
// The same with one byte per pixel.
SYSIO_API drapix* drapix8all(int rows, int columns);
// Frees a map; null is allowed.
SYSIO_API void drapixdea(drapix* pix);

// Where the pixels are: `*base` receives the address of the first row and
// `*stride` the row stride in pixels (either may be null). Returns 0, or
// kFilErrParam for a null map (then `*base` is null and `*stride` 0).
SYSIO_API int drabufloc(drapix* pix, uint8_t** base, int* stride);

// Drawing into a map: `drabuf` begins an access and returns the address of
// the first row, `drabufbas` gives the address of a row (null for a row
// outside the map or a null map) and `drabufend` ends the access. Accesses
// nest; the pixels stay where they are between accesses.
SYSIO_API uint8_t* drabuf(drapix* pix);
SYSIO_API uint8_t* drabufbas(drapix* pix, int row);
SYSIO_API void drabufend(drapix* pix);

// ---- One-bit masks ----------------------------------------------------------------
// A mask of `GetHeight()` rows of `GetWidth()` pixels, one bit each: a row is
// `GetRowBytes()` bytes, pixel k of a group of 8 at bit 7 - k of its byte
// (the last byte of a row may be used in part). A new mask is all zero.
class SYSIO_API draenv {
 public:
  int GetHeight() const { return mHeight; }
  int GetWidth() const { return mWidth; }
  int GetRowBytes() const { return (mWidth + 7) / 8; }
  size_t GetByteCount() const {
    return static_cast<size_t>(mHeight) * static_cast<size_t>(GetRowBytes());
  }
  uint8_t* GetBits() { return mBits.get(); }
  const uint8_t* GetBits() const { return mBits.get(); }

 private:
  friend class DrapixImpl;
  draenv() = default;

  int mHeight = 0;
  int mWidth = 0;
  std::unique_ptr<uint8_t[]> mBits;
};

// A new mask of `rows` rows of `columns` pixels; null as for `drapixall`.
SYSIO_API draenv* draall(int rows, int columns);
// Frees a mask; null is allowed.
SYSIO_API void dradea(draenv* mask);
// The address of a row of the mask (null for a row outside it or a null mask).
SYSIO_API uint8_t* drabufbas(draenv* mask, int row);

// ---- Previews stored with files ------------------------------------------------------
// `filpictpreview` hands a preview picture (with its resolution in pixels per
// inch and an optional coverage mask) to the platform, which may store it
// with the file. This system keeps no platform preview: the call does nothing
// unless a hook is installed (for example to write a sidecar image). Returns
// 0 or the hook's result.
using PictPreviewHook = int (*)(const FileSpec& file, const drapix* picture, int resolution,
                                const draenv* mask);
SYSIO_API int filpictpreview(const FileSpec& file, const drapix* picture, int resolution,
                             const draenv* mask);
// Installs `hook` (null: none) and returns the one installed before.
SYSIO_API PictPreviewHook SetPictPreviewHook(PictPreviewHook hook);

struct DrapixDeleter {
  void operator()(drapix* pix) const { drapixdea(pix); }
};
using DrapixPtr = std::unique_ptr<drapix, DrapixDeleter>;
struct DraenvDeleter {
  void operator()(draenv* mask) const { dradea(mask); }
};
using DraenvPtr = std::unique_ptr<draenv, DraenvDeleter>;

}  // namespace QorSys
