/*
 * Writes a tab-separated or a key=value file of mounting holes, two per register mark, and draws a
 * marker at each hole on a new layer. The entry function writes the header, then hands a
 * MountingWriter to WriteMarks, which walks the separations in use, finds the marks printing on
 * each and lets the writer emit lines and markers. The entry function's `status` is shared by
 * reference: WriteLine sets it at the first failed write, after which no line goes out and the
 * scan stops. Markers reach the job only when the scan found a mark and ended without error or
 * cancel.
 */
#include <kernel/output/plate_mounting.h>

#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/localization.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/datetime.h>
#include <syslib/file_support.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

MacroflexSeparationFilter::~MacroflexSeparationFilter() = default;
MountOMaticSeparationFilter::~MountOMaticSeparationFilter() = default;

namespace {

// Object properties of the mark scan.
constexpr uint32_t kMarkKinds = 0xA0000028;
// kMarkMask is kMarkListMask with the kMarkSelected bit added. WriteMarks passes both to the scan
// and tests kMarkSelected again on an object's root list.
constexpr uint32_t kMarkMask = 0x830000;
constexpr uint32_t kMarkSelected = 0x10000;
constexpr uint32_t kMarkListMask = 0x820000;
constexpr uint32_t kSkippedObject = 0x40000000;
constexpr uint32_t kPaintedObject = 0x8 | 0x80000000;
constexpr uint32_t kTextObject = 0x20;
// Values of a flat paint per slot: 255 leaves the slot out.
constexpr uint8_t kTransparentValue = 255;
constexpr const char* kHoleFont = "Helvetica";
// The key=value file's vertical offset of the holes, in tenths of a mm.
constexpr int64_t kMountomaticVerticalOffset = 750;

// A text written into a line of the file: line ends and tabs, which would
// break the file's layout, become blanks.
std::string LineText(std::string text) {
  // Each character is replaced one for one, so the length stays the same: a name "Red<tab>A" fills
  // one field as "Red A" instead of opening a second one.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  return text;
}

// The conversion comes first, so the blanks are put into the platform bytes that really go to the
// file.
std::string PlatformLineText(const std::string& utf8) {
  return LineText(QorSys::utf8ToPlatformString(utf8));
}

// The border of the job, in job units.
struct Border {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// Each writer takes the border once, in its constructor, so all its holes are measured from the
// same corner.
Border JobBorder(const jobstr* job) {
  return Border{bortop(job), borbot(job), borlef(job), borrit(job)};
}

// The two holes of a mark relative to the border's top-left corner.
struct Holes {
  int64_t vertical = 0;  // the mark's vertical centre
  int64_t left = 0;
  int64_t right = 0;
  int64_t centre = 0;  // the mark's vertical centre in job units (absolute)
};

// The holes of the box `bounds` lying `outside` beyond the mark on each side,
// moved symmetrically about the mark's centre to `smallest` apart when
// nearer than that.
Holes HolesOf(const QorSys::tn_rectangle<int>& bounds, const Border& border, int64_t outside,
              int64_t smallest) {
  Holes holes;
  // Widening the first operand makes the whole sum 64 bits wide; two large int coordinates could
  // overflow before the halving.
  holes.centre = (int64_t{bounds.top} + bounds.bottom) / 2;
  holes.vertical = holes.centre - border.top;
  // With 2540 units to the inch, a mark from 5000 to 5400, `outside` 1000 and the border's left
  // edge at 0, the holes first fall at 4000 and 6400.
  holes.left = int64_t{bounds.left} - outside - border.left;
  holes.right = int64_t{bounds.right} + outside - border.left;
  // In the same example the holes are 2400 apart. With `smallest` 12700 both are placed anew about
  // the middle 5200, at -1150 and 11550. An offset may therefore be negative, which means a hole
  // left of the border; nothing here clips it.
  if (holes.right - holes.left < smallest) {
    const int64_t middle = (int64_t{bounds.left} + bounds.right) / 2;
    holes.left = middle - smallest / 2 - border.left;
    holes.right = middle + smallest / 2 - border.left;
  }
  return holes;
}

// Keeps the fraction and leaves the rounding to the "%.2f" of the line, whereas TenthsOfMm cuts to
// whole tenths first. A `ppi` of zero is not caught here.
double Millimetres(int64_t length, int ppi) {
  return static_cast<double>(length) * 25.4 / static_cast<double>(ppi);
}

// Tenths of a millimetre, truncated, as muldiv(length, 254, ppi) in 64 bits.
int64_t TenthsOfMm(int64_t length, int ppi) { return ppi > 0 ? length * 254 / ppi : 0; }

// A negative number from the name lookup means the font was not found; the cache's default font
// then takes its place. The result can still be negative, which AddHoleText checks.
int FontNumber(jobstr* job) {
  const int font = TivaneCore::FontNameToNumber(kHoleFont, 0, job->fontCache);
  return font >= 0 ? font : TivaneCore::fondef(job->fontCache);
}

// A text of `size` units high at (v, h) in the marker paint, read downward
// when `flipped`.
void AddHoleText(jobstr* job, QorDB::Sequence* group, uint16_t paint, int v, int h, int size,
                 bool flipped, const std::string& characters) {
  // texparres fills the whole parameter block with its starting values, so it has to run before
  // font, size and paint are set.
  std::vector<int32_t> parameters(TivaneCore::kTextParameterCount);
  TivaneCore::texparres(parameters.data());
  parameters[TivaneCore::kTextFont] = FontNumber(job);
  parameters[TivaneCore::kTextSize] = size;
  parameters[TivaneCore::kTextPaint] = paint;
  // Without a usable font, or when the text cannot be begun, the hole simply gets no text. The
  // line in the file and the other marker shapes do not depend on it.
  if (parameters[TivaneCore::kTextFont] < 0) return;
  QorDB::mattyp matrix;
  QorDB::matset(matrix, 1.0, 0.0, 0.0, flipped ? -1.0 : 1.0);
  if (texbeg(nullptr, matrix, v, h, 0, 0) != 0) return;
  texadd(parameters.data(), characters.c_str());
  if (QorDB::Object* text = texend(job)) {
    // The paint is set on the finished object as well as in the text parameters above.
    text->setPaint(paint, false);
    QorDB::addontop(group, text);
  }
}

// A rectangle of the marker paint in `compound`.
void AddBar(jobstr* job, QorDB::Sequence* compound, uint16_t paint, int64_t top, int64_t bottom,
            int64_t left, int64_t right) {
  // Callers compute in 64 bits and the path takes int, so the narrowing happens here in one place.
  // A path that could not be made is left out.
  QorDB::Path* bar = patbox(job, static_cast<int>(top), static_cast<int>(bottom),
                            static_cast<int>(left), static_cast<int>(right));
  if (!bar) return;
  bar->setPaint(paint, false);
  QorDB::addontop(compound, bar);
}

// The compound is added to `group` while still empty; the caller then fills it through the
// returned pointer, which `group` continues to hold.
QorDB::Sequence* NewCompound(QorDB::Sequence* group, uint16_t paint) {
  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(paint, false);
  QorDB::addontop(group, compound);
  return compound;
}

// The flat paint printing 100 % on the slot and nothing elsewhere.
uint16_t MarkerPaint(jobstr* job, int slot) {
  // One value per slot, which is why WriteMarks rejects slots outside 0 to 63 before it comes
  // here. For slot 2 the array is 255, 255, 100, 255 and so on.
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), kTransparentValue);
  values[slot] = 100;
  return painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
}

// Writes one formatted line; the first failure is kept in `status`.
template <class... Args>
void WriteLine(QorSys::fil* file, int& status, const char* format, Args... args) {
  // A failure turns later calls into no-ops, so callers can write a series of lines and look at
  // `status` once at the end. Arguments go on to a printf-like function: pass numbers and char
  // pointers, not std::string. A c_str() of a temporary is fine, as the temporary lives until the
  // call returns.
  if (status != 0) return;
  try {
    // Every caller passes a literal format; the template only forwards it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = QorSys::filwrifmt(file, format, args...);
#pragma GCC diagnostic pop
    if (written != 0) status = written;
  } catch (const QorSys::FileError& error) {
    // A file with an error return point throws; the markers made so far
    // are removed by the caller all the same.
    status = error.code() != 0 ? error.code() : QorSys::kFilErrParam;
  }
}

// What differs between the two files.
class MountingWriter {
 public:
  // WriteMarks calls Passes once for a used separation, BeginSeparation once before its first
  // mark, then AddMark for each mark with numbers from 1. A separation without marks gets no
  // BeginSeparation.
  virtual ~MountingWriter() = default;
  virtual bool Passes(int slot) = 0;
  // Called before the first mark of a written separation.
  virtual void BeginSeparation(int slot) = 0;
  // Writes the mark's lines and adds its markers to `group`.
  virtual void AddMark(int position, int slot, int markNumber,
                       const QorSys::tn_rectangle<int>& bounds, uint16_t paint,
                       QorDB::Sequence* group) = 0;
};

// The common frame of both files; the processing scope and the header are
// the caller's. Returns 0, 1 (no mark, cancel) or a write error.
int WriteMarks(jobstr* job, MountingWriter& writer, const int& status) {
  // The markers are gathered in a group outside the job. The scan below thus never meets its own
  // markers, and dropping this group is enough to undo a failed or cancelled run.
  QorDB::Sequence* collected = QorDB::gronew();
  int found = 0;
  bool cancelled = false;
  // `status` belongs to the caller and is changed by the writer's WriteLine calls, so it can turn
  // nonzero during the loop although it is const here.
  const int positions = sepfrejob(job);
  for (int position = 0; position < positions && !cancelled && status == 0; ++position) {
    // `position` is the place in the job's separation order and `slot` the index into paint
    // values. The two may differ, so writers receive both.
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= 64 || sepisused(job, slot, false) != 1 || !writer.Passes(slot)) {
      continue;
    }
    const uint16_t paint = MarkerPaint(job, slot);
    int marks = 0;
    QorDB::ListScan scan(jobGetSpahan(job), kMarkKinds, kMarkMask, kMarkSelected, kMarkListMask, 0);
    while (QorDB::Object* object = scan.nexgro()) {
      if (object->hasProperties(kSkippedObject, true)) continue;
      // An object whose root list is itself selected and not skipped is passed over, so the parts
      // of such a group are not counted as marks of their own.
      const QorDB::List* root = object->getRoot();
      if (root && root->hasProperties(kMarkSelected, true) &&
          !root->hasProperties(kSkippedObject, true)) {
        continue;
      }
      // The same object is tested anew for each separation: a mark printing on four of them gives
      // four pairs of holes.
      if (!isRegisterMarkOf(job, object, slot)) continue;
      // Cancel is looked at once per mark found, before anything of that mark is written. Lines of
      // earlier marks stay in the file.
      if (QorSys::Progress::isCanceled()) {
        cancelled = true;
        break;
      }
      // The heading waits for the first mark, so separations without marks leave no trace in the
      // key=value file. `marks` restarts with each separation while `found` runs through them.
      if (marks == 0) writer.BeginSeparation(slot);
      ++marks;
      ++found;
      writer.AddMark(position, slot, marks, QorDB::objrec(object), paint, collected);
      if (status != 0) break;
    }
  }
  int result = 0;
  // A write error takes precedence over a cancel, and both over the message that nothing was
  // found.
  if (status != 0) {
    result = status;
  } else if (cancelled) {
    result = 1;
  } else if (found == 0) {
    QorGen::message(4, 1, "No objects found?");
    result = 1;
  } else {
    QorDB::Layer* previous = laycur(job);
    const std::string name = TivaneCore::GetLocalizedUTF8String("LAYER REGMARKS");
    QorDB::Layer* layer = laynew(job, name.c_str(), 1, nullptr);
    if (layer) {
      // Duplicates go into the layer because the originals still belong to `collected`, which is
      // removed as a whole below.
      for (QorDB::Object* member = collected->getHeader(); member; member = member->getNext()) {
        QorDB::addontop(layer, QorDB::objdup(member));
      }
    }
    // The layer that was current before laynew is made current again, so the user goes on working
    // where they were.
    if (previous) laysetcur(job, previous);
  }
  QorDB::objrem(collected);
  if (result == 0) winupd(job);
  return result;
}

// ---- The macro file -----------------------------------------------------------------

class MacroflexWriter : public MountingWriter {
 public:
  // In job units: mMm is 1 mm, mTenMm 10 mm and mSmallest 127 mm. With 2540 units to the inch that
  // gives 100, 1000 and 12700.
  MacroflexWriter(jobstr* job, QorSys::fil* file, MacroflexSeparationFilter* filter, int& status)
      : mJob(job),
        mFile(file),
        mFilter(filter),
        mStatus(status),
        mBorder(JobBorder(job)),
        mPpi(QorDB::getppi()),
        mMm(QorSys::muldiv(mPpi, 10, 254)),
        mTenMm(QorSys::muldiv(mPpi, 100, 254)),
        mSmallest(QorSys::muldiv(mPpi, 1270, 254)) {}

  bool Passes(int slot) override { return !mFilter || mFilter->IsSeparationWritten(slot); }
  void BeginSeparation(int) override {}

  void AddMark(int position, int, int markNumber, const QorSys::tn_rectangle<int>& bounds,
               uint16_t paint, QorDB::Sequence* group) override {
    const Holes holes = HolesOf(bounds, mBorder, mTenMm, mSmallest);
    // Each mark takes two numbers, odd for the left hole and even for the right. Mark 3 has holes
    // 5 and 6. Numbering starts again in each separation, and the letter tells the separations
    // apart.
    const int hole = 2 * markNumber - 1;  // 1, 3, 5, ...
    const std::string letter(1, static_cast<char>('A' + position));
    const int64_t mid = (int64_t{mBorder.right} - mBorder.left) / 2;
    // The right hole comes first, measured from the middle of the border's width and upward from
    // its bottom edge; the left hole follows relative to the right one. With holes at -1150 and
    // 11550, a border 60000 wide and 2540 units to the inch, the line holds (11550 - 30000) =
    // -184.50 mm and then -127.00 and 0.00.
    WriteLine(mFile, mStatus, "%d\t%s%d\t%.2f\t%.2f\t%s%d\t%.2f\t%.2f\tUNMOUNTED\r", position,
              letter.c_str(), hole + 1, Millimetres(holes.right - mid, mPpi),
              Millimetres(int64_t{mBorder.bottom} - holes.centre, mPpi), letter.c_str(), hole,
              Millimetres(holes.left - holes.right, mPpi), 0.0);
    // The holes are relative to the border's corner but markers are drawn in job coordinates, so
    // the corner is added back here and in the two calls.
    const int64_t v = holes.vertical + mBorder.top;
    addMacroflexHoleMarker(group, paint, v, holes.left + mBorder.left, hole, letter);
    addMacroflexHoleMarker(group, paint, v, holes.right + mBorder.left, hole + 1, letter);
  }

  // A cross at the hole, its number on the left and the separation letter
  // on the right.
  void addMacroflexHoleMarker(QorDB::Sequence* group, uint16_t paint, int64_t v, int64_t h,
                              int number, const std::string& letter) {
    QorDB::Sequence* cross = NewCompound(group, paint);
    // The arms reach 5 mm to each side. `thin` is half a bar's thickness, so a bar is about a
    // third of a millimetre wide.
    const int64_t half = mTenMm / 2;
    const int64_t thin = mMm / 6;
    AddBar(mJob, cross, paint, v - half, v + half, h - thin, h + thin);
    AddBar(mJob, cross, paint, v - thin, v + thin, h - half, h + half);
    const int textV = static_cast<int>(v + mPpi / 8 - mMm / 4);
    // 9/72 of an inch, that is 9 points. The two texts stand 2 mm left and right of the hole's
    // centre.
    const int size = QorSys::muldiv(mPpi, 9, 72);
    AddHoleText(mJob, group, paint, textV, static_cast<int>(h - 2 * int64_t{mMm}), size, true,
                std::to_string(number));
    AddHoleText(mJob, group, paint, textV, static_cast<int>(h + 2 * int64_t{mMm}), size, true,
                letter);
  }

 private:
  jobstr* mJob;
  QorSys::fil* mFile;
  MacroflexSeparationFilter* mFilter;
  // A reference to the entry function's variable, which must outlive the writer. WriteMarks
  // watches the same variable.
  int& mStatus;
  Border mBorder;
  // Members are initialised in the order of declaration. mPpi has to stay ahead of the three
  // lengths below, which are computed from it.
  int mPpi;
  int mMm;
  int mTenMm;
  int mSmallest;
};

// ---- The key=value file ----------------------------------------------------------------

class MountomaticWriter : public MountingWriter {
 public:
  // The least distance between two holes is 108 mm here, 10800 units at 2540 to the inch.
  MountomaticWriter(jobstr* job, QorSys::fil* file, MountOMaticSeparationFilter* filter,
                    int& status)
      : mJob(job),
        mFile(file),
        mFilter(filter),
        mStatus(status),
        mBorder(JobBorder(job)),
        mPpi(QorDB::getppi()),
        mSmallest(QorSys::muldiv(mPpi, 1080, 254)) {}

  bool Passes(int slot) override { return !mFilter || mFilter->IsSeparationWritten(slot); }

  void BeginSeparation(int slot) override {
    // A null separation name becomes an empty one, so the heading is still written.
    const char* name = sepnampoi(mJob, slot);
    WriteLine(mFile, mStatus, "CYLCOLOR=%s\r\n",
              LineText(toMountomaticColorName(name ? name : "")).c_str());
    WriteLine(mFile, mStatus, "IMGSIZEX=%.1f\r\n", Tenths(int64_t{mBorder.right} - mBorder.left));
    WriteLine(mFile, mStatus, "IMGSIZEY=%.1f\r\n", Tenths(int64_t{mBorder.bottom} - mBorder.top));
  }

  void AddMark(int, int, int markNumber, const QorSys::tn_rectangle<int>& bounds, uint16_t paint,
               QorDB::Sequence* group) override {
    // The holes lie a fifth of an inch beyond the mark, about 5 mm, before HolesOf applies the
    // least distance.
    const Holes holes = HolesOf(bounds, mBorder, mPpi / 5, mSmallest);
    // Both holes share this value. A mark centre 10000 units below the border's top is 1000 tenths
    // at 2540 units to the inch; less 750 that leaves 250, written as 25.0. Centres less than 75
    // mm from the top come out negative.
    const double vertical =
        static_cast<double>(TenthsOfMm(holes.vertical, mPpi) - kMountomaticVerticalOffset) / 10.0;
    WriteLine(mFile, mStatus, "CLICOORD=%.1f,%.1f,%.1f,%.1f\r\n", Tenths(holes.left), vertical,
              Tenths(holes.right), vertical);
    const int64_t v = holes.vertical + mBorder.top;
    addMountomaticHoleMarker(group, paint, v, holes.left + mBorder.left, markNumber);
    // Passing 0 leaves the right hole without a number, so the running number appears once per
    // mark.
    addMountomaticHoleMarker(group, paint, v, holes.right + mBorder.left, 0);
  }

  // A cross and a ring at the hole; the left hole also carries the mark's
  // running number (`number` 0 writes none).
  void addMountomaticHoleMarker(QorDB::Sequence* group, uint16_t paint, int64_t v, int64_t h,
                                int number) {
    const int64_t arm = mPpi / 8;
    const int64_t thin = mPpi / 600;
    QorDB::Sequence* cross = NewCompound(group, paint);
    AddBar(mJob, cross, paint, v - arm, v + arm, h - thin, h + thin);
    AddBar(mJob, cross, paint, v - thin, v + thin, h - arm, h + arm);
    QorDB::Sequence* ring = NewCompound(group, paint);
    // Two concentric circles in one compound form the ring. With 7200 units to the inch, `radius`
    // is 450 and `thin` 12, so the circles have radii 438 and 462.
    const int radius = mPpi / 16;
    for (const int r : {radius - static_cast<int>(thin), radius + static_cast<int>(thin)}) {
      if (QorDB::Path* circle = patell(mJob, static_cast<int>(v), static_cast<int>(h), r, r)) {
        circle->setPaint(paint, false);
        QorDB::addontop(ring, circle);
      }
    }
    if (number > 0) {
      AddHoleText(mJob, group, paint, static_cast<int>(v + mPpi / 4), static_cast<int>(h), mPpi / 9,
                  false, std::to_string(number));
    }
  }

 private:
  double Tenths(int64_t length) const {
    return static_cast<double>(TenthsOfMm(length, mPpi)) / 10.0;
  }

  jobstr* mJob;
  QorSys::fil* mFile;
  MountOMaticSeparationFilter* mFilter;
  int& mStatus;
  Border mBorder;
  // Declared ahead of mSmallest, whose initialiser uses it.
  int mPpi;
  int mSmallest;
};

// Runs `write` and turns an error of the file layer into its code.
template <class Write>
int Guarded(Write write) {
  // WriteLine already handles errors of its own writes; this catches a file error thrown by
  // anything else inside `write`. A code of 0 is replaced, since 0 would read as success.
  try {
    return write();
  } catch (const QorSys::FileError& error) {
    return error.code() != 0 ? error.code() : QorSys::kFilErrParam;
  }
}

}  // namespace

bool paintPrintsOnSeparation(const jobstr* job, uint16_t paint, int slot) {
  // A paint that is not flat has no single value per slot to look at here, so it counts as
  // printing on every slot.
  if (paifla(job, paint) != kPaintFlat) return true;
  if (paiisalltraorzero(job, paint)) return false;
  const int value = paisep(job, paint, slot);
  // 0 prints nothing and 255 leaves the slot out; any other value, even 1 %, counts.
  return value != 0 && value != kTransparentValue;
}

// Tests whether anything in the object prints on `slot`; its shape plays no part. A painted object
// is judged by its own paint, a text by the paint codes inside it, and a list by its members down
// to any depth. The first hit ends the search; an empty list gives false.
bool isRegisterMarkOf(const jobstr* job, const QorDB::Object* object, int slot) {
  if (!object) return false;
  if (object->hasProperties(kPaintedObject, true)) {
    return paintPrintsOnSeparation(job, object->getPaint(), slot);
  }
  if (object->hasProperties(kTextObject, true) && object->isText()) {
    texsca codes(object->asText());
    // A text can change paint along its characters, so each code is tried until a negative one
    // marks the end.
    for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
      if (paintPrintsOnSeparation(job, static_cast<uint16_t>(code), slot)) return true;
    }
    return false;
  }
  if (const QorDB::List* list = object->asList()) {
    for (const QorDB::Object* child = list->getHeader(); child; child = child->getNext()) {
      if (isRegisterMarkOf(job, child, slot)) return true;
    }
  }
  return false;
}

std::string toMountomaticColorName(const std::string& name) {
  std::string result = name;
  // Position 7 keeps the blank after the word: "PANTONE 185 CVC" becomes "PMS 185 CVC" here and
  // "PMS 185" after the next step. The two steps are independent, so a name with just one of the
  // parts is shortened too.
  if (result.compare(0, 8, "PANTONE ") == 0) result = "PMS" + result.substr(7);
  if (result.size() >= 4 && result.compare(result.size() - 4, 4, " CVC") == 0) {
    result.resize(result.size() - 4);
  }
  return result;
}

// Returns 0 on success, 1 for a null job or file, no mark or a cancel, and otherwise the write
// error.
int SaveMacroflex(jobstr* job, QorSys::fil* file, MacroflexSeparationFilter* filter) {
  if (!job || !file) return 1;
  // Lives until the function returns, so the header, the scan and the markers are all covered by
  // it.
  TivaneLib::ProcessingMode scope(job, GetActionString("SAVE MACRO FILE"), 0, true);
  return Guarded([&] {
    int status = 0;
    const char* display = filnam(job);
    const std::string name = PlatformLineText(display ? display : "");
    const std::string logon = PlatformLineText(QorSys::GetLogonName());
    const std::string date = LineText(QorSys::Uni16ToPlatformString(
        QorSys::Locale::GetString(QorSys::DateTime::Now().GetDate(), 0)));
    int written = 0;
    std::vector<std::string> colours;
    // The header states the number of colours and their names ahead of the marks, so the
    // separations are gone through once beforehand. The tests match those of WriteMarks and
    // MacroflexWriter::Passes; keep them in step. The filter is asked again there and has to give
    // the same answer both times.
    for (int position = 0; position < sepfrejob(job); ++position) {
      const int slot = sepsoruse(job, position, false);
      if (slot < 0 || slot >= 64 || sepisused(job, slot, false) != 1) continue;
      if (filter && !filter->IsSeparationWritten(slot)) continue;
      const char* separation = sepnampoi(job, slot);
      colours.push_back(LineText(separation ? separation : ""));
      ++written;
    }
    WriteLine(file, status, "#%s\r", name.c_str());
    WriteLine(file, status, "FileName: %s.dhm\r", name.c_str());
    WriteLine(file, status, "JobNumber: \r");
    WriteLine(file, status, "CustomerName: \r");
    WriteLine(file, status, "LogOnNumber: %s\r", logon.c_str());
    WriteLine(file, status, "Date: %s\r", date.c_str());
    WriteLine(file, status, "NumberOfColors: %d\r", written);
    for (const std::string& colour : colours)
      WriteLine(file, status, "Color: %s\r", colour.c_str());
    WriteLine(file, status, "PlateType: \r");
    WriteLine(file, status, "TapeThickness: 0.381\r");
    WriteLine(file, status, "ZeroPoint: 0.0\t0.0\r");
    WriteLine(file, status, "FirstCuttingDieDistance: 0.0\r");
    WriteLine(file, status, "FirstPrintDistance: 0.0\r");
    WriteLine(file, status, "Unit: mm\r");
    WriteLine(file, status, "SourceOfCoordinates: Tivane\r");
    WriteLine(file, status, "NumberOfHoles: %d\r", written);
    // After a failed header the scan is not started, so no paints or markers are made.
    if (status != 0) return status;
    MacroflexWriter writer(job, file, filter, status);
    return WriteMarks(job, writer, status);
  });
}

int SaveMountomatic(jobstr* job, QorSys::fil* file, const std::string& jobNumber,
                    const std::string& cylinderWidth, const std::string& cylinderRepeat,
                    const std::string& shrink, MountOMaticSeparationFilter* filter) {
  if (!job || !file) return 1;
  TivaneLib::ProcessingMode scope(job, QorSys::Uni16String(), 11111, true);
  return Guarded([&] {
    int status = 0;
    // Lines end in CR and LF here, while the macro file uses CR alone.
    WriteLine(file, status, "JOBNR=%s\r\n", LineText(jobNumber).c_str());
    // An empty width or repeat drops its line altogether; the job number and the shrink are
    // written even when empty.
    if (!cylinderWidth.empty()) {
      WriteLine(file, status, "CYLWIDTH=%s\r\n", LineText(cylinderWidth).c_str());
    }
    if (!cylinderRepeat.empty()) {
      WriteLine(file, status, "CYLREPEAT=%s\r\n", LineText(cylinderRepeat).c_str());
    }
    WriteLine(file, status, "SHRINK=%s\r\n", LineText(shrink).c_str());
    if (status != 0) return status;
    MountomaticWriter writer(job, file, filter, status);
    return WriteMarks(job, writer, status);
  });
}
