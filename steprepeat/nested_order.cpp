/*
 * Puts the placed pictures of a job in order, line by line from a chosen corner, and hands them
 * one at a time to a handler. sortPictures gathers the pictures, Order ranks them by the keys
 * MakeEntry derives, and the handler gets each with a running index until it returns non-zero. One
 * handler writes a station number text at each picture and advances a counter that belongs to the
 * caller; another looks for nested parameters. The station handler needs index 0 first, because
 * that call fixes the number the run starts from.
 */
#include <steprepeat/nested_order.h>

#include <steprepeat/quarter_turns.h>

#include <kernel/creator/nested_parameters.h>
#include <kernel/edit/texts.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>

#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/matrix.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Start value for the settings passed to getTextSettings; a variable that still holds it
// afterwards was not set by the host.
constexpr int32_t kStationNotGiven = INT32_MIN;  // 0x80000000
constexpr int kStationHistoryId = 15;

int StationRound(double value) { return static_cast<int>(std::lround(value)); }

bool StationPaintUsable(const jobstr* job, int paint) {
  // The range is checked before the narrowing below, since 65536 would otherwise turn into paint
  // 0.
  if (paint == kStationNotGiven || paint < 0 || paint > 0xFFFF) return false;
  const auto number = static_cast<uint16_t>(paint);
  return !paiisallzero(job, number) && !paiisalltra(job, number, true) &&
         paifla(job, number) == kPaintFlat;
}

// The prefix as the characters of a text: the kernel's texts hold each
// character as its one Windows-1252 byte. A prefix with a character that set
// cannot hold or with a control character is refused with a message, as
// typing it into a text is, rather than written with a stand-in. Cut to the
// 255 characters a station number's prefix holds.
bool StationPrefixBytes(const std::string& prefix, std::string& bytes) {
  char32_t lost = 0;
  bool held = QorSys::utf8ToPlatformStringExact(prefix, bytes, &lost);
  bool control = false;
  for (size_t i = 0; held && i < bytes.size(); ++i) {
    // Without the unsigned type, bytes from 0x80 up could compare as negative and be taken for
    // control characters.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) {
      lost = byte;
      held = false;
      control = true;
    }
  }
  if (!held) {
    QorGen::message(4, 1,
                    control ? "Station numbers: the prefix holds the control character U+%04X"
                            : "Station numbers: the prefix holds U+%04X, which a text cannot hold",
                    static_cast<unsigned>(lost));
    return false;
  }
  constexpr size_t kPrefixRoom = 255;
  // The cut comes after the check, so a control character at position 300 still refuses the
  // prefix. With one byte per character it cannot split a character.
  if (bytes.size() > kPrefixRoom) bytes.resize(kPrefixRoom);
  return true;
}

}  // namespace

NestedSortInterface::~NestedSortInterface() = default;

NestedRepeatSorter::NestedRepeatSorter(int byRows, bool halfSizeTolerance, bool serpentine,
                                       int startCorner)
    : mByRows(byRows),
      mHalfSizeTolerance(halfSizeTolerance),
      mSerpentine(serpentine),
      mStartCorner(startCorner) {}

// Reduces a box to its centre across the lines and along them. The sums are 64-bit because two
// large coordinates can overflow an int. By rows, a box from 100 to 300 vertically and 0 to 50
// horizontally gives lineKey 200, orderKey 25 and, with the half-size tolerance, 100; without it
// the tolerance is 1 unit.
NestedRepeatSorter::Entry NestedRepeatSorter::MakeEntry(int top, int bottom, int left,
                                                        int right) const {
  const int v = static_cast<int>((int64_t{top} + bottom) / 2);
  const int h = static_cast<int>((int64_t{left} + right) / 2);
  Entry entry;
  entry.lineKey = mByRows ? v : h;
  entry.orderKey = mByRows ? h : v;
  entry.tolerance = mHalfSizeTolerance
                        ? static_cast<int>((mByRows ? int64_t{bottom} - top
                                                    : int64_t{right} - left) / 2)
                        : 1;
  return entry;
}

// Returns indices into the entries. Each round takes the outermost unvisited lineKey as the line,
// then picks the entries near it one by one in orderKey order. Every round visits at least one
// entry, so the loop ends.
std::vector<int> NestedRepeatSorter::Order(const std::vector<Entry>& entries) const {
  // Corners are 0 top left, 1 top right, 2 bottom left, 3 bottom right. By rows from corner 1, the
  // lines go downwards and each line runs from right to left.
  const bool even = mStartCorner % 2 == 0, top = mStartCorner < 2;
  const bool linesAscend = mByRows ? top : even;
  bool orderAscends = mByRows ? even : top;
  std::vector<bool> visited(entries.size(), false);
  std::vector<int> order;
  while (order.size() < entries.size()) {
    int64_t line = linesAscend ? 10000000 : -10000000;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (visited[i]) continue;
      if (linesAscend ? entries[i].lineKey < line : entries[i].lineKey > line)
        line = entries[i].lineKey;
    }
    bool any = false;
    for (;;) {
      int64_t best = orderAscends ? 10000000 : -10000000;
      int chosen = -1;
      for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry is measured with its own tolerance against the line's fixed starting key, so
        // a slanting row does not drag the line along. With the line at 200, an entry at 260 joins
        // if its tolerance is 60 or more.
        if (visited[i] || std::llabs(entries[i].lineKey - line) > entries[i].tolerance) continue;
        // The first candidate is taken whatever its key, so order keys beyond the start value
        // still get their turn. Equal keys keep the order in which the entries came.
        if (chosen < 0 || (orderAscends ? entries[i].orderKey < best : entries[i].orderKey > best)) {
          best = entries[i].orderKey;
          chosen = static_cast<int>(i);
        }
      }
      if (chosen < 0) break;
      visited[static_cast<size_t>(chosen)] = true;
      order.push_back(chosen);
      any = true;
    }
    if (!any) {
      // Keys beyond the search bounds: take the first unvisited entry so
      // that the visit always ends.
      for (size_t i = 0; i < entries.size(); ++i) {
        if (!visited[i]) {
          visited[i] = true;
          order.push_back(static_cast<int>(i));
          break;
        }
      }
    }
    // The direction flips once per line: if the first runs left to right, the second runs right to
    // left.
    if (mSerpentine) orderAscends = !orderAscends;
  }
  return order;
}

// Returns the number of pictures found, also when the handler stopped early; 0 means no job, no
// tree or no picture.
int NestedRepeatSorter::sortPictures(jobstr* job, int flags, NestedSortInterface& handler) const {
  if (!job) return 0;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return 0;
  undclean(tree);
  // Everything is gathered before the first handler call, so objects a handler adds to the job
  // cannot turn up in the scan. The two vectors grow together, and an index from Order is valid
  // for both.
  std::vector<QorDB::Object*> objects;
  std::vector<Entry> entries;
  QorDB::ListScan scan(tree, 0x80000008u, static_cast<uint32_t>(flags) | 0x820000u,
                       static_cast<uint32_t>(flags), 0, 0);
  while (QorDB::Object* object = scan.next()) {
    const uint16_t paint = object->getPaint();
    const paiflag kind = paifla(job, paint);
    if (kind != kPaintPlaced && kind != kPaintPattern && kind != kPaintMapped) continue;
    if (paieps(job, paint, -1) < 0) continue;
    int top = 0, bottom = 0, left = 0, right = 0;
    QorDB::objrec(object, top, bottom, left, right);
    objects.push_back(object);
    entries.push_back(MakeEntry(top, bottom, left, right));
  }
  if (entries.empty()) return 0;
  int index = 0;
  for (int i : Order(entries))
    if (handler.handlePicture(job, index++, objects[static_cast<size_t>(i)]) != 0) break;
  return static_cast<int>(entries.size());
}

// Keeps the address of the caller's counter, which must therefore outlive this handler.
SetStationNumbers::SetStationNumbers(int useNestedStationNumbers, const std::string& prefix,
                                     int writeNumber, int writePrefix, int offsetV, int offsetH,
                                     int& counter, int box)
    : mWriteNumber(writeNumber),
      mWritePrefix(writePrefix),
      mUseNestedStationNumbers(useNestedStationNumbers),
      mOffsetV(offsetV),
      mOffsetH(offsetH),
      mCounter(&counter),
      mBox(box),
      mPrefix(prefix) {}

SetStationNumbers::~SetStationNumbers() = default;

// The offsets and the reference code apply to pictures placed by the general settings; a nested
// station number brings its own position.
void SetStationNumbers::setTextOffset(int offsetV, int offsetH, int code) {
  mOffsetV = offsetV;
  mOffsetH = offsetH;
  mReferenceCode = code;
}

int SetStationNumbers::ChoosePaint(jobstr* job, int hostPaint) const {
  if (StationPaintUsable(job, hostPaint)) return hostPaint;
  return paintAdjustRegistration(job, 1, 1);
}

// Takes position, size and paint from the picture's nested station number, or else from the host's
// text settings and the offsets given here. Any -1 ends the whole visit in sortPictures, while
// texts placed before it stay.
int SetStationNumbers::handlePicture(jobstr* job, int index, QorDB::Object* picture) {
  TivaneLib::ProcessingMode scope(true);
  if (!job || !picture) return -1;
  const NestedParameters* nested = picGetNestedParameters(job, paipicget(job, picture->getPaint()));
  int32_t parameters[TivaneCore::kTextParameterCount];
  QorDB::mattyp matrix;
  int v = 0, h = 0;
  double a = 0, b = 1;
  const bool nestedCase = mUseNestedStationNumbers && nested && nested->hasStationNumber();
  if (nestedCase) {
    const int32_t* given = nested->getTextParameters();
    std::copy(given, given + TivaneCore::kTextParameterCount, parameters);
    // A -1 for paint or size in the nested parameters means the host's setting is to be used. Size
    // fills both entries 1 and 2.
    if (parameters[1] == -1 || parameters[0] == -1) {
      int size = kStationNotGiven, font = kStationNotGiven, paint = kStationNotGiven;
      getTextSettings(job, size, font, paint);
      if (parameters[1] == -1 && size != kStationNotGiven) parameters[1] = parameters[2] = size;
      if (parameters[0] == -1) parameters[0] = ChoosePaint(job, paint);
    }
    objgetangcen(job, picture, mBox, a, b, v, h);
    // Turns the nested offset with the picture, a being the sine and b the cosine. With a = 1 and
    // b = 0, an offset of V 10 and H 20 moves v by 20 and h by -10.
    v += StationRound(nested->getV() * b + nested->getH() * a);
    h += StationRound(nested->getH() * b - nested->getV() * a);
    QorDB::mattyp turn;
    QorDB::matset(turn, b, a, -a, b);
    QorDB::matmul(matrix, nested->getTextMatrix(), turn);
  } else {
    // With artque at zero, a picture without a nested station number falls through to the general
    // settings instead of ending the run.
    if (mUseNestedStationNumbers && artque != 0) {
      QorGen::message(4, 1, "Station numbers not present in the single file");
      return -1;
    }
    TivaneCore::texparres(parameters);
    int size = kStationNotGiven, font = kStationNotGiven, paint = kStationNotGiven;
    getTextSettings(job, size, font, paint);
    if (size != kStationNotGiven) parameters[1] = parameters[2] = size;
    if (font != kStationNotGiven) parameters[3] = font;
    parameters[0] = ChoosePaint(job, paint);
    objgetangcor(job, picture, mBox, mReferenceCode, a, b, v, h);
    v += StationRound(mOffsetV * b + mOffsetH * a);
    h += StationRound(mOffsetH * b - mOffsetV * a);
    QorDB::matset(matrix, b, a, -a, b);
  }
  if (parameters[3] == kStationNotGiven || parameters[3] == -1) {
    parameters[3] = texfon(job, "Helvetica");
    if (parameters[3] == -1) {
      QorGen::message(4, 1, "Station numbers: no font available");
      return -1;
    }
  }
  std::string prefix;
  // The prefix is checked ahead of the undo step and the text start, so a refusal leaves neither
  // begun.
  if (mWritePrefix && !mPrefix.empty() && !StationPrefixBytes(mPrefix, prefix)) return -1;
  if (index == 0) {
    scope.SetUndo(job, GetActionString("SET STATION NUMBERS"), kStationHistoryId);
    // The start number is fixed once because the counter moves with each text. Starting at 100,
    // the third picture gets 100 + 2 = 102; adding the index to the moving counter would give 104.
    mBaseNumber = *mCounter;
  }
  const int begun = mUseNestedStationNumbers && nested
                        ? texbeg(nullptr, matrix, v, h, 0, 0)
                        : texbegang(matrix, v, h, 0, 0, nullptr);
  if (begun != 0) {
    QorGen::message(4, 1, "Failed to create text");
    return -1;
  }
  // Prefix "A" with start number 7 gives "A 9" at index 2.
  if (!prefix.empty()) {
    texadd(parameters, prefix.c_str());
    texadd(nullptr, " ");
  }
  if (mWriteNumber) texadd(parameters, std::to_string(mBaseNumber + index).c_str());
  QorDB::Object* text = texend(job);
  QorDB::Layer* layer = laycur(job);
  if (!text || !layer) {
    // A finished text without a layer belongs to no list yet, so it has to be released here.
    if (text) QorDB::objrem(text);
    QorGen::message(4, 1, "Failed to create text");
    return -1;
  }
  QorDB::addontop(layer, text);
  // Counts after the text is in the layer, so a failed picture uses up no number. Three texts from
  // 100 leave the caller's counter at 103.
  ++*mCounter;
  return 0;
}

namespace {

class FindNestedParameters final : public NestedSortInterface {
 public:
  int handlePicture(jobstr* job, int, QorDB::Object* picture) override {
    result = picGetNestedParameters(job, paipicget(job, picture->getPaint()));
    // Returning 1 stops the visit, so the result stays that of the first picture that has nested
    // parameters.
    return result ? 1 : 0;
  }
  const NestedParameters* result = nullptr;
};

}  // namespace

// Goes by columns from the top left, so the match is the topmost one in the leftmost column that
// has any. Null when no picture carries nested parameters.
const NestedParameters* findNestedParameters(jobstr* job) {
  FindNestedParameters handler;
  NestedRepeatSorter(0, true, false, 0).sortPictures(job, 0, handler);
  return handler.result;
}
