/*
 * Holds what is known about a job file in one record, with a nested record for each page, and
 * answers questions about sizes, resolutions and lists. File and page share the add helpers below,
 * which reject invalid entries and settle duplicates; the two levels differ mainly in what they
 * report for a duplicate. Both own their preview through a raw pointer: moving hands it over,
 * copying leaves it behind. An extractor sets the page count before it touches a page, and sizes
 * can be read only once they are marked as available.
 */
#include <fileinfo/file_info.h>

#include "fileinfo/name_compare_p.h"

#include <syslib/metric.h>
#include <syslib/text.h>

#include <algorithm>
#include <stdexcept>

namespace QorSys {

namespace {

// The text of the exception from both GetPageInfo overloads.
const char* const kBadSubscript = "invalid vector<T> subscript";

// The system layer's unit of a size unit; null for unknown units.
const Metric::Unit* MetricUnitOf(QorFileSizeUnits unit) {
  switch (unit) {
    case kFileSizePixels:
      return &Metric::GetPixelUnit();
    case kFileSizeMillimeters:
      return &Metric::GetMillimeterUnit();
    case kFileSizeInches:
      return &Metric::GetInchUnit();
  }
  // Reached by a value outside the enumeration; ConvertSizes turns the null into a failure.
  return nullptr;
}

// Converts a size stored in `stored` unit to `wanted`; false for unknown
// units. Pixels go through inches at the given resolutions.
bool ConvertSizes(float storedWidth, float storedHeight, QorFileSizeUnits stored,
                  QorFileSizeUnits wanted, uint32_t horizontal, uint32_t vertical, float& width,
                  float& height) {
  // Equal units return the stored numbers unrounded and need no resolution.
  if (stored == wanted) {
    width = storedWidth;
    height = storedHeight;
    return true;
  }
  const Metric::Unit* from = MetricUnitOf(stored);
  const Metric::Unit* to = MetricUnitOf(wanted);
  Metric w;
  Metric h;
  // The null tests have to stay in front, since the conversions dereference both units. Each axis
  // uses its own resolution, with 72 in place of 0: 720 pixels are 10 inches at 72 and 5 inches at
  // 144.
  if (!from || !to ||
      !Metric(storedWidth, *from).ConvertTo(*to, w, horizontal == 0 ? 72.0 : horizontal) ||
      !Metric(storedHeight, *from).ConvertTo(*to, h, vertical == 0 ? 72.0 : vertical)) {
    // One failing axis zeroes both, so no caller gets half a size.
    width = height = 0.0f;
    return false;
  }
  width = static_cast<float>(w.GetValue());
  height = static_cast<float>(h.GetValue());
  return true;
}

// ---- The add operations shared by the file and the page record --------------

enum class Duplicate { kAccepted, kRefused };

// The list stays as it is when an equal entry is present; `onDuplicate` decides only whether that
// counts as success. An invalid item fails before any comparison.
template <class T, class Same>
bool AddUnique(std::vector<T>& list, const T& item, Same same, Duplicate onDuplicate) {
  if (!item.IsValid()) return false;
  for (const T& present : list) {
    if (same(present, item)) return onDuplicate == Duplicate::kAccepted;
  }
  list.push_back(item);
  return true;
}

// Pictures are the same only if their names are exactly equal; fonts, layers and keys leave that
// decision to NamesMatch.
bool AddPictureTo(std::vector<QorFileInfoPicture>& list, const QorFileInfoPicture& picture,
                  Duplicate onDuplicate) {
  return AddUnique(
      list, picture,
      [](const QorFileInfoPicture& a, const QorFileInfoPicture& b) { return a.mName == b.mName; },
      onDuplicate);
}

bool AddFontTo(std::vector<QorFileInfoFont>& list, const QorFileInfoFont& font,
               Duplicate onDuplicate) {
  return AddUnique(
      list, font,
      [](const QorFileInfoFont& a, const QorFileInfoFont& b) {
        return FileInfoNames::NamesMatch(a.mName, b.mName);
      },
      onDuplicate);
}

// Takes no duplicate setting: a layer already listed is a success for the page as well as for the
// file.
bool AddLayerTo(std::vector<QorFileInfoLayer>& list, const QorFileInfoLayer& layer) {
  return AddUnique(
      list, layer,
      [](const QorFileInfoLayer& a, const QorFileInfoLayer& b) {
        return FileInfoNames::NamesMatch(a.mName, b.mName);
      },
      Duplicate::kAccepted);
}

bool AddKeyTo(std::vector<QorFileInfoKey>& list, const QorFileInfoKey& key, Duplicate onDuplicate) {
  return AddUnique(
      list, key,
      [](const QorFileInfoKey& a, const QorFileInfoKey& b) {
        return FileInfoNames::NamesMatch(a.mName, b.mName);
      },
      onDuplicate);
}

// Unlike the other lists, the last one wins: a barcode with a known identifier overwrites the
// earlier entry in its place.
bool AddBarcodeTo(std::vector<QorFileInfoBarcode>& list, const QorFileInfoBarcode& barcode) {
  if (!barcode.IsValid()) return false;
  for (QorFileInfoBarcode& present : list) {
    if (present.mIdentifier == barcode.mIdentifier) {
      present = barcode;
      return true;
    }
  }
  list.push_back(barcode);
  return true;
}

// Returns true when a separation of that name was listed already.
bool AddSeparationTo(std::vector<QorFileInfoSeparation>& list,
                     const QorFileInfoSeparation& separation, bool& sorted) {
  for (QorFileInfoSeparation& present : list) {
    if (QorFileInfoSeparation::DoSeparationNamesMatch(present, separation)) {
      // A real separation takes over the entry of one that is not real, unless that entry is a
      // soft mask ink. In all other cases the first entry stays. The position in the list is kept,
      // so the sorted flag need not change.
      if (separation.mRealSeparation && !present.mRealSeparation && !present.mSoftMaskInk) {
        present = separation;
      }
      return true;
    }
  }
  list.push_back(separation);
  // An entry appended at the end may break an order established earlier.
  sorted = false;
  return false;
}

// Returns the first box of the type, or null. The pointer leads into the vector, so adding another
// box may invalidate it.
const QorFileInfoBox* FindBox(const std::vector<QorFileInfoBox>& boxes, QorFileInfoBox::Box type) {
  for (const QorFileInfoBox& box : boxes) {
    if (box.GetType() == type) return &box;
  }
  return nullptr;
}

}  // namespace

// ---- QorFilePageInfo -----------------------------------------------------------

QorFilePageInfo::QorFilePageInfo(const QorFilePageInfo& other)
    : mHorizontalResolution(other.mHorizontalResolution),
      mVerticalResolution(other.mVerticalResolution),
      mHeight(other.mHeight),
      mWidth(other.mWidth),
      mSizeUnit(other.mSizeUnit),
      mPreview(nullptr),
      mSeparationsSorted(other.mSeparationsSorted),
      mPictures(other.mPictures),
      mFonts(other.mFonts),
      mSeparations(other.mSeparations),
      mLayers(other.mLayers),
      mTexts(other.mTexts),
      mBarcodes(other.mBarcodes),
      mKeys(other.mKeys),
      mBoxes(other.mBoxes) {}

// Emptying the other's pointer leaves one owner for the preview. The noexcept matters: when the
// page vector grows, std::vector moves its elements only if that cannot throw, and would otherwise
// copy them, which drops their previews.
QorFilePageInfo::QorFilePageInfo(QorFilePageInfo&& other) noexcept
    : mHorizontalResolution(other.mHorizontalResolution),
      mVerticalResolution(other.mVerticalResolution),
      mHeight(other.mHeight),
      mWidth(other.mWidth),
      mSizeUnit(other.mSizeUnit),
      mPreview(std::exchange(other.mPreview, nullptr)),
      mSeparationsSorted(other.mSeparationsSorted),
      mPictures(std::move(other.mPictures)),
      mFonts(std::move(other.mFonts)),
      mSeparations(std::move(other.mSeparations)),
      mLayers(std::move(other.mLayers)),
      mTexts(std::move(other.mTexts)),
      mBarcodes(std::move(other.mBarcodes)),
      mKeys(std::move(other.mKeys)),
      mBoxes(std::move(other.mBoxes)) {}

// The copy is finished before this page changes, so an exception while copying leaves it intact.
// The copy has no preview, and the move then deletes the one held here.
QorFilePageInfo& QorFilePageInfo::operator=(const QorFilePageInfo& other) {
  if (this == &other) return *this;
  QorFilePageInfo copy(other);
  return *this = std::move(copy);
}

QorFilePageInfo& QorFilePageInfo::operator=(QorFilePageInfo&& other) noexcept {
  // Without this test, a self-assignment would delete the preview and then store the dangling
  // pointer again.
  if (this == &other) return *this;
  delete mPreview;
  mPreview = std::exchange(other.mPreview, nullptr);
  mHorizontalResolution = other.mHorizontalResolution;
  mVerticalResolution = other.mVerticalResolution;
  mHeight = other.mHeight;
  mWidth = other.mWidth;
  mSizeUnit = other.mSizeUnit;
  mSeparationsSorted = other.mSeparationsSorted;
  mPictures = std::move(other.mPictures);
  mFonts = std::move(other.mFonts);
  mSeparations = std::move(other.mSeparations);
  mLayers = std::move(other.mLayers);
  mTexts = std::move(other.mTexts);
  mBarcodes = std::move(other.mBarcodes);
  mKeys = std::move(other.mKeys);
  mBoxes = std::move(other.mBoxes);
  return *this;
}

// The page owns its preview.
QorFilePageInfo::~QorFilePageInfo() {
  delete mPreview;
  mPreview = nullptr;
}

// Does not ask whether sizes are available, as QorFileInfo::GetSizes does; if the conversion
// fails, both values are 0.
void QorFilePageInfo::GetSizes(float& width, float& height, QorFileSizeUnits unit) const {
  ConvertSizes(mWidth, mHeight, mSizeUnit, unit, mHorizontalResolution, mVerticalResolution, width,
               height);
}

// Returns the stored values, including 0, whereas the file record answers 72 in that case.
void QorFilePageInfo::GetResolutions(uint32_t& horizontal, uint32_t& vertical) const {
  horizontal = mHorizontalResolution;
  vertical = mVerticalResolution;
}

const QorFileInfoBox* QorFilePageInfo::GetBox(QorFileInfoBox::Box type) const {
  return FindBox(mBoxes, type);
}

// On a page a repeated picture, font or key returns false; the file record returns true for the
// same call, as it gathers entries that several pages may share.
bool QorFilePageInfo::AddPicture(const QorFileInfoPicture& picture) {
  return AddPictureTo(mPictures, picture, Duplicate::kRefused);
}

bool QorFilePageInfo::AddFont(const QorFileInfoFont& font) {
  return AddFontTo(mFonts, font, Duplicate::kRefused);
}

bool QorFilePageInfo::AddLayer(const QorFileInfoLayer& layer) { return AddLayerTo(mLayers, layer); }

bool QorFilePageInfo::AddKey(const QorFileInfoKey& key) {
  return AddKeyTo(mKeys, key, Duplicate::kRefused);
}

bool QorFilePageInfo::AddBarcode(const QorFileInfoBarcode& barcode) {
  return AddBarcodeTo(mBarcodes, barcode);
}

// Texts are neither checked nor compared, so repeated ones are all kept.
bool QorFilePageInfo::AddText(const QorFileInfoText& text) {
  mTexts.push_back(text);
  return true;
}

bool QorFilePageInfo::AddBox(const QorFileInfoBox& box) {
  // One box per type; the first one stays.
  if (FindBox(mBoxes, box.GetType()) != nullptr) return false;
  mBoxes.push_back(box);
  return true;
}

bool QorFilePageInfo::AddSeparation(const QorFileInfoSeparation& separation) {
  if (!separation.IsValid()) return false;
  // The duplicate answer is dropped here: true means the separation was valid, not that it was
  // new.
  AddSeparationTo(mSeparations, separation, mSeparationsSorted);
  return true;
}

// ---- QorFileInfo -----------------------------------------------------------------

QorFileInfo::QorFileInfo()
    : mStationNumber(QorFileInfoStationNumber::Transformation(), QorFileInfoStationNumber::Color(),
                     QorFileInfoStationNumber::TextParameters()) {}

// The preview is not copied, and neither are those of the pages, but the preview type and the
// available types are. A copy can therefore list a preview as available while its pointer is null.
// A new field has to be added here, in the move constructor and in the move assignment.
QorFileInfo::QorFileInfo(const QorFileInfo& other)
    : mFileFormat(other.mFileFormat),
      mFileColorspace(other.mFileColorspace),
      mAvailableInfoTypes(other.mAvailableInfoTypes),
      mPreview(nullptr),
      mPreviewType(other.mPreviewType),
      mPageCount(other.mPageCount),
      mPages(other.mPages),
      mHorizontalResolution(other.mHorizontalResolution),
      mVerticalResolution(other.mVerticalResolution),
      mHeight(other.mHeight),
      mWidth(other.mWidth),
      mSizeUnit(other.mSizeUnit),
      mSeparationCount(other.mSeparationCount),
      mSeparationOrderApplied(other.mSeparationOrderApplied),
      mSeparationsSorted(other.mSeparationsSorted),
      mIsSeparatedFile(other.mIsSeparatedFile),
      mDuplicateSeparationFound(other.mDuplicateSeparationFound),
      mPictures(other.mPictures),
      mFonts(other.mFonts),
      mSeparations(other.mSeparations),
      mLayers(other.mLayers),
      mTexts(other.mTexts),
      mBarcodes(other.mBarcodes),
      mKeys(other.mKeys),
      mBoxes(other.mBoxes),
      mTrimBoxCenter(other.mTrimBoxCenter),
      mStationNumber(other.mStationNumber),
      mTrimAndBleed(other.mTrimAndBleed),
      mDocumentAuthor(other.mDocumentAuthor),
      mLastModificationDate(other.mLastModificationDate),
      mCreationDate(other.mCreationDate),
      mFileSize(other.mFileSize),
      mXMPBlob(other.mXMPBlob) {}

QorFileInfo::QorFileInfo(QorFileInfo&& other) noexcept
    : mFileFormat(other.mFileFormat),
      mFileColorspace(other.mFileColorspace),
      mAvailableInfoTypes(other.mAvailableInfoTypes),
      mPreview(std::exchange(other.mPreview, nullptr)),
      mPreviewType(other.mPreviewType),
      mPageCount(other.mPageCount),
      mPages(std::move(other.mPages)),
      mHorizontalResolution(other.mHorizontalResolution),
      mVerticalResolution(other.mVerticalResolution),
      mHeight(other.mHeight),
      mWidth(other.mWidth),
      mSizeUnit(other.mSizeUnit),
      mSeparationCount(other.mSeparationCount),
      mSeparationOrderApplied(other.mSeparationOrderApplied),
      mSeparationsSorted(other.mSeparationsSorted),
      mIsSeparatedFile(other.mIsSeparatedFile),
      mDuplicateSeparationFound(other.mDuplicateSeparationFound),
      mPictures(std::move(other.mPictures)),
      mFonts(std::move(other.mFonts)),
      mSeparations(std::move(other.mSeparations)),
      mLayers(std::move(other.mLayers)),
      mTexts(std::move(other.mTexts)),
      mBarcodes(std::move(other.mBarcodes)),
      mKeys(std::move(other.mKeys)),
      mBoxes(std::move(other.mBoxes)),
      mTrimBoxCenter(other.mTrimBoxCenter),
      mStationNumber(std::move(other.mStationNumber)),
      mTrimAndBleed(std::move(other.mTrimAndBleed)),
      mDocumentAuthor(std::move(other.mDocumentAuthor)),
      mLastModificationDate(std::move(other.mLastModificationDate)),
      mCreationDate(std::move(other.mCreationDate)),
      mFileSize(other.mFileSize),
      mXMPBlob(std::move(other.mXMPBlob)) {
  // Leaves the source with a page count that agrees with its empty page list.
  other.mPageCount = 0;
  other.mPages.clear();
}

// As with the page, the copy is built first, and the target ends up without a preview.
QorFileInfo& QorFileInfo::operator=(const QorFileInfo& other) {
  if (this == &other) return *this;
  QorFileInfo copy(other);
  return *this = std::move(copy);
}

QorFileInfo& QorFileInfo::operator=(QorFileInfo&& other) noexcept {
  // Guards against deleting the preview that is about to be taken over.
  if (this == &other) return *this;
  delete mPreview;
  mPreview = std::exchange(other.mPreview, nullptr);
  mFileFormat = other.mFileFormat;
  mFileColorspace = other.mFileColorspace;
  mAvailableInfoTypes = other.mAvailableInfoTypes;
  mPreviewType = other.mPreviewType;
  mPageCount = std::exchange(other.mPageCount, 0);
  mPages = std::move(other.mPages);
  // A vector that was moved from by assignment has no guaranteed content, so it is cleared to
  // match the count of 0.
  other.mPages.clear();
  mHorizontalResolution = other.mHorizontalResolution;
  mVerticalResolution = other.mVerticalResolution;
  mHeight = other.mHeight;
  mWidth = other.mWidth;
  mSizeUnit = other.mSizeUnit;
  mSeparationCount = other.mSeparationCount;
  mSeparationOrderApplied = other.mSeparationOrderApplied;
  mSeparationsSorted = other.mSeparationsSorted;
  mIsSeparatedFile = other.mIsSeparatedFile;
  mDuplicateSeparationFound = other.mDuplicateSeparationFound;
  mPictures = std::move(other.mPictures);
  mFonts = std::move(other.mFonts);
  mSeparations = std::move(other.mSeparations);
  mLayers = std::move(other.mLayers);
  mTexts = std::move(other.mTexts);
  mBarcodes = std::move(other.mBarcodes);
  mKeys = std::move(other.mKeys);
  mBoxes = std::move(other.mBoxes);
  mTrimBoxCenter = other.mTrimBoxCenter;
  mStationNumber = std::move(other.mStationNumber);
  mTrimAndBleed = std::move(other.mTrimAndBleed);
  mDocumentAuthor = std::move(other.mDocumentAuthor);
  mLastModificationDate = std::move(other.mLastModificationDate);
  mCreationDate = std::move(other.mCreationDate);
  mFileSize = other.mFileSize;
  mXMPBlob = std::move(other.mXMPBlob);
  return *this;
}

QorFileInfo::~QorFileInfo() {
  delete mPreview;
  mPreview = nullptr;
  // Every page deletes its own preview.
}

// Takes ownership of the image; null simply drops the one held.
void QorFileInfo::SetPreview(QorImage* image) {
  // Handing back the preview already held must not delete it.
  if (image == mPreview) return;
  delete mPreview;
  mPreview = image;
}

// Existing pages are kept when the list grows; shrinking destroys the last ones with their
// previews. References obtained from GetPageInfo may be invalid afterwards.
void QorFileInfo::SetPageCount(uint32_t count) {
  mPages.resize(count);
  mPageCount = count;
}

// Valid indexes run from 0 to the page count minus 1; with a count of 0 every call throws.
QorFilePageInfo& QorFileInfo::GetPageInfo(uint32_t index) {
  if (index >= mPages.size()) throw std::out_of_range(kBadSubscript);
  return mPages[index];
}

const QorFilePageInfo& QorFileInfo::GetPageInfo(uint32_t index) const {
  if (index >= mPages.size()) throw std::out_of_range(kBadSubscript);
  return mPages[index];
}

// Goes through the page's copy assignment, so the stored page has no preview, and one it held
// before is deleted.
void QorFileInfo::SetPageInfo(uint32_t index, const QorFilePageInfo& page) {
  // Checked like GetPageInfo: an index from a damaged file must not write
  // past the page list.
  GetPageInfo(index) = page;
}

// Zero is stored as it is and means unknown; the readers below put 72 in its place.
void QorFileInfo::SetResolutions(uint32_t horizontal, uint32_t vertical) {
  mHorizontalResolution = horizontal;
  mVerticalResolution = vertical;
}

bool QorFileInfo::GetResolutions(uint32_t& horizontal, uint32_t& vertical) const {
  // Each axis is replaced by itself: 0 and 300 are reported as 72 and 300.
  horizontal = mHorizontalResolution == 0 ? 72 : mHorizontalResolution;
  vertical = mVerticalResolution == 0 ? 72 : mVerticalResolution;
  return true;
}

bool QorFileInfo::GetResolutions(Metric& horizontal, Metric& vertical) const {
  uint32_t h = 0;
  uint32_t v = 0;
  // Uses the integer overload so that the 72 for an unknown axis applies here too.
  GetResolutions(h, v);
  horizontal = Metric(h, Metric::GetPixelsPerInchUnit());
  vertical = Metric(v, Metric::GetPixelsPerInchUnit());
  return true;
}

// Does not mark the sizes as available; until SetInfoTypesAvailable includes kInfoSizes, GetSizes
// returns false.
void QorFileInfo::SetSizes(float width, float height, QorFileSizeUnits unit) {
  mWidth = width;
  mHeight = height;
  mSizeUnit = unit;
}

bool QorFileInfo::GetSizes(float& width, float& height, QorFileSizeUnits unit) const {
  if (!IsInfoTypeAvailable(kInfoSizes)) {
    width = height = 0.0f;
    return false;
  }
  return ConvertSizes(mWidth, mHeight, mSizeUnit, unit, mHorizontalResolution, mVerticalResolution,
                      width, height);
}

// A count set explicitly wins over the list, and 0 means that none was set. A TIFF record with 4
// planes and no listed separations answers 4.
uint32_t QorFileInfo::GetSeparationCount() const {
  return mSeparationCount != 0 ? mSeparationCount : static_cast<uint32_t>(mSeparations.size());
}

const QorFileInfoBox* QorFileInfo::GetBox(QorFileInfoBox::Box type) const {
  return FindBox(mBoxes, type);
}

// A repeated picture is reported as success, since it is in the list either way.
bool QorFileInfo::AddPicture(const QorFileInfoPicture& picture) {
  return AddPictureTo(mPictures, picture, Duplicate::kAccepted);
}

bool QorFileInfo::AddFont(const QorFileInfoFont& font) {
  return AddFontTo(mFonts, font, Duplicate::kAccepted);
}

bool QorFileInfo::AddLayer(const QorFileInfoLayer& layer) { return AddLayerTo(mLayers, layer); }

bool QorFileInfo::AddKey(const QorFileInfoKey& key) {
  return AddKeyTo(mKeys, key, Duplicate::kAccepted);
}

bool QorFileInfo::AddBarcode(const QorFileInfoBarcode& barcode) {
  return AddBarcodeTo(mBarcodes, barcode);
}

bool QorFileInfo::AddText(const QorFileInfoText& text) {
  mTexts.push_back(text);
  return true;
}

bool QorFileInfo::AddBox(const QorFileInfoBox& box) {
  // Nothing is compared here, so one type can occur several times; GetBox finds the first.
  mBoxes.push_back(box);
  return true;
}

bool QorFileInfo::AddSeparation(const QorFileInfoSeparation& separation) {
  if (!separation.IsValid()) return false;
  if (AddSeparationTo(mSeparations, separation, mSeparationsSorted)) {
    // Duplicates are merged like those of a page, but the record remembers that one occurred.
    mDuplicateSeparationFound = true;
  }
  return true;
}

// Clears the pages too, so that no page lists an ink the file record has dropped.
void QorFileInfo::ClearSeparations() {
  mSeparations.clear();
  for (QorFilePageInfo& page : mPages) page.ClearSeparations();
}

// Moves the separations named in `names` to the front, in the order of the names, and returns
// whether every separation was named. With the names Cyan, Magenta, Black, the list Gold, Black,
// Cyan becomes Cyan, Black, Gold and the answer is false.
bool QorFileInfo::SortSeparationsUsingReference(std::vector<QorFileInfoSeparation>& separations,
                                                const std::vector<Uni16String>& names) {
  auto named = [&names](const QorFileInfoSeparation& separation) {
    return std::any_of(names.begin(), names.end(), [&separation](const Uni16String& name) {
      return QorFileInfoSeparation::DoSeparationNamesMatch(separation.mWideName, name);
    });
  };
  // The stable partition keeps the unnamed separations behind the others in their previous order.
  const auto end = std::stable_partition(separations.begin(), separations.end(), named);
  const bool all = end == separations.end();
  // The position of the first exactly equal name; separations that matched
  // only loosely sort after every exact one.
  auto rank = [&names](const QorFileInfoSeparation& separation) {
    // A name that is not found exactly gets the rank names.size(), one more than the last exact
    // match can have.
    const auto at = std::find(names.begin(), names.end(), separation.mWideName);
    return static_cast<size_t>(at - names.begin());
  };
  // Sorts just the named part. std::sort is not stable, so separations of equal rank have no
  // promised order among themselves.
  std::sort(separations.begin(), end,
            [&rank](const QorFileInfoSeparation& a, const QorFileInfoSeparation& b) {
              return rank(a) < rank(b);
            });
  return all;
}

void QorFileInfo::SortSeparationsUsingReference(const std::vector<Uni16String>& names) {
  // An empty list counts as sorted; the flag falls again when AddSeparation appends a new entry.
  mSeparationsSorted = SortSeparationsUsingReference(mSeparations, names);
}

// This overload rebuilds the list to match the reference entry by entry, where the one by names
// only reorders. Black, Gold against the reference Cyan, Black gives the reference's Cyan and the
// list's own Black; Gold is dropped.
void QorFileInfo::SortSeparationsUsingReference(
    std::vector<QorFileInfoSeparation>& separations,
    const std::vector<QorFileInfoSeparation>& reference) {
  std::vector<QorFileInfoSeparation> ordered;
  ordered.reserve(reference.size());
  for (const QorFileInfoSeparation& wanted : reference) {
    const auto at = std::find_if(
        separations.begin(), separations.end(), [&wanted](const QorFileInfoSeparation& separation) {
          return QorFileInfoSeparation::DoSeparationNamesMatch(separation, wanted);
        });
    // A copy, not a move, because two reference entries may match the same separation.
    ordered.push_back(at != separations.end() ? *at : wanted);
  }
  separations = std::move(ordered);
}

// Every page receives the whole reference as well, including inks it did not list before, so file
// and pages have equally long lists in the same order.
void QorFileInfo::SetSeparationOrder(const std::vector<QorFileInfoSeparation>& reference) {
  SortSeparationsUsingReference(mSeparations, reference);
  for (QorFilePageInfo& page : mPages) SortSeparationsUsingReference(page.mSeparations, reference);
  mSeparationOrderApplied = true;
}

// The names follow the current list order and can serve as the names argument of
// SortSeparationsUsingReference.
std::vector<Uni16String> QorFileInfo::GetSeparationOrder() const {
  std::vector<Uni16String> names;
  names.reserve(mSeparations.size());
  for (const QorFileInfoSeparation& separation : mSeparations) {
    names.push_back(separation.mWideName);
  }
  return names;
}

void QorFileInfo::SetXMPBlob(const char* blob) {
  // Null empties the blob and must not reach the assignment below, which needs a zero-terminated
  // text.
  if (blob == nullptr) {
    mXMPBlob.clear();
    return;
  }
  mXMPBlob = blob;
}

}  // namespace QorSys
