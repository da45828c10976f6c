/*
 * Keeps what is known about one picture: a long-lived record that owns its pixel buffers and page
 * boxes, and a header that gathers values about a picture for other code to fetch. The record
 * holds raw pointers, so copying, assigning and destroying it all go through one pair of helpers
 * that free and deep-copy the buffers. The header frees no pixel buffers; it hands back the
 * pointers it was given. Both index page boxes by the same kind numbers and ignore kinds out of
 * range, and the header resolves an absent box through the shared fallback table.
 */
#include <kernel/picture/picture_record.h>

#include <kernel/picture/pixel_draw.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/separation/color_sync.h>

#include <appcore/color_profile.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <syslib/text.h>
#include <xmllib/element.h>

#include <cstring>

namespace {

// Indexed by page box kind: kinds 2, 3 and 4 fall back to 1, and 1 falls back to 0. Kind 0 maps to
// itself, so a loop following this table must stop there.
constexpr int kFallback[kPageBoxKindCount] = {0, 0, 1, 1, 1};

// Returns a new buffer that the caller must free, or null when the source is null or the
// allocation fails. The byte count comes from the source, so the copy must be allocated with the
// same size and depth, hence the separate call for 8 bits.
QorSys::drapix* ClonePixels(const QorSys::drapix* source) {
  if (!source) return nullptr;
  QorSys::drapix* copy = source->GetBitsPerPixel() == 8
                             ? QorSys::drapix8all(source->GetHeight(), source->GetWidth())
                             : QorSys::drapixall(source->GetHeight(), source->GetWidth());
  if (copy) std::memcpy(copy->GetPixels(), source->GetPixels(), source->GetByteCount());
  return copy;
}

}  // namespace

int PageBoxFallback(int kind) {
  return kind >= 0 && kind < kPageBoxKindCount ? kFallback[kind] : 0;
}

// ---- picturetyp ------------------------------------------------------------------

picturetyp::picturetyp() {
  defaultColorPixel = QorSys::drapixall(1, 1);
  DrawDefaultPixel();
}

picturetyp::picturetyp(const picturetyp& other)
    : fileRef(other.fileRef),
      defaultColor(other.defaultColor),
      boundingBox(other.boundingBox),
      separationCount(other.separationCount),
      fileExists(other.fileExists),
      pageCount(other.pageCount),
      pageWanted(other.pageWanted),
      originalOriginV(other.originalOriginV),
      originalOriginH(other.originalOriginH),
      invalid(other.invalid),
      creator(other.creator) {
  CopyBuffersFrom(other);
}

// The self-assignment test is needed because FreeBuffers would otherwise destroy the very buffers
// about to be cloned.
picturetyp& picturetyp::operator=(const picturetyp& other) {
  if (this == &other) return *this;
  FreeBuffers();
  fileRef = other.fileRef;
  defaultColor = other.defaultColor;
  boundingBox = other.boundingBox;
  separationCount = other.separationCount;
  fileExists = other.fileExists;
  pageCount = other.pageCount;
  pageWanted = other.pageWanted;
  originalOriginV = other.originalOriginV;
  originalOriginH = other.originalOriginH;
  invalid = other.invalid;
  creator = other.creator;
  CopyBuffersFrom(other);
  return *this;
}

picturetyp::~picturetyp() { FreeBuffers(); }

// Pointers are reset after release, so a second call finds nothing left to free twice.
void picturetyp::FreeBuffers() {
  QorSys::drapixdea(preview);
  QorSys::drapixdea(reducedPreview);
  for (QorSys::drapix*& pix : separationPreviews) {
    QorSys::drapixdea(pix);
    pix = nullptr;
  }
  QorSys::drapixdea(defaultColorPixel);
  preview = reducedPreview = defaultColorPixel = nullptr;
  for (PictureRect*& rect : pageBoxes) {
    delete rect;
    rect = nullptr;
  }
}

// Overwrites the pointers without releasing them, so the object must hold no buffers yet: either
// it is being constructed or FreeBuffers has just run.
void picturetyp::CopyBuffersFrom(const picturetyp& other) {
  preview = ClonePixels(other.preview);
  reducedPreview = ClonePixels(other.reducedPreview);
  for (size_t i = 0; i < separationPreviews.size(); ++i) {
    separationPreviews[i] = ClonePixels(other.separationPreviews[i]);
  }
  defaultColorPixel = ClonePixels(other.defaultColorPixel);
  for (size_t i = 0; i < pageBoxes.size(); ++i) {
    pageBoxes[i] = other.pageBoxes[i] ? new PictureRect(*other.pageBoxes[i]) : nullptr;
  }
}

// Writes the colour as four bytes, a zero followed by red, green and blue; a default colour of
// 255, 128, 0 gives 0, 255, 128, 0. Must run after each change of defaultColor to keep the 1 by 1
// pixel map in step.
void picturetyp::DrawDefaultPixel() {
  if (!defaultColorPixel) return;
  uint8_t* bytes = QorSys::drabuf(defaultColorPixel);
  bytes[0] = 0;
  bytes[1] = defaultColor[0];
  bytes[2] = defaultColor[1];
  bytes[3] = defaultColor[2];
  QorSys::drabufend(defaultColorPixel);
}

void picturetyp::setdefaultcolor(uint8_t red, uint8_t green, uint8_t blue) {
  defaultColor = {red, green, blue};
  DrawDefaultPixel();
}

void picturetyp::getdefaultcolor(uint8_t* red, uint8_t* green, uint8_t* blue) const {
  *red = defaultColor[0];
  *green = defaultColor[1];
  *blue = defaultColor[2];
}

// Derives the reduced preview afresh from the full one; without a full preview the reduced one
// becomes null. SetPreview does not call this, so a caller replacing the preview must do so if the
// two are to match.
void picturetyp::RebuildPreview() {
  QorSys::drapixdea(reducedPreview);
  reducedPreview = preview ? pixtopre(preview) : nullptr;
}

// Takes ownership of the buffer and frees the previous one. Passing the buffer already held is a
// no-op, as freeing it first would leave a dangling pointer.
void picturetyp::SetPreview(QorSys::drapix* pix) {
  if (pix == preview) return;
  QorSys::drapixdea(preview);
  preview = pix;
}

void picturetyp::SetReducedPreview(QorSys::drapix* pix) {
  if (pix == reducedPreview) return;
  QorSys::drapixdea(reducedPreview);
  reducedPreview = pix;
}

// Stores its own copy of the rectangle; an empty optional removes the box.
void picturetyp::SetPageBox(int kind, const std::optional<PictureRect>& rect) {
  if (kind < 0 || kind >= kPageBoxKindCount) return;
  PictureRect*& slot = pageBoxes[static_cast<size_t>(kind)];
  delete slot;
  slot = rect ? new PictureRect(*rect) : nullptr;
}

const PictureRect* picturetyp::GetPageBox(int kind) const {
  return kind >= 0 && kind < kPageBoxKindCount ? pageBoxes[static_cast<size_t>(kind)] : nullptr;
}

// ---- PictureHeader ------------------------------------------------------------------

PictureHeader::PictureHeader() {
  // -1 means no mapped separation, the same answer getMappedSeparation gives for an index out of
  // range.
  mSeparationMapping.fill(-1);
  mSeparationUsage.fill(1);
}

PictureHeader::~PictureHeader() = default;

// Replacing an entry does not free the earlier pixel map, and neither does the header's
// destructor, so its release stays with the calling code.
void PictureHeader::setSeparatedPreview(int index, QorSys::drapix* pix, const std::string& name) {
  if (index < 0 || index >= kPictureSeparationCount) return;
  mSeparatedPreviews[static_cast<size_t>(index)] = pix;
  mSeparationNames[static_cast<size_t>(index)] = name;
}

// Names are compared without regard to case and the lowest matching index wins. Null can mean an
// unknown name or a slot stored with a null pixel map.
QorSys::drapix* PictureHeader::getSeparatedPreview(const std::string& name) const {
  for (size_t i = 0; i < mSeparationNames.size(); ++i) {
    if (QorSys::utf8CompareNoCase(mSeparationNames[i], name) == 0) return mSeparatedPreviews[i];
  }
  return nullptr;
}

QorSys::drapix* PictureHeader::getSeparatedPreviewAt(int index) const {
  if (index < 0 || index >= kPictureSeparationCount) return nullptr;
  return mSeparatedPreviews[static_cast<size_t>(index)];
}

void PictureHeader::setSize(int height, int width, int top, int bottom, int left, int right) {
  mHeight = height;
  mWidth = width;
  mVisibleTop = top;
  mVisibleBottom = bottom;
  mVisibleLeft = left;
  mVisibleRight = right;
}

void PictureHeader::getSize(int* height, int* width, int* top, int* bottom, int* left,
                            int* right) const {
  *height = mHeight;
  *width = mWidth;
  *top = mVisibleTop;
  *bottom = mVisibleBottom;
  *left = mVisibleLeft;
  *right = mVisibleRight;
}

// The caller's array must be as long as the whole member array, since that many bytes are copied.
// Null keeps the current mapping.
void PictureHeader::setSeparationMapping(const int* mapping) {
  if (mapping) std::memcpy(mSeparationMapping.data(), mapping, sizeof(mSeparationMapping));
}

int PictureHeader::getMappedSeparation(int index) const {
  return index >= 0 && index < kPictureSeparationCount
             ? mSeparationMapping[static_cast<size_t>(index)]
             : -1;
}

void PictureHeader::setSeparationUsage(const unsigned char* usage) {
  if (usage) std::memcpy(mSeparationUsage.data(), usage, mSeparationUsage.size());
}

void PictureHeader::getSeparationUsage(unsigned char* usage) const {
  if (usage) std::memcpy(usage, mSeparationUsage.data(), mSeparationUsage.size());
}

void PictureHeader::setPageBox(int kind, const PictureRect& rect) {
  if (kind >= 0 && kind < kPageBoxKindCount) mPageBoxes[static_cast<size_t>(kind)] = rect;
}

std::optional<PictureRect> PictureHeader::getPageBox(int kind) const {
  if (kind < 0 || kind >= kPageBoxKindCount) return std::nullopt;
  return mPageBoxes[static_cast<size_t>(kind)];
}

// Walks the fallback table until it meets a box that is set: asked for kind 3 with boxes 3 and 1
// absent, it goes 3, 1, 0. Kind 0 is returned even when its own box is absent, so callers must
// still check getPageBox.
int PictureHeader::getDefaultPageBoxType(int kind) const {
  if (kind < 0 || kind >= kPageBoxKindCount) return 0;
  while (kind != 0 && !mPageBoxes[static_cast<size_t>(kind)]) kind = PageBoxFallback(kind);
  return kind;
}

void PictureHeader::setJobTicket(std::unique_ptr<Xml::Element> ticket) {
  mJobTicket = std::move(ticket);
}

// Moves the ticket out, so a second call returns null until another is set.
std::unique_ptr<Xml::Element> PictureHeader::getJobTicket() { return std::move(mJobTicket); }

// Also raises the flag without which runColorProfilesCheck does nothing.
void PictureHeader::setColorProfileData(bool colorManaged, const std::string& profileName) {
  mColorProfileData = true;
  mColorManaged = colorManaged;
  mProfileName = profileName;
}

void PictureHeader::getOriginalOrigin(int* v, int* h) const {
  *v = mOriginalOriginV;
  *h = mOriginalOriginH;
}

// With `shift`, boxes and visible edges must already be set, and each call moves them again by the
// full amount. Vertical signs differ: for v 10 and h 5, box 0, 0, 100, 50 becomes 10, -5, 110, 45,
// while a visible top of 0 becomes -10.
void PictureHeader::setOriginalOrigin(int v, int h, bool shift) {
  mOriginalOriginV = v;
  mOriginalOriginH = h;
  if (!shift) return;
  // Page boxes are top, left, bottom, right.
  for (std::optional<PictureRect>& box : mPageBoxes) {
    if (!box) continue;
    (*box)[0] += v;
    (*box)[2] += v;
    (*box)[1] -= h;
    (*box)[3] -= h;
  }
  mVisibleTop -= v;
  mVisibleBottom -= v;
  mVisibleLeft -= h;
  mVisibleRight -= h;
}

void PictureHeader::runColorProfilesCheck(jobstr* job) const {
  if (!mColorProfileData || !job || !job->colorSyncData) return;
  const JobColorSyncData& data = *job->colorSyncData;
  const bool managed = data.colsynactive();
  bool differ = mColorManaged != managed;
  // Names matter only when both sides are colour managed; a missing working space profile compares
  // as an empty name.
  if (!differ && managed) {
    const TivaneCore::ColorProfile* workingSpace =
        data.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
    differ = mProfileName != (workingSpace ? workingSpace->GetName() : std::string());
  }
  if (!differ) return;
  const int severity = artque != 0 && colsyngui::msVordoStopDifferentWS != 0 ? 4 : 2;
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CM/PROFILES DIFFERENT"), severity,
                          1);
}
