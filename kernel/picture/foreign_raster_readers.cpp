// The generic parts of the foreign raster readers: bounded reads, row
// sources, single files and the composition of a final page.
#include "kernel/picture/foreign_raster_readers_p.h"

#include <kernel/job/file_selector.h>
#include <kernel/job/run_mode.h>

#include <genlib/raster_rows.h>
#include <syslib/debug.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

// ---- Bounded reads ----------------------------------------------------------------

bool ForeignInput::bytes(void* out, long count) {
  // A read that does not fit is refused whole: with 10 bytes left, asking for 12 gives 12 zeros
  // and moves nothing. `mFailed` sticks, so a caller may do several reads and check once at the
  // end.
  if (mFailed || count < 0 || count > remaining()) {
    mFailed = true;
    if (out && count > 0) std::memset(out, 0, static_cast<size_t>(count));
    return false;
  }
  if (count == 0) return true;
  if (QorSys::filrea(mFile, out, count) != 0) mFailed = true;
  return !mFailed;
}

bool ForeignInput::skip(long count) {
  // Skipping exactly to the end of the file is allowed; the next read then fails.
  if (mFailed || count < 0 || count > remaining()) {
    mFailed = true;
    return false;
  }
  return seek(position() + count);
}

int ForeignInput::byte() {
  uint8_t b = 0;
  // A failed read returns 0, which looks like a real zero byte; `failed()` tells them apart.
  bytes(&b, 1);
  return b;
}

int ForeignInput::word(int order) {
  uint8_t b[2] = {0, 0};
  bytes(b, 2);
  // The bytes 01 2C give 300 in big-endian order and 11265 in little-endian order.
  return order == genwrapper::kBigEndian ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0];
}

uint32_t ForeignInput::longword(int order) {
  uint8_t b[4] = {0, 0, 0, 0};
  bytes(b, 4);
  if (order == genwrapper::kBigEndian) {
    // The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more would
    // not fit a signed int.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

long ForeignInput::remaining() const {
  // The position can lie past the end, because `seek` does not check against the length; that
  // counts as nothing left.
  const long left = length() - position();
  return left > 0 ? left : 0;
}

bool ForeignInput::seek(long to) {
  // A good seek does not clear an earlier failure: it returns true, but later reads are still
  // refused.
  if (to < 0 || QorSys::filpos(mFile, to) != 0) {
    mFailed = true;
    return false;
  }
  return true;
}

// ---- Wrappers --------------------------------------------------------------------

void genwrapper::datareset() const {
  // A corrupt header may hold a base offset outside the file, so it is not used for seeking.
  if (mInput && !mCorrupt) QorSys::filpos(mInput, mBase);
}

void genwrapper::CheckHeader() {
  // The product is taken in 64 bits: 100000 by 100000 would overflow an int before the limit could
  // be tested.
  const int64_t pixels = static_cast<int64_t>(mRows) * mColumns;
  // The column limit keeps 4 bytes per pixel within an int, which the row methods use for lengths.
  if (mRows <= 0 || mColumns <= 0 || pixels > kForeignRasterMaxPixels ||
      mColumns > (INT32_MAX / 4) || mNumerator <= 0 || mDenominator <= 0 || mBase < 0 ||
      mBase > QorSys::filgeteof(mInput)) {
    mCorrupt = true;
  }
}

// ---- Row sources ------------------------------------------------------------------

gengrafor::gengrafor(genwrapper* wrapper)
    : mRows(wrapper->_vsize()),
      mColumns(wrapper->_hsize()),
      mNumerator(wrapper->_ppinum()),
      mDenominator(wrapper->_ppiden()),
      mWrapper(wrapper),
      mIn(wrapper->_input()),
      mRow(static_cast<size_t>(std::max(mColumns, 0)) * 4) {}

bool gengrafor::RunsCanCover(const genwrapper& wrapper, int64_t bytesPerRun, int64_t pixelsPerRun) {
  const int64_t left = QorSys::filgeteof(wrapper._input()) - wrapper.getBaseOffset();
  // Dividing first drops an incomplete last run. With 1000 bytes left and 2-byte runs of at most
  // 255 pixels, a row may have up to 127500 columns. `bytesPerRun` must not be zero.
  return left > 0 && static_cast<int64_t>(wrapper._hsize()) <= left / bytesPerRun * pixelsPerRun;
}

bool gengrafor::Settle() {
  if (mIn.failed()) mFailed = true;
  return !mFailed;
}

bool gengrafor::getrowcmyk(uint8_t* pixels, int count) {
  // The length is cut to one row: 150 pixels of room for 100 columns ask for 400 bytes. A negative
  // count is handed on as -1.
  return getrow(pixels, count < 0 ? -1 : 4 * std::min(count, mColumns));
}

bool gengrafor::getrowrgb(uint8_t* pixels, bool skip, int count) {
  // The row is decoded into `pixels` even when skipping; `skip` saves the conversion only, so the
  // buffer must have room either way.
  if (!getrowcmyk(pixels, count)) return false;
  if (!skip) QorGen::cmykrgbrun(pixels, std::min(count, mColumns));
  return true;
}

bool gengrafor::skiprow(uint8_t* bytes, int length) { return getrow(bytes, length); }

bool gencontone::getrowcmyk(uint8_t* pixels, int count) {
  // Unlike the base version, this passes the full room without cutting it to the columns, and a
  // negative count becomes 0.
  return getrow(pixels, 4 * std::max(count, 0));
}

gentransimage::gentransimage(genwrapper* wrapper)
    : gengrafor(wrapper), mMask(static_cast<size_t>(std::max(mColumns, 0)), 0) {}

bool gentransimage::getrowrgb(uint8_t* pixels, bool skip, int count) {
  // A skipped row lands in the source's own buffer and `pixels` is not touched.
  if (skip) return getrow(mRow.data(), static_cast<int>(mRow.size()));
  if (!getrowcmyk(pixels, count)) return false;
  // With room for fewer than all columns the row is still consumed and true returned, but nothing
  // is converted. Callers with a short buffer must read into a full-width one and copy.
  if (count >= mColumns) {
    QorGen::cmykrgbrun(pixels, mColumns);
    for (int i = 0; i < mColumns; ++i) {
      // Set after the conversion, which works in place on the same bytes.
      if (mMask[i] != 0) pixels[4 * i] = 255;
    }
  }
  return true;
}

genlinework::genlinework(genwrapper* wrapper, int colours)
    : gentransimage(wrapper),
      mColourCount(colours),
      mColours(static_cast<size_t>(colours) * 4, 0),
      mTransparent(static_cast<size_t>(colours), 0) {}

bool genlinework::getrowcmyk(uint8_t* pixels, int count) {
  // One colour index per column into the front of the row buffer.
  if (!getrow(mRow.data(), mColumns)) return false;
  if (count >= mColumns) {
    for (int i = 0; i < mColumns; ++i) {
      // An index beyond the table falls back to entry 0: with 16 colours, index 20 takes the
      // first. Index 3 copies table bytes 12 to 15.
      const int index = mRow[i] < mColourCount ? mRow[i] : 0;
      std::memcpy(pixels + 4 * i, &mColours[4 * static_cast<size_t>(index)], 4);
      mMask[i] = mTransparent.empty() ? 0 : mTransparent[index];
    }
  }
  return true;
}

// ---- Single files ----------------------------------------------------------------

void gensinglefile::reset() {
  // Only the file position goes back; a file that has failed stays failed.
  if (mWrapper) mWrapper->datareset();
}

// A refused header leaves no row source, and that counts as failed too.
int gensinglefile::status() const { return mError != 0 || !mGraphic || mGraphic->failed() ? 1 : 0; }

void gensinglefile::getcmyk(uint8_t* pixels, int count) {
  // The row's result is dropped and a failed file leaves `pixels` as it was, so callers must ask
  // `status()` afterwards.
  if (status() == 0) mGraphic->getrowcmyk(pixels, count);
}

void gensinglefile::getrgb(uint8_t* pixels, bool skip, int count) {
  if (status() == 0) mGraphic->getrowrgb(pixels, skip, count);
}

void genctfile::skiplin(uint8_t* pixels, int count) {
  if (status() == 0) mGraphic->getrowcmyk(pixels, count);
}

void genlwfile::skiplin(uint8_t* pixels, int count) {
  if (status() == 0) mGraphic->skiprow(pixels, 4 * std::max(count, 0));
}

// ---- Final pages -----------------------------------------------------------------

namespace {

int SubIndex(int kind) {
  // The slots 0, 1 and 2 must match the order contone, line work, high-resolution contone used in
  // the reference arrays and `mSubFiles`.
  switch (kind) {
    case genfpfile::kScitexCT:
    case genfpfile::kTiffItCT:
      return 0;
    case genfpfile::kScitexLW:
    case genfpfile::kTiffItLW:
      return 1;
    default:
      return 2;
  }
}

// The file-name part of a sub-file name as the page states it: a page names
// its sub-files, never a folder, so anything up to the last separator goes.
std::string SubFileName(const std::string& name) {
  const size_t cut = name.find_last_of("/\\:");
  std::string part = cut == std::string::npos ? name : name.substr(cut + 1);
  // An empty name makes `OpenSubFile` pass over the lookup beside the page, which would otherwise
  // try a folder.
  if (part == "." || part == "..") part.clear();
  return part;
}

}  // namespace

genfpfile::genfpfile(QorSys::fil* page, const ForeignSubFiles& references)
    : gensinglefile(page), mRefs(references) {
  // Filling the gaps here lets the rest of the class use all three references without null checks.
  if (!mRefs.contone) mRefs.contone = &mOwnRefStore[0];
  if (!mRefs.linework) mRefs.linework = &mOwnRefStore[1];
  if (!mRefs.highContone) mRefs.highContone = &mOwnRefStore[2];
}

genfpfile::~genfpfile() {
  // The readers go before the files they read.
  mCT.reset();
  mLW.reset();
  mHC.reset();
  QorSys::filref* refs[3] = {mRefs.contone, mRefs.linework, mRefs.highContone};
  for (int i = 0; i < 3; ++i) {
    // Slots this page never opened keep their reference unchanged.
    if (!mOpened[i]) continue;
    // The record remembers where the sub-file was found.
    *refs[i] = mFoundAt[i];
    QorSys::filclo(&mSubFiles[i]);
  }
}

QorSys::fil* genfpfile::SubFile(int kind) { return &mSubFiles[SubIndex(kind)]; }

bool genfpfile::OpenSubFile(int kind, const std::string& name, const char* missingText) {
  const int index = SubIndex(kind);
  QorSys::filref* refs[3] = {mRefs.contone, mRefs.linework, mRefs.highContone};
  QorSys::filref* ref = refs[index];
  QorSys::fil& file = mSubFiles[index];
  bool open = false;
  // The remembered place comes first; if it no longer opens, the name is tried in the page's
  // folder, then the host is asked.
  if (!ref->isEmpty()) open = QorSys::filope(&file, nullptr, *ref) == 0;
  if (!open) {
    const std::string part = SubFileName(name);
    if (!part.empty()) {
      const std::filesystem::path folder =
          std::filesystem::path(mFile->GetPathAsUtf8()).parent_path();
      const std::string path = (folder / part).string();
      QorSys::filref near;
      QorSys::filrefnew(&near, path.c_str());
      open = QorSys::filope(&file, nullptr, near) == 0;
    }
  }
  if (!open) {
    // A missing high-resolution contone is never asked for, even in an interactive run.
    if (artque != 0 || kind == kTiffItHC) {
      QorSys::debugstring(missingText);
      return false;
    }
    int fileType = kind == kTiffItCT || kind == kTiffItLW ? QorSys::kFileTypeTiff : 0;
    if (FileSelector::Instance().BrowseForFile(SubFileName(name), file, &fileType, kind) < 0 ||
        !file.IsOpen()) {
      return false;
    }
  }
  // From here the destructor closes the handle. The place found reaches the caller's reference
  // only then, not now.
  mOpened[index] = true;
  QorSys::filrefnew(&mFoundAt[index], &file);
  return true;
}

bool genfpfile::Compose(double ctX, double ctY, bool needCT) {
  // The contone is required in any case; `needCT` additionally demands line work or a
  // high-resolution contone.
  if (!mCT || (needCT && !mLW && !mHC)) {
    seterror();
    return false;
  }
  const auto resolution = [](const gensinglefile* sub) {
    return sub ? static_cast<double>(sub->_ppinum()) / sub->_ppiden() : 0.0;
  };
  mLWResolution = resolution(mLW.get());
  mHCResolution = resolution(mHC.get());
  mCTResolution = resolution(mCT.get());
  // Same precedence as `SizingFile`, so that page size and page resolution come from one sub-file.
  mPageResolution = mLW ? mLWResolution : (mHC ? mHCResolution : mCTResolution);
  // Written as negated comparisons so that a NaN resolution is refused as well.
  if (!(mCTResolution > 0.0) || !(mPageResolution > 0.0) || !std::isfinite(ctX) ||
      !std::isfinite(ctY)) {
    seterror();
    return false;
  }
  // Offsets become whole page pixels, halves rounding up: at 1270 per inch, 0.25 gives 317.5 and
  // so 318, while -0.25 gives -317.
  mCTX = std::floor(ctX * mPageResolution + 0.5);
  mCTY = std::floor(ctY * mPageResolution + 0.5);
  // `ComposeRow` casts the offset to int; this bound keeps it in range.
  if (std::fabs(mCTX) > 1e9 || std::fabs(mCTY) > 1e9) {
    seterror();
    return false;
  }
  mUpsampler = std::make_unique<QorGen::upsampler>(mCTResolution, mPageResolution, mCT->_hsize());
  // The contone is measured at page scale, before the row buffers are allocated: 1000 by 1000 at
  // 100 per inch counts as about 4000 by 4000 on a page of 400.
  const int64_t upPixels = static_cast<int64_t>(mUpsampler->resizedColumns()) *
                           std::max(mUpsampler->resizedRows(mCT->_vsize()), 1);
  if (upPixels > kForeignRasterMaxPixels) {
    seterror();
    return false;
  }
  mCTRow.assign(static_cast<size_t>(mCT->_hsize()) * 4, 0);
  if (mLW) mLWRow.assign(static_cast<size_t>(mLW->_hsize()) * 4, 0);
  if (mHC) mHCRow.assign(static_cast<size_t>(mHC->_hsize()) * 4, 0);
  // Cleared last, so each early return above leaves `status()` at 1.
  mGraphicless = false;
  return true;
}

// The page has the size of its finest sub-file: the line work, else the
// high-resolution contone, else the contone.
const gensinglefile* genfpfile::SizingFile() const {
  for (const gensinglefile* sub : {mLW.get(), mHC.get(), mCT.get()}) {
    if (sub) return sub;
  }
  return nullptr;
}

int genfpfile::_vsize() const { return SizingFile() ? SizingFile()->_vsize() : 0; }

int genfpfile::_hsize() const { return SizingFile() ? SizingFile()->_hsize() : 0; }

int genfpfile::_ppinum() const {
  // The fixed denominator of 10000 keeps fractions: 300.5 per inch becomes 3005000. A value that
  // does not fit an int gives 1.
  const double scaled = mPageResolution * 10000.0;
  return scaled >= 1.0 && scaled < 2147483647.0 ? static_cast<int>(scaled) : 1;
}

int genfpfile::status() const { return mError != 0 || mGraphicless ? 1 : 0; }

void genfpfile::reset() {
  mRow = 0;
  if (mWrapper) mWrapper->datareset();
  if (mUpsampler && mCT) {
    // The old upsampler may still hold a contone row from the last pass. It, `mRow` and the
    // sub-files must restart together to stay in step.
    mUpsampler = std::make_unique<QorGen::upsampler>(mCTResolution, mPageResolution, mCT->_hsize());
  }
  for (gensinglefile* sub : {mCT.get(), mLW.get(), mHC.get()}) {
    if (sub) sub->reset();
  }
}

bool genfpfile::SubFailed() const {
  for (const gensinglefile* sub : {mCT.get(), mLW.get(), mHC.get()}) {
    if (sub && sub->status() != 0) return true;
  }
  return false;
}

void genfpfile::getcmyk(uint8_t* pixels, int count) {
  if (status() != 0) return;
  if (count < 0) {
    // The row is consumed only: line work and high-res contone advance; a
    // contone row due here is read and dropped, so that later rows stay in
    // step.
    ComposeRow(nullptr, 0);
    return;
  }
  // Zero is no ink, so whatever no sub-file covers stays blank.
  std::memset(pixels, 0, static_cast<size_t>(count) * 4);
  ComposeRow(pixels, count);
}

void genfpfile::ComposeRow(uint8_t* pixels, int count) {
  const double ctRow = static_cast<double>(mRow) - mCTY;
  if (ctRow >= 0.0 && ctRow < mUpsampler->resizedRows(mCT->_vsize())) {
    // While the upsampler is ready it still has page rows to give from the last contone row; at
    // four times the resolution one contone row serves about four page rows.
    if (!mUpsampler->ready()) {
      mCT->getcmyk(mCTRow.data(), mCT->_hsize());
      mUpsampler->stuff(mCTRow.data());
    }
    if (pixels) {
      // The contone starts at its offset on the page; a negative offset cuts
      // its left part.
      const int shift = static_cast<int>(mCTX);
      // With a shift of 50 and 200 pixels of room, 150 pixels go to column 50 onwards. With a
      // shift of -30, output starts at column 0 from the contone's pixel 30.
      const int from = std::max(shift, 0);
      mUpsampler->take(pixels + 4 * static_cast<size_t>(std::min(from, count)),
                       std::max(count - from, 0), from - shift);
    } else {
      // Taking into null still uses up one upsampled row.
      mUpsampler->take(nullptr, 0, 0);
    }
  }
  // The order decides what lies on top: line work is copied last and covers the high-resolution
  // contone.
  for (gensinglefile* sub : {mHC.get(), mLW.get()}) {
    if (!sub) continue;
    std::vector<uint8_t>& row = sub == mHC.get() ? mHCRow : mLWRow;
    if (!pixels) {
      sub->skiplin(row.data(), sub->_hsize());
      continue;
    }
    sub->getcmyk(row.data(), sub->_hsize());
    const uint8_t* mask = sub->_graphic() ? sub->_graphic()->mask() : nullptr;
    const int columns = sub->_hsize();
    for (int i = 0; i < columns; ++i) {
      // Transparent pixels keep what lies below. They are passed over before the width test, so
      // transparent columns beyond the buffer do no harm.
      if (mask && mask[i] != 0) continue;
      if (i >= count) {
        // An opaque high-resolution contone pixel beyond the buffer fails the page, whereas line
        // work is just cut off.
        if (sub == mHC.get()) seterror();
        break;
      }
      std::memcpy(pixels + 4 * static_cast<size_t>(i), &row[4 * static_cast<size_t>(i)], 4);
    }
  }
  // One failed sub-file fails the whole page, so later calls return at once.
  if (SubFailed()) seterror();
  ++mRow;
}

void genfpfile::getrgb(uint8_t* pixels, bool skip, int count) {
  if (skip) {
    getcmyk(pixels, -1);
    return;
  }
  getcmyk(pixels, count);
  if (status() == 0) QorGen::cmykrgbrun(pixels, std::min(count, _hsize()));
}

void genfpfile::skiplin(uint8_t* /*pixels*/, int /*count*/) {
  if (status() == 0) ComposeRow(nullptr, 0);
}
