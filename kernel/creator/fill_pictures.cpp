/*
 * Keeps an ordered list of pictures and blanks, each with a label count, and tells which one goes
 * on the next label as a sheet is walked line by line. The caller announces a line with nextLine
 * and then asks getNextPicture once per label; both share the position, line start and direction.
 * A label's place on the sheet is turned into a running number, which is looked up in the counts.
 * The list is stored in two passes: writeTo and readFrom for the layout, then the additional info
 * for the boxes, matched to the entries by order.
 */
#include <kernel/creator/repetition_creators.h>
#include <kernel/picture/picture_records_services.h>

#include <sysio/fil.h>
#include <syslib/debug.h>

#include <algorithm>
#include <limits>

namespace {

// Count given to the one picture of the plain constructor, the largest an int32_t holds. A second
// entry added later cannot push the total over, since the sums saturate.
constexpr int32_t kEveryLabel = 0x7FFFFFFF;
// The fewest bytes an entry of the layout takes: a picture record of one
// byte, rotation, two flags, two rectangles and the count.
constexpr long kSmallestEntry = 1 + 4 * 3 + 16 * 2 + 4;

long Position(QorSys::fil* file) { return QorSys::filpos(static_cast<const QorSys::fil*>(file)); }

// Four 32-bit values, the 16 bytes per rectangle that kSmallestEntry counts on. ReadRect takes the
// sides in the same order.
void WriteRect(QorSys::fil* file, const IntRect& rect) {
  QorSys::FilWrite32(file, rect.top);
  QorSys::FilWrite32(file, rect.left);
  QorSys::FilWrite32(file, rect.bottom);
  QorSys::FilWrite32(file, rect.right);
}

IntRect ReadRect(QorSys::fil* file) {
  IntRect rect;
  rect.top = QorSys::FilRead32(file);
  rect.left = QorSys::FilRead32(file);
  rect.bottom = QorSys::FilRead32(file);
  rect.right = QorSys::FilRead32(file);
  return rect;
}

// Adds in 64 bits and clamps, so 2147483647 + 1 stays 2147483647 instead of overflowing.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

FillPics::FillPics(int picture, int rotation, bool flag1, bool flag2, const IntRect& pictureRect,
                   const IntRect& clipRect, int box)
    : mVerticalAlignment(0) {
  addPicture(picture, rotation, flag1, flag2, pictureRect, clipRect, box, {}, kEveryLabel);
}

// Copies the layout settings and the entries but not the walking state: position, line start,
// direction and labels in line are not taken from the other object. Assignment does take them.
FillPics::FillPics(const FillPics& other)
    : mOptimalLayout(other.mOptimalLayout),
      mMaximumLines(other.mMaximumLines),
      mMaximumLabels(other.mMaximumLabels),
      mSnake(other.mSnake),
      mCorner(other.mCorner),
      mRotation(other.mRotation),
      mVerticalAlignment(other.mVerticalAlignment),
      mHorizontalAlignment(other.mHorizontalAlignment),
      mBaseHeight(other.mBaseHeight),
      mBaseWidth(other.mBaseWidth) {
  CopyEntriesFrom(other);
}

FillPics& FillPics::operator=(const FillPics& other) {
  // Needed because Clear would delete the very entries that are to be copied.
  if (this == &other) return *this;
  Clear();
  mOptimalLayout = other.mOptimalLayout;
  mPosition = other.mPosition;
  mMaximumLines = other.mMaximumLines;
  mMaximumLabels = other.mMaximumLabels;
  mLineStart = other.mLineStart;
  mDirection = other.mDirection;
  mLabelsInLine = other.mLabelsInLine;
  mSnake = other.mSnake;
  mCorner = other.mCorner;
  mRotation = other.mRotation;
  mVerticalAlignment = other.mVerticalAlignment;
  mHorizontalAlignment = other.mHorizontalAlignment;
  mBaseHeight = other.mBaseHeight;
  mBaseWidth = other.mBaseWidth;
  CopyEntriesFrom(other);
  return *this;
}

FillPics::~FillPics() { Clear(); }

// Deletes the owned entries and resets counts and total together. The layout settings and the
// walking state stay as they are.
void FillPics::Clear() {
  for (FillPic* entry : mEntries) delete entry;
  mEntries.clear();
  mCounts.clear();
  mTotal = 0;
}

// Expects an empty list: entries are appended while the counts are replaced, so leftovers would
// put the two out of step. Each entry is cloned, because both objects delete their own; blanks
// stay null.
void FillPics::CopyEntriesFrom(const FillPics& other) {
  mEntries.reserve(other.mEntries.size());
  for (const FillPic* entry : other.mEntries) {
    mEntries.push_back(entry ? new FillPic(*entry) : nullptr);
  }
  mCounts = other.mCounts;
  mTotal = other.mTotal;
}

void FillPics::addPicture(int picture, int rotation, bool flag1, bool flag2,
                          const IntRect& pictureRect, const IntRect& clipRect, int box,
                          const std::string& name) {
  addPicture(picture, rotation, flag1, flag2, pictureRect, clipRect, box, name, 1);
}

// The list owns the new entry. mEntries and mCounts are parallel and must grow, shrink and move
// together. The same picture may be added more than once.
void FillPics::addPicture(int picture, int rotation, bool flag1, bool flag2,
                          const IntRect& pictureRect, const IntRect& clipRect, int box,
                          const std::string& name, int count) {
  auto* entry = new FillPic;
  entry->picture = picture;
  entry->rotation = rotation;
  entry->flag1 = flag1;
  entry->flag2 = flag2;
  entry->pictureRect = pictureRect;
  entry->clipRect = clipRect;
  entry->box = box;
  entry->name = name;
  mEntries.push_back(entry);
  mCounts.push_back(count);
  mTotal = SaturatingAdd(mTotal, count);
}

// A blank is a null entry with a count, so it uses up labels like a picture; code that walks
// mEntries must allow for null.
void FillPics::addBlank(int count) {
  mEntries.push_back(nullptr);
  mCounts.push_back(count);
  mTotal = SaturatingAdd(mTotal, count);
}

// The index to is the place in the finished list, as the entry is taken out first: moving 0 to 2
// in A B C D gives B C A D. Bad indexes change nothing.
void FillPics::movePictureTo(int from, int to) {
  const int size = getPictureCount();
  if (from < 0 || from >= size || to < 0 || to >= size || from == to) return;
  FillPic* entry = mEntries[static_cast<size_t>(from)];
  const int32_t count = mCounts[static_cast<size_t>(from)];
  mEntries.erase(mEntries.begin() + from);
  mCounts.erase(mCounts.begin() + from);
  mEntries.insert(mEntries.begin() + to, entry);
  mCounts.insert(mCounts.begin() + to, count);
}

// The first entry with this picture decides when there are several; without one the result is a
// default rectangle.
IntRect FillPics::getPictureClipRect(int picture) const {
  for (const FillPic* entry : mEntries) {
    if (entry && entry->picture == picture) return entry->clipRect;
  }
  return {};
}

int FillPics::getBoxForPicture(int picture) const {
  for (const FillPic* entry : mEntries) {
    if (entry && entry->picture == picture) return entry->box;
  }
  return 4;
}

// Null means either an index out of range or a blank.
const FillPic* FillPics::getRefOfPictureAt(int index) const {
  if (index < 0 || index >= getPictureCount()) return nullptr;
  return mEntries[static_cast<size_t>(index)];
}

int FillPics::getCountOfPictureAt(int index) const {
  if (index < 0 || index >= getPictureCount()) return 0;
  // A single entry with layout 0 fills every label, so its stored count has no meaning and is
  // reported as 0. setCountOfPictureAt and getNextPicture make the same exception.
  if (mEntries.size() == 1 && mOptimalLayout == 0) return 0;
  return mCounts[static_cast<size_t>(index)];
}

void FillPics::setCountOfPictureAt(int count, int index) {
  if (index < 0 || index >= getPictureCount()) return;
  if (mEntries.size() == 1 && mOptimalLayout == 0) return;
  int32_t& slot = mCounts[static_cast<size_t>(index)];
  // Keeps the total in step without summing again: total 10 with a slot going from 4 to 7 gives 6,
  // then 13.
  mTotal = SaturatingAdd(SaturatingAdd(mTotal, -slot), count);
  slot = count;
}

// Call before the labels of each line. Rotated, the line start is the line's number, counted up by
// one, and the position restarts from it. Otherwise the position runs on through the sheet and the
// line start remembers where this line began, while the direction flips for snaking.
void FillPics::nextLine(int labels) {
  mLabelsInLine = labels;
  if (mRotation != 0) {
    mLineStart += 1;
    mDirection = true;
    mPosition = mLineStart;
  } else {
    mDirection = !mDirection;
    mLineStart = mPosition;
  }
}

// Computes the running number c of the current label, moves on one label and returns the entry
// whose share of the counts covers c. Null stands for a blank as well as for a number outside the
// counts.
const FillPic* FillPics::getNextPicture() {
  // Returns before the walking state is touched, so position and direction do not advance in this
  // case.
  if (mEntries.size() == 1 && mOptimalLayout == 0) return mEntries.front();
  // 64-bit: the products of positions and line counts come from the caller.
  const int64_t p = mPosition;
  const int64_t l = mLineStart;
  const int64_t n = mLabelsInLine;
  const int64_t m = mMaximumLines;
  const int64_t t = mMaximumLabels;
  const bool d = mDirection;
  const bool snake = mSnake != 0;
  const bool nEven = n % 2 == 0;
  const bool mEven = m % 2 == 0;
  int64_t c = 0;
  if (mRotation != 0) {
    // Rotated, a line crosses the rows of m labels. With m = 3 and line start 1, positions 1, 2, 3
    // give forward 0, 3, 6 and mirrored 2, 5, 8, the same rows counted from their other side.
    const int64_t forward = l + (p - l) * m - 1;
    const int64_t mirrored = (p - l + 1) * m - l;
    switch (mCorner) {
      case 1:
        // Corners 1 and 3 count from the far end below, so in a snake the parity of n decides
        // whether the first label of the line is mirrored.
        c = snake ? (((nEven && !d) || (!nEven && d)) ? mirrored : forward) : mirrored;
        break;
      case 2:
        c = (!snake || d) ? mirrored : forward;
        break;
      case 3:
        c = snake ? (((nEven && d) || (!nEven && !d)) ? mirrored : forward) : forward;
        break;
      default:
        c = snake ? (!d ? mirrored : forward) : forward;
        break;
    }
    // Counts from the last label: with t = 12, number 0 becomes 11. A number of t or more turns
    // negative and yields null below.
    if (mCorner == 1 || mCorner == 3) c = t - c - 1;
    // Rotated, each label lies in the next row, so the snake turns after every label; unrotated,
    // only nextLine turns it.
    mDirection = !mDirection;
  } else {
    const int64_t straight = p;
    // Runs the line backwards: with n = 4 and line start 4, positions 4 to 7 give 7 to 4.
    const int64_t reversed = n + 2 * l - p - 1;
    switch (mCorner) {
      case 1:
        c = (!snake || d) ? reversed : straight;
        break;
      case 2:
        c = snake ? (((mEven && d) || (!mEven && !d)) ? straight : reversed) : reversed;
        break;
      case 3:
        c = snake ? (((mEven && !d) || (!mEven && d)) ? straight : reversed) : straight;
        break;
      default:
        c = (!snake || d) ? straight : reversed;
        break;
    }
    if (mCorner == 2 || mCorner == 3) c = t - c - 1;
  }
  mPosition = SaturatingAdd(mPosition, 1);
  if (c < 0) return nullptr;
  for (size_t i = 0; i < mEntries.size(); ++i) {
    // With counts 3 and 2, c = 4 skips the first entry, becomes 1 and picks the second; c = 5 runs
    // off the end.
    if (c < mCounts[i]) return mEntries[i];
    c -= mCounts[i];
  }
  return nullptr;
}

std::vector<const FillPic*> FillPics::NonBlankEntries() const {
  std::vector<const FillPic*> entries;
  for (const FillPic* entry : mEntries) {
    if (entry) entries.push_back(entry);
  }
  return entries;
}

// The order and widths of the fields must match readFrom. Box and name are not part of this
// layout; the box follows through writeAdditionalInfoTo.
void FillPics::writeTo(const jobstr* job, QorSys::fil* file) const {
  QorSys::FilWrite32(file, mSnake);
  QorSys::FilWrite32(file, mCorner);
  QorSys::FilWrite32(file, mRotation);
  QorSys::FilWrite8(file, mVerticalAlignment);
  QorSys::FilWrite8(file, mHorizontalAlignment);
  QorSys::FilWrite32(file, mOptimalLayout);
  QorSys::FilWrite32(file, mBaseHeight);
  QorSys::FilWrite32(file, mBaseWidth);
  // The layout has no form for a blank: blanks are left out.
  std::vector<int32_t> counts;
  // Filtered by the same test as NonBlankEntries, so counts[i] belongs to entries[i].
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (mEntries[i]) counts.push_back(mCounts[i]);
  }
  const std::vector<const FillPic*> entries = NonBlankEntries();
  QorSys::FilWrite32(file, static_cast<int32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const FillPic& entry = *entries[i];
    picwri(job, file, entry.picture);
    QorSys::FilWrite32(file, entry.rotation);
    QorSys::FilWrite32(file, entry.flag1 ? 1 : 0);
    QorSys::FilWrite32(file, entry.flag2 ? 1 : 0);
    WriteRect(file, entry.pictureRect);
    WriteRect(file, entry.clipRect);
    QorSys::FilWrite32(file, counts[i]);
  }
}

// Replaces the present entries; end is the file position where the body stops. On false, the
// settings and the entries read so far remain.
bool FillPics::readFrom(jobstr* job, QorSys::fil* file, long end) {
  Clear();
  mSnake = QorSys::FilRead32(file);
  mCorner = QorSys::FilRead32(file);
  mRotation = QorSys::FilRead32(file);
  mVerticalAlignment = QorSys::FilRead8(file);
  mHorizontalAlignment = QorSys::FilRead8(file);
  mOptimalLayout = QorSys::FilRead32(file);
  mBaseHeight = QorSys::FilRead32(file);
  mBaseWidth = QorSys::FilRead32(file);
  // The bound stops a damaged count before the loop: an entry takes at least 49 bytes, so 100
  // remaining bytes allow two.
  const int32_t count = QorSys::FilRead32(file);
  // Each entry takes at least kSmallestEntry bytes of the body.
  if (count < 0 || count > (end - Position(file)) / kSmallestEntry) {
    QorSys::debugstring("FillPics: entry count beyond the body");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    bool unmapped = false;
    int picture = picRead(job, file, &unmapped);
    if (picture == kPictureRecordUnreadable) return false;
    // The entry is kept even without a usable picture, so that the additional info, matched by
    // order, still meets the right entries.
    if (picture < 0) picture = kNoPicture;
    const int rotation = QorSys::FilRead32(file);
    const bool flag1 = QorSys::FilRead32(file) != 0;
    const bool flag2 = QorSys::FilRead32(file) != 0;
    const IntRect pictureRect = ReadRect(file);
    const IntRect clipRect = ReadRect(file);
    const int entryCount = QorSys::FilRead32(file);
    // Checked before adding, so an entry that runs past the body is not stored.
    if (Position(file) > end) return false;
    addPicture(picture, rotation, flag1, flag2, pictureRect, clipRect, 0, {}, entryCount);
  }
  return true;
}

// Each block is a length and its content. Two pictures give 0, 4, box, 4, box, in the order
// writeTo stored them.
void FillPics::writeAdditionalInfoTo(QorSys::fil* file) const {
  QorSys::FilWrite32(file, 0);
  for (const FillPic* entry : NonBlankEntries()) {
    QorSys::FilWrite32(file, 4);
    QorSys::FilWrite32(file, entry->box);
  }
}

// Run after readFrom, whose entries it fills in. If the blocks stop early or a length does not
// fit, the remaining entries keep their box, which readFrom set to 0.
void FillPics::readAdditionalInfoFrom(QorSys::fil* file, long end) {
  // An empty block first, then one block per entry; each block is read for
  // its box and skipped to its end, so that later fields may follow.
  const auto block = [&](FillPic* entry) {
    if (Position(file) + 4 > end) return false;
    const int32_t length = QorSys::FilRead32(file);
    const long start = Position(file);
    if (length < 0 || length > end - start) return false;
    // A block of 12 bytes gives its first 4 to the box and the other 8 are skipped; one shorter
    // than 4 leaves the box alone.
    if (entry && length >= 4) entry->box = QorSys::FilRead32(file);
    QorSys::filpos(file, start + length);
    return true;
  };
  if (!block(nullptr)) return;
  for (FillPic* entry : mEntries) {
    if (entry && !block(entry)) return;
  }
}
