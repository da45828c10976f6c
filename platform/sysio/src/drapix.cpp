/*
 * Allocates zeroed 32-bit and 8-bit pixel buffers and one-bit masks, and hands out pointers to
 * their rows. The free functions go through DrapixImpl, which sets the private fields and keeps a
 * count that drabuf raises and drabufend lowers. What an allocator returns belongs to the caller
 * until drapixdea or dradea deletes it. Picture previews go to one process-wide hook.
 */
#include <sysio/drapix.h>

#include <sysio/file_error.h>

#include <new>
#include <utility>

namespace QorSys {

class DrapixImpl {
 public:
  static drapix* Allocate(int rows, int columns, int bitsPerPixel) {
    if (rows < 1 || columns < 1) return nullptr;
    const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel / 8);
    const size_t rowBytes = static_cast<size_t>(columns) * bytesPerPixel;
    // Dividing the maximum by the rows, rather than multiplying rows and bytes, keeps the test
    // itself from overflowing.
    if (rowBytes > kDrapixMaxBytes / static_cast<size_t>(rows)) return nullptr;
    std::unique_ptr<drapix> pix(new (std::nothrow) drapix());
    if (!pix) return nullptr;
    // The trailing parentheses zero the pixels. If this allocation fails, the unique_ptr frees the
    // half-built object on return.
    pix->mPixels.reset(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(rows)]());
    if (!pix->mPixels) return nullptr;
    pix->mHeight = rows;
    pix->mWidth = columns;
    pix->mBitsPerPixel = bitsPerPixel;
    return pix.release();
  }

  static draenv* AllocateMask(int rows, int columns) {
    if (rows < 1 || columns < 1) return nullptr;
    // One bit per pixel, rounded up to whole bytes: 9 columns give (9 + 7) / 8 = 2 bytes per row.
    const size_t rowBytes = (static_cast<size_t>(columns) + 7) / 8;
    if (rowBytes > kDrapixMaxBytes / static_cast<size_t>(rows)) return nullptr;
    std::unique_ptr<draenv> mask(new (std::nothrow) draenv());
    if (!mask) return nullptr;
    mask->mBits.reset(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(rows)]());
    if (!mask->mBits) return nullptr;
    mask->mHeight = rows;
    mask->mWidth = columns;
    return mask.release();
  }

  static void Free(drapix* pix) { delete pix; }
  static void Free(draenv* mask) { delete mask; }
  static int& OpenAccesses(drapix* pix) { return pix->mOpenAccesses; }
};

drapix* drapixall(int rows, int columns) { return DrapixImpl::Allocate(rows, columns, 32); }

drapix* drapix8all(int rows, int columns) { return DrapixImpl::Allocate(rows, columns, 8); }

void drapixdea(drapix* pix) { DrapixImpl::Free(pix); }

// Either output may be null. A null drapix still sets the outputs, to null and 0, before the error
// is returned.
int drabufloc(drapix* pix, uint8_t** base, int* stride) {
  if (base != nullptr) *base = pix != nullptr ? pix->GetPixels() : nullptr;
  if (stride != nullptr) *stride = pix != nullptr ? pix->GetRowStride() : 0;
  return pix != nullptr ? kFilErrNone : kFilErrParam;
}

uint8_t* drabuf(drapix* pix) {
  if (pix == nullptr) return nullptr;
  ++DrapixImpl::OpenAccesses(pix);
  return pix->GetPixels();
}

uint8_t* drabufbas(drapix* pix, int row) {
  if (pix == nullptr || row < 0 || row >= pix->GetHeight()) return nullptr;
  // The stride counts pixels, so it is scaled to bytes; the mask version below has its row size in
  // bytes already.
  return pix->GetPixels() + static_cast<size_t>(row) * static_cast<size_t>(pix->GetRowStride()) *
                                static_cast<size_t>(pix->GetBytesPerPixel());
}

draenv* draall(int rows, int columns) { return DrapixImpl::AllocateMask(rows, columns); }

void dradea(draenv* mask) { DrapixImpl::Free(mask); }

uint8_t* drabufbas(draenv* mask, int row) {
  if (mask == nullptr || row < 0 || row >= mask->GetHeight()) return nullptr;
  return mask->GetBits() + static_cast<size_t>(row) * static_cast<size_t>(mask->GetRowBytes());
}

namespace {

PictPreviewHook& InstalledPreviewHook() {
  static PictPreviewHook hook = nullptr;
  return hook;
}

}  // namespace

int filpictpreview(const FileSpec& file, const drapix* picture, int resolution,
                   const draenv* mask) {
  const PictPreviewHook hook = InstalledPreviewHook();
  // Without a hook the preview counts as done, so callers see no error.
  return hook != nullptr ? hook(file, picture, resolution, mask) : kFilErrNone;
}

PictPreviewHook SetPictPreviewHook(PictPreviewHook hook) {
  // Returns the hook that was installed before, so that a caller can put it back later.
  return std::exchange(InstalledPreviewHook(), hook);
}

void drabufend(drapix* pix) {
  if (pix != nullptr && DrapixImpl::OpenAccesses(pix) > 0) --DrapixImpl::OpenAccesses(pix);
}

}  // namespace QorSys
