/*
 * Writes the placed pictures of a job as a tab-separated text list and reads such a list back into
 * a job. A list starts with a header, a unit and a size line; each picture line then holds a name,
 * offsets from the job border, extents, a rotation and, in long form, a centre and a box name. The
 * import reads the lines in that order: a wrong header or unit ends it, while a bad picture line
 * is skipped with a warning. Each accepted line becomes a rectangle path with a turned picture
 * paint on the current layer. PictureListLength and PictureListUnits convert between job units and
 * the list's unit, so they must stay inverse to each other.
 */
#include <steprepeat/picture_list.h>

#include <steprepeat/quarter_turns.h>
#include "steprepeat/repeat_placement_p.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/job/undo.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_read_cache.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kListHistoryId = 21;
// Lines are read into this many bytes: 255 characters, one more to tell a
// longer line, and the NUL.
constexpr int kListLineBuffer = 257;
constexpr size_t kListLineLimit = 255;
// What the picture cache records for a file that could not be placed.
constexpr int kListPictureFailed = -2;

// Positions are computed in 64 bits; this must hold before they are cast to int.
bool ListFitsInt(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Folds ASCII letters only, so the result does not depend on the locale.
char ListLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ListEqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ListLower(a[i]) != ListLower(b[i])) return false;
  return true;
}

// The result points into the caller's text and is valid only as long as that text is unchanged.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

void ShowNotAList() {
  QorGen::ShowInfoMessage(
      TivaneCore::GetLocalizedUni16String("SR/NOT A VALID TIVANE PICTURE LIST FILE"), 3, 0);
}

// One line of the list, without its line end. False at the end of the file.
// `tooLong` tells a line of more than 255 characters (its rest is dropped).
bool ReadListLine(QorSys::fil* file, std::string& line, bool& tooLong) {
  char buffer[kListLineBuffer] = {};
  const int read = QorSys::filreacrlf(file, buffer, kListLineBuffer);
  line.assign(buffer);
  tooLong = line.size() > kListLineLimit;
  // A last line without a line end still counts: text in the buffer is returned even when the read
  // reports a non-zero result.
  return read == 0 || !line.empty();
}

// Names go into the list one line each: tabs and line ends become blanks.
std::string ListName(std::string name) {
  // The import cuts a line at its first tab and reads line by line, so one of these characters
  // inside a name would shift or split the fields.
  for (char& c : name)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return name;
}

// The walker of the export: every placed file (and mapped image) writes a
// line; texts are not entered.
class ExportPicturesVisitor final : public SoftmaskVisitor {
 public:
  ExportPicturesVisitor(const jobstr* job, QorSys::fil* file, bool withImages, bool longLines,
                        bool millimetres)
      : SoftmaskVisitor(const_cast<jobstr*>(job), 0x920000, 0, nullptr, 0x8820000, 0),
        mFile(file),
        mWithImages(withImages),
        mLongLines(longLines),
        mMillimetres(millimetres) {}

  bool VisitText(QorDB::Text*) override { return false; }

  // Works out one list line from the object's rectangle, its paint and the job border. Objects
  // that are neither placed files nor, if asked for, mapped images write nothing.
  void ObjectOperations(QorDB::Object* object) override {
    if (!object) return;
    const paiflag kind = paifla(mJob, object);
    const bool placed = kind == kPaintPlaced;
    if (!placed && !(mWithImages && kind == kPaintMapped)) return;
    std::string name;
    if (placed) {
      const int picture = paipicget(mJob, object->getPaint());
      // An unknown picture keeps an empty name, but its line is written all the same; the import
      // then places a frame with the unknown picture there.
      if (picture != kUnknownPicture) {
        if (const QorSys::filref* ref = picfilref(mJob, picture)) name = ref->getNameAsUtf8();
      }
    } else {
      name = GetPictureName(mJob, object->getPaint());
    }
    name = ListName(QorSys::utf8ToPlatformString(name));

    int top = 0, bottom = 0, left = 0, right = 0;
    QorDB::objrec(object, top, bottom, left, right);
    const int borderTop = bortop(mJob), borderLeft = borlef(mJob);
    // Mapped images have no page box to ask for, so a long line names box 4, the TrimBox.
    int box = 4;
    double degrees = 0.0;
    int64_t centreV = (int64_t{top} + bottom) / 2, centreH = (int64_t{left} + right) / 2;
    if (placed) {
      box = paintGetPageBox(mJob, object);
      double a = 0.0, b = 1.0;
      int v = 0, h = 0;
      // For a placed file the centre is that of its page box, which can differ from the centre of
      // the object's rectangle when the frame crops the picture.
      objgetangcen(mJob, object, box, a, b, v, h);
      degrees = std::atan2(a, b) * 180.0 / 3.14159265;
      centreV = v;
      centreH = h;
    } else {
      degrees = paipicang(mJob, object) * 180.0 / 3.14159265;
    }
    // Cut toward zero to a multiple of 90: 135 gives 90 and -90 stays -90. The pi used above is
    // slightly too small, so a quarter turn comes out as 90.0000001 rather than just below 90,
    // which would be cut to 0.
    const int rotation = static_cast<int>(degrees) / 90 * 90;
    // Offsets are relative to the border's top left; the import adds the border of its own job
    // again.
    const double offV = Length(int64_t{top} - borderTop), offH = Length(int64_t{left} - borderLeft);
    const double extentV = Length(int64_t{bottom} - top), extentH = Length(int64_t{right} - left);
    // The centre is written relative to the top left of the object, not to the border.
    if (mLongLines) {
      QorSys::filwrifmt(mFile, "%s\t%g\t%g\t%g\t%g\t%d\t%g\t%g\t%s\n", name.c_str(), offV, offH,
                        extentV, extentH, rotation, Length(centreV - top), Length(centreH - left),
                        StepRepeat::PictureListBoxName(box));
    } else {
      // Without a centre the import takes the middle of the rectangle.
      QorSys::filwrifmt(mFile, "%s\t%g\t%g\t%g\t%g\t%d\n", name.c_str(), offV, offH, extentV,
                        extentH, rotation);
    }
  }

 private:
  double Length(int64_t units) const {
    // The difference of two ints can exceed the int range, so it is clamped before the conversion.
    const int clamped = static_cast<int>(std::clamp<int64_t>(units, INT_MIN, INT_MAX));
    return StepRepeat::PictureListLength(clamped, mMillimetres);
  }

  // Borrowed from the caller, which opens and closes it.
  QorSys::fil* mFile;
  bool mWithImages;
  bool mLongLines;
  bool mMillimetres;
};

// The fields after a picture's name.
struct ListFields {
  int numbers = 0;  // how many of the numbers were read (the rotation counts)
  // Vertical and horizontal offset from the border, then height and width, all in the list's unit.
  float v = 0, h = 0, extentV = 0, extentH = 0;
  int degrees = 0;
  // Relative to the top left of the rectangle; used only when all seven numbers were read.
  float centreV = 0, centreH = 0;
  // Empty when the line has no eighth field.
  std::string box;
};

// Blanks in the format match tabs too. sscanf stops at the first field it cannot read, so the
// count tells how many leading numbers are valid: "1 2 3 4 90" gives 5. An empty text yields a
// negative result, which becomes 0. The box name may take 256 characters, which with the NUL just
// fills the buffer.
ListFields ReadListFields(const std::string& text) {
  ListFields f;
  char box[kListLineBuffer] = {};
  const int read = std::sscanf(text.c_str(), "%f %f %f %f %d %f %f %256s", &f.v, &f.h,
                               &f.extentV, &f.extentH, &f.degrees, &f.centreV, &f.centreH, box);
  f.numbers = read < 0 ? 0 : std::min(read, 7);
  if (read >= 8) f.box = box;
  return f;
}

// The picture of a listed name: found and placed once per file, failures
// remembered for the import.
int ListPicture(jobstr* job, const std::string& platformName,
                PictureListFindImageHandler& handler) {
  // An unnamed line is no failure: it gets the unknown picture without asking the handler.
  if (platformName.empty()) return kUnknownPicture;
  const std::string name = QorSys::platformStringToUtf8(platformName);
  QorSys::filref ref;
  handler.FindImage(name, ref);
  // The file reference is the key. A number from 0 up is a picture already placed,
  // kListPictureFailed an earlier failure; anything else means the file has not been tried yet.
  const int cached = picreaget(ref);
  if (cached == kListPictureFailed) return kUnknownPicture;
  if (cached >= 0) return cached;
  int picture = -1;
  QorSys::fil handle;
  if (!ref.isEmpty() && QorSys::filope(&handle, nullptr, ref) == 0) {
    picture = picget(job, &handle, false, 0, -1, true);
    handle.Close();
  } else {
    // The handler may still supply a substitute picture; a negative answer counts as a failure.
    picture = handler.ImageNotFound(job, name, ref);
  }
  // Failures are recorded as well, so a missing file listed ten times under the same reference is
  // reported to the handler once.
  picreaset(ref, picture < 0 ? kListPictureFailed : picture);
  return picture < 0 ? kUnknownPicture : picture;
}

void WarnSkippedLine(const std::string& line, const char* reason) {
  std::string shown = line.substr(0, 60);
  // The cast to unsigned matters: where char is signed, bytes from 0x80 up would be negative and
  // turn into blanks.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  QorGen::message(2, 0, ("picture list line skipped (" + std::string(reason) + "): " + shown).c_str());
}

}  // namespace

namespace StepRepeat {

// Job units to list length. Millimetres are worked out in hundredths: ppi units are one inch,
// which gives 2540 / 100 = 25.4.
double PictureListLength(int units, bool millimetres) {
  const int ppi = QorDB::getppi();
  if (millimetres) return QorSys::muldiv(units, 2540, ppi) / 100.0;
  return static_cast<double>(units) / ppi;
}

// List length to job units: 1 inch, or 25.4 in millimetres, gives ppi units. The result is 64 bits
// wide and may lie outside the int range, so callers must test it before a cast.
int64_t PictureListUnits(float value, bool millimetres) {
  const float product = static_cast<float>(QorDB::getppi()) * value;
  const double units = static_cast<double>(product) / (millimetres ? 25.4 : 1.0);
  // Beyond the integers the value stays beyond them, so that the caller
  // refuses it; NaN counts as beyond.
  constexpr double kBeyond = 4.0e15;
  // Written as a negation because every comparison with NaN is false; NaN therefore takes this
  // branch too.
  if (!(units > -kBeyond)) return -static_cast<int64_t>(kBeyond);
  // These values skip iround. 3e9 comes back as 3000000000 and fails ListFitsInt; the cap at
  // kBeyond leaves room to add several such values in 64 bits.
  if (units >= INT_MAX || units <= INT_MIN)
    return static_cast<int64_t>(std::min(units, kBeyond));
  return QorSys::iround(units);
}

// Maps any angle to 0 to 3. In C++ the remainder of a negative number is negative, hence the added
// 4: -90 gives -1, then 3; 450 gives 5, then 1.
int PictureListQuarterTurns(int degrees) { return ((degrees / 90) % 4 + 4) % 4; }

// The position in the table is the box number used by the placement functions, so this order must
// match the table in PictureListBoxName. An unknown name gives -1.
int PictureListBoxKind(const std::string& name) {
  static constexpr const char* kNames[] = {"MediaBox", "CropBox", "BleedBox", "ArtBox", "TrimBox"};
  for (int kind = 0; kind < 5; ++kind)
    if (ListEqualIgnoringCase(name, kNames[kind])) return kind;
  return -1;
}

// A kind outside the table gives an empty field, which reads back as no box name.
const char* PictureListBoxName(int kind) {
  static constexpr const char* kNames[] = {"MediaBox", "CropBox", "BleedBox", "ArtBox", "TrimBox"};
  return kind >= 0 && kind < 5 ? kNames[kind] : "";
}

}  // namespace StepRepeat

// Returns 1 without a job, otherwise 0. A job without a spatial tree still gets a valid list, with
// the head alone.
int exportPictureList(const jobstr* job, QorSys::fil* file, bool withImages, bool longLines) {
  if (!job) return 1;
  const bool millimetres = QorGen::GetMetric();
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  QorSys::filwrifmt(file, "%s\n", kPictureListHeader);
  QorSys::filwrifmt(file, "units\t%s\n", millimetres ? "mm" : "inch");
  // Height comes before width, as in the picture lines.
  QorSys::filwrifmt(file, "size\t%g\t%g\n",
                    StepRepeat::PictureListLength(border.bottom - border.top, millimetres),
                    StepRepeat::PictureListLength(border.right - border.left, millimetres));
  // The import passes over empty lines, so this one only separates the head from the pictures.
  QorSys::filwrifmt(file, "\n");
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    ExportPicturesVisitor visitor(job, file, withImages, longLines, millimetres);
    QorDB::AcceptVisitor(visitor, tree);
  }
  return 0;
}

// Returns -2 without a job, -1 for a wrong header, -3 for a bad unit line and 0 otherwise. 0 also
// covers a null or empty file, and skipped lines do not change it. defaultBox serves lines that
// name no known box.
int LoadPictureListIntoJob(jobstr* job, QorSys::fil* file, PictureListFindImageHandler& handler,
                           int defaultBox, bool singleSeparation) {
  if (!job) return -2;
  if (!file) return 0;
  // Relative picture names are found beside the list.
  QorSys::filref folder;
  folder.SetPath(std::filesystem::path(file->GetPathAsUtf8()).parent_path().string());
  SetPictureRootFolder(&folder);

  std::string line;
  bool tooLong = false;
  if (!ReadListLine(file, line, tooLong)) {
    ShowNotAList();
    return 0;
  }
  if (!ListEqualIgnoringCase(TrimBlanks(line), kPictureListHeader)) {
    ShowNotAList();
    return -1;
  }

  // Starts the cache that ListPicture relies on; each return from here on has to pass picreaexi
  // first.
  picreaini();
  // Without a unit line the list is in inches.
  bool millimetres = false;
  if (ReadListLine(file, line, tooLong)) {
    // These views point into line, so the unit must be taken over into millimetres before the next
    // ReadListLine overwrites it.
    const std::string_view unit = TrimBlanks(line);
    const size_t gap = unit.find_first_of(" \t");
    const std::string_view word = gap == std::string_view::npos ? unit : unit.substr(0, gap);
    const std::string_view value =
        gap == std::string_view::npos ? std::string_view() : TrimBlanks(unit.substr(gap + 1));
    const bool mm = ListEqualIgnoringCase(value, "mm");
    if (tooLong || !ListEqualIgnoringCase(word, "units") ||
        (!mm && !ListEqualIgnoringCase(value, "inch"))) {
      picreaexi();
      ShowNotAList();
      return -3;
    }
    millimetres = mm;
  }
  float sizeV = 0, sizeH = 0;
  // The third line is used up here whatever it holds, so a picture must not stand on it. The
  // skipped first word does not count in the result of sscanf: "size 297 210" gives 2.
  if (ReadListLine(file, line, tooLong) &&
      std::sscanf(line.c_str(), "%*s %f %f", &sizeV, &sizeH) == 2) {
    QorSys::tn_rectangle<int> border;
    borrec(job, border);
    const int64_t v = StepRepeat::PictureListUnits(sizeV, millimetres);
    const int64_t h = StepRepeat::PictureListUnits(sizeH, millimetres);
    // Only a job whose border is still empty takes the size of the list; an existing border is
    // kept.
    if ((border.top >= border.bottom || border.left >= border.right) && v > 0 && h > 0 &&
        ListFitsInt(v) && ListFitsInt(h))
      borset(job, static_cast<int>(v), static_cast<int>(h));
  }

  {
    // The inner block ends this scope before picreaexi and jobUpdateDatabase run.
    TivaneLib::ProcessingMode scope(job, GetActionString("IMPORT PICTURE LIST"), kListHistoryId,
                                    true);
    QorSys::Progress progress;
    // At least 1, as the progress divides by it.
    const long length = std::max<long>(QorSys::filgeteof(file), 1);
    // Read after borset, which may just have changed the border, and held in 64 bits so that the
    // sums below cannot overflow.
    const int64_t borderTop = bortop(job), borderLeft = borlef(job);
    while (ReadListLine(file, line, tooLong)) {
      progress.set(static_cast<double>(QorSys::filpos(file)) * 100.0 / length);
      if (line.empty()) continue;
      if (tooLong) {
        WarnSkippedLine(line, "longer than 255 characters");
        continue;
      }
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        WarnSkippedLine(line, "no tab");
        continue;
      }
      const ListFields f = ReadListFields(line.substr(tab + 1));
      // Offsets, extents and rotation are required. A sixth number alone is ignored, since a
      // centre needs both values.
      if (f.numbers < 5) {
        WarnSkippedLine(line, "fewer than five numbers");
        continue;
      }
      // sscanf also accepts "nan" and "inf" as numbers.
      if (!std::isfinite(f.v) || !std::isfinite(f.h) || !std::isfinite(f.extentV) ||
          !std::isfinite(f.extentH) || !std::isfinite(f.centreV) || !std::isfinite(f.centreH)) {
        WarnSkippedLine(line, "a number is not finite");
        continue;
      }
      const int64_t v = borderTop + StepRepeat::PictureListUnits(f.v, millimetres);
      const int64_t h = borderLeft + StepRepeat::PictureListUnits(f.h, millimetres);
      const int64_t extentV = StepRepeat::PictureListUnits(f.extentV, millimetres);
      const int64_t extentH = StepRepeat::PictureListUnits(f.extentH, millimetres);
      // Without a centre, half the extent is used: a height of 100 gives 50.
      const int64_t centreV =
          f.numbers < 7 ? extentV / 2 : StepRepeat::PictureListUnits(f.centreV, millimetres);
      const int64_t centreH =
          f.numbers < 7 ? extentH / 2 : StepRepeat::PictureListUnits(f.centreH, millimetres);
      const int64_t bottom = v + extentV, right = h + extentH;
      // The centre goes back to border-relative form because pairot adds the border itself. With
      // the border at 1000, an offset of 200 and a centre of 50, v is 1200 and atV is 250.
      const int64_t atV = v + centreV - borderTop, atH = h + centreH - borderLeft;
      // The int tests must come first: areBoundsLegal gets the values cast to int.
      if (!ListFitsInt(v) || !ListFitsInt(h) || !ListFitsInt(bottom) || !ListFitsInt(right) ||
          !ListFitsInt(atV) || !ListFitsInt(atH) ||
          !QorDB::areBoundsLegal(static_cast<int>(v), static_cast<int>(h),
                                 static_cast<int>(bottom), static_cast<int>(right))) {
        WarnSkippedLine(line, "outside the workspace");
        continue;
      }
      const int rotation = StepRepeat::PictureListQuarterTurns(f.degrees);
      int box = defaultBox;
      // An unknown box name is not an error; the line then uses defaultBox.
      if (!f.box.empty()) {
        const int named = StepRepeat::PictureListBoxKind(f.box);
        if (named >= 0) box = named;
      }
      QorDB::Path* path = patbox(job, static_cast<int>(v), static_cast<int>(bottom),
                                 static_cast<int>(h), static_cast<int>(right));
      if (!path) {
        WarnSkippedLine(line, "no rectangle");
        continue;
      }
      // The result may be the unknown picture; the frame is placed even so and keeps its position
      // and size.
      const int picture = ListPicture(job, line.substr(0, tab), handler);
      const int separation = paintGetSeparationForPlacedPicture(job, picture, singleSeparation);
      const int paint = pairotcen(job, picture, rotation, static_cast<int>(atV),
                                  static_cast<int>(atH), separation, box);
      path->setPaint(static_cast<uint16_t>(paint));
      // A layer is made only once there is something to place, so a list without usable lines adds
      // none.
      if (!laycur(job)) StepRepeat::MakeRepetitionLayer(job);
      // Until addontop takes it, the path belongs to no layer; if there is still none, it has to
      // be deleted here.
      if (QorDB::Layer* layer = laycur(job))
        QorDB::addontop(layer, path);
      else
        QorDB::objrem(path);
    }
    AddActionToHistoryList(job, kListHistoryId);
  }
  picreaexi();
  jobUpdateDatabase(job);
  return 0;
}
