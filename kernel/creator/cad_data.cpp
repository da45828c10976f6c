
/*
 * Keeps a job's link to a CAD design file, stores it as a section of the job's preferences, and
 * lets its origin, angle and mirroring follow the lines that came from the design. Creators
 * attached to those lines record the kind of transformation applied to them. A handler object that
 * brackets a transformation of the job resets these records when it is built, and its destructor
 * compares them to decide whether the link follows, is marked as out of sync or stays as it is.
 * Changes to the link are announced through the controller's events and come with undo and redo
 * steps.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/creator/strokes.h>
#include <kernel/creator/transform_hooks_services.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/undo.h>
#include <kernel/picture/picture_search.h>

#include <appcore/localization.h>
#include <appcore/named_properties_io.h>
#include <appcore/preferences.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <genlib/preference_entry.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace TivaneLib {

namespace {

constexpr long kMaxPathBytes = 1024;
constexpr long kMaxTextBytes = 256;
// Size of one stored fold: six 32-bit coordinates and one fixed double, 6 * 4 + 8 = 32.
constexpr long kFoldBytes = 32;
// A fixed double takes two 32-bit integers, the whole part and the billionths.
constexpr long kFixedBytes = 8;

// Adds in 64 bits so that the sum of two ints cannot wrap, then pins it to the 32-bit range:
// 2147483000 + 1000 gives 2147483647.
int32_t AddClamped(int64_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Brings an angle into 0 to 359. The remainder keeps the sign of the dividend, so -90 first gives
// -90 and then 270, while 360 gives 0.
int ReduceAngle(int64_t angle) {
  int64_t r = angle % 360;
  if (r < 0) r += 360;
  return static_cast<int>(r);
}

// Stops at an embedded NUL because the reader takes the first zero byte as the end. The closing
// zero is written in any case, so an empty text takes one byte.
void WriteText(QorSys::fil* file, const std::string& text) {
  for (char c : text) {
    if (c == '\0') break;
    QorSys::FilWrite8(file, static_cast<uint8_t>(c));
  }
  QorSys::FilWrite8(file, 0);
}

// Reads a NUL-ended text of at most `limit` bytes (the NUL included) that
// stops at `end` as well.
std::string ReadCadText(QorSys::fil* file, long limit, long end) {
  std::string text;
  // A text that reaches the limit without a NUL is returned cut, and the bytes after the limit
  // stay unread for the next field.
  for (long i = 0; i < limit && QorSys::filpos(file) < end; ++i) {
    const int c = QorSys::FilRead8(file);
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace

// ---- Paths -----------------------------------------------------------------------

boost::filesystem::path NormaliseCADPath(const boost::filesystem::path& path) {
  // Works on the text of the path alone and never asks the file system, so the path need not exist
  // and symbolic links are not followed. "/jobs/a/../b/./c.dae" becomes "/jobs/b/c.dae".
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string s = part.string();
    if (s == ".") continue;
    // A ".." cancels the part before it. One that has nothing to cancel, at the start, after the
    // root or after another kept "..", is kept, so "../../x" stays as it is.
    if (s == ".." && !parts.empty() && parts.back() != ".." && parts.back() != "/") {
      parts.pop_back();
      continue;
    }
    parts.push_back(s);
  }
  boost::filesystem::path result;
  for (const std::string& part : parts) result /= part;
  return result;
}

// Gives the design's path as seen from `folder`, joined with backslashes. The leading parts both
// share are dropped, each folder part left over becomes "..", and the rest of the design path
// follows: "/jobs/cad/box.dae" seen from "/jobs/out" shares "/" and "jobs" and gives
// "..\cad\box.dae". An empty design gives an empty text, which ReadFromFile takes as no path.
std::string RelativeCADPath(const boost::filesystem::path& design,
                            const boost::filesystem::path& folder) {
  if (design.empty()) return {};
  std::vector<std::string> d, f;
  for (const auto& part : NormaliseCADPath(design)) d.push_back(part.string());
  for (const auto& part : NormaliseCADPath(folder)) f.push_back(part.string());
  size_t shared = 0;
  while (shared < d.size() && shared < f.size() && d[shared] == f[shared]) ++shared;
  std::string out;
  for (size_t i = shared; i < f.size(); ++i) out += out.empty() ? ".." : "\\..";
  for (size_t i = shared; i < d.size(); ++i) {
    if (!out.empty()) out += '\\';
    out += d[i];
  }
  return out;
}

// ---- The link ----------------------------------------------------------------------

CADData::CADData(boost::filesystem::path path, int x, int y, const QorSys::tn_rectangle<int>& box)
    : mPath(std::move(path)),
      mX(x),
      mY(y),
      mBox{AddClamped(box.top, -int64_t{y}), AddClamped(box.left, -int64_t{x}),
           AddClamped(box.bottom, -int64_t{y}), AddClamped(box.right, -int64_t{x})} {}

CADData::~CADData() = default;

int CADData::GetFileType() const {
  const std::string extension = mPath.extension().string();
  if (boost::iequals(extension, ".bag")) return 1;
  if (boost::iequals(extension, ".dae") || boost::iequals(extension, ".zae")) return 2;
  return 0;
}

void CADData::MarkCADAsChanged(jobstr* job) {
  // The mark is set before anything else happens, so repeated calls add no second message and no
  // second undo step.
  if (mChanged) return;
  mChanged = true;
  CADController::Instance().UpdateLink(job);
  QorGen::ShowInfoMessage(
      TivaneCore::GetLocalizedUni16String("CAD/CAD LINK INFORMATION OUT OF SYNC"),
      QorGen::kSeverityInformation, QorGen::kVolatilityVolatile);
  // Undo clears the mark of the job's link as it is then (the link may have
  // been replaced since), redo sets it again; both let the controller
  // update the job's link.
  auto mark = [job](bool changed) {
    if (CADData* link = job->GetCADData()) link->SetMarkedChanged(changed);
    CADController::Instance().UpdateLink(job);
  };
  AddExtraUndoOperation(
      job, [mark] { mark(false); }, [mark] { mark(true); });
}

// Stores the angle with half a turn added for each set mirror bit: mirror 1 and angle 90 are kept
// as 270. Where the sum comes to exactly 360 the angle becomes 0 and both mirror bits flip, so
// mirror 1 with angle 180 ends as mirror 2 with angle 0.
void CADData::SetAngle(int angle) {
  int64_t value = angle;
  if (mMirror & 1) value += 180;
  if (mMirror & 2) value += 180;
  if (value >= 360) {
    value -= 360;
    if (value == 0) mMirror ^= 3;
  }
  mAngle = ReduceAngle(value);
}

// Takes the four values as they are, without the correction made by SetAngle. Undo needs this: an
// angle of 270 saved with mirror 1 would come back from SetAngle as 270 + 180 - 360 = 90.
void CADData::SetTransformation(int angle, int mirror, int x, int y) {
  mAngle = angle;
  mMirror = mirror;
  mX = x;
  mY = y;
}

void CADData::SetViewData(const std::string& baseFace, const std::vector<float>& viewData,
                          const std::vector<FoldAngleData>& folds) {
  mBaseFace = baseFace;
  mViewData = viewData;
  mFolds = folds;
}

// Shifts the origin together with the three points of each fold, whose even entries are horizontal
// and odd ones vertical. The box needs no shift because the constructor stores it relative to the
// origin.
void CADData::Move(int dx, int dy) {
  mX = AddClamped(mX, dx);
  mY = AddClamped(mY, dy);
  for (FoldAngleData& fold : mFolds) {
    for (int i = 0; i < 6; i += 2) {
      fold.points[i] = AddClamped(fold.points[i], dx);
      fold.points[i + 1] = AddClamped(fold.points[i + 1], dy);
    }
  }
}

// The order of the fields is the record format, and ReadFromFile has to take them in the same
// order.
void CADData::WriteToFile(jobstr* job, QorSys::fil* file) const {
  // Positions are stored relative to these two values, and the reader adds those of its own job:
  // with a `left` of 500, an x of 700 is written as 200. Without a job nothing is subtracted.
  const int left = job ? borlef(job) : 0;
  const int top = job ? bortop(job) : 0;
  QorSys::FilWrite32(file, AddClamped(mX, -int64_t{left}));
  QorSys::FilWrite32(file, AddClamped(mY, -int64_t{top}));
  const boost::filesystem::path folder =
      boost::filesystem::path(file->GetPathAsUtf8()).parent_path();
  // Stored relative to the folder of the file being written, so that the job and the design can be
  // moved together.
  WriteText(file, RelativeCADPath(mPath, folder));
  // Cut to 255 bytes, which with the NUL fill the 256 the reader takes. The tail of a longer text
  // would be read as the next field.
  WriteText(file, mBaseFace.substr(0, kMaxTextBytes - 1));
  QorSys::FilWrite32(file, static_cast<int32_t>(mViewData.size()));
  for (float value : mViewData) WriteFixedDouble(file, value);
  QorSys::FilWrite32(file, static_cast<int32_t>(mFolds.size()));
  for (const FoldAngleData& fold : mFolds) {
    for (int i = 0; i < 6; ++i)
      QorSys::FilWrite32(file, AddClamped(fold.points[i], -int64_t{i % 2 == 0 ? left : top}));
    WriteFixedDouble(file, fold.angle);
  }
  QorSys::FilWrite32(file, mChanged ? 1 : 0);
  // The reader takes the fields from here on only while bytes remain in its record, so a new field
  // belongs at the end.
  QorSys::FilWrite32(file, mBox.top);
  QorSys::FilWrite32(file, mBox.left);
  QorSys::FilWrite32(file, mBox.bottom);
  QorSys::FilWrite32(file, mBox.right);
  TivaneCore::WriteNamedPropertyRecord(file, mNamedProperties);
  QorSys::FilWrite32(file, mAngle);
  WriteText(file, mPrintableAreaId.substr(0, kMaxTextBytes - 1));
  QorSys::FilWrite32(file, mPrintableAreaCount);
  QorSys::FilWrite32(file, mMirror);
}

namespace {

// The local static is built on first use, which keeps it independent of the order in which files
// initialise their globals. It is empty until a host sets a function.
ShapesLinkResolveFunction& ShapesLinkResolver() {
  static ShapesLinkResolveFunction resolver;
  return resolver;
}

// The design file a stored path names: the host's resolver is asked first;
// a file that is not there is looked for under its name beside the job file
// and then among the external files of the job's XMP packet. An invalid
// file when none has it (the user is then told).
QorSys::FileSpec ResolveDesignFile(const jobstr* job, const boost::filesystem::path& path) {
  QorSys::FileSpec found;
  const ShapesLinkResolveFunction& resolver = ShapesLinkResolver();
  // Without a resolver, or when it declines, the stored path itself is tried. An answer of the
  // resolver is not final either: a file that does not exist sends the search on below.
  if (!resolver || !resolver(QorSys::UTF8ToUni16String(path.string()), found, false)) {
    found = QorSys::FileSpec(std::filesystem::path(path.string()));
  }
  if (found.IsValid() && found.DoesExist()) return found;
  const std::string name = path.filename().string();
  const QorSys::FileSpec jobFile = GetJobFileSpec(job);
  if (jobFile.IsValid() && !name.empty()) {
    const QorSys::FileSpec beside = jobFile.ToSibling(name);
    if (beside.DoesExist()) return beside;
  }
  QorSys::FileSpec searched;
  if (SearchPictureUsingXMP(path.string(), searched) == 1) return searched;
  std::string text = TivaneCore::GetLocalizedUTF8String("CAD/COULD NOT RESOLVE CAD LINK");
  // A text without the place holder (no translation loaded) still names
  // the file.
  if (QorSys::ReplaceAllSubstrings(text, "__PATH__", path.string()) == 0) {
    text += ": " + path.string();
  }
  QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(text), 2, 1);
  return {};
}

}  // namespace

// Replaces the resolver for all jobs. An empty function brings back the plain use of the stored
// path.
void SetShapesLinkResolveFunction(ShapesLinkResolveFunction function) {
  ShapesLinkResolver() = std::move(function);
}

const ShapesLinkResolveFunction& GetShapesLinkResolveFunction() { return ShapesLinkResolver(); }

// Reads what WriteToFile wrote and never expects more than the bytes before `end`. The part up to
// the changed flag is required; a short record or an impossible count gives false. Members may
// have been overwritten by then, so the caller should drop the link, as CadPreferenceSection does.
bool CADData::ReadFromFile(jobstr* job, QorSys::fil* file, long end) {
  const int left = job ? borlef(job) : 0;
  const int top = job ? bortop(job) : 0;
  // Measured anew at each call, since every read moves the file position.
  const auto left_ = [&] { return end - QorSys::filpos(file); };
  if (left_() < 8) return false;
  mX = AddClamped(QorSys::FilRead32(file), left);
  mY = AddClamped(QorSys::FilRead32(file), top);
  std::string text = ReadCadText(file, kMaxPathBytes, end);
  std::replace(text.begin(), text.end(), '/', '\\');
  boost::filesystem::path path;
  if (!text.empty()) {
    // Slashes are needed here because boost splits at backslashes on Windows only. The parts are
    // joined to the folder of the file being read: "..\cad\box.dae" in "/jobs/out" leads to
    // "/jobs/cad/box.dae".
    std::string portable = text;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const boost::filesystem::path folder =
        boost::filesystem::path(file->GetPathAsUtf8()).parent_path();
    path = NormaliseCADPath(folder / portable);
  }
  if (!path.empty()) {
    const QorSys::FileSpec found = ResolveDesignFile(job, path);
    // A design that is not found does not fail the read; the link keeps the normalised path. Only
    // a path that turns out to be a folder rejects the record.
    if (found.IsValid()) {
      if (found.IsFolder()) return false;
      path = found.GetPath().string();
    }
  }
  mPath = path;
  mBaseFace = ReadCadText(file, kMaxTextBytes, end);
  if (left_() < 4) return false;
  const int32_t views = QorSys::FilRead32(file);
  // The count is checked against the bytes left before the loop runs: 80 bytes allow at most 10
  // values of 8 bytes. A damaged count is thus refused instead of filling memory.
  if (views < 0 || views > left_() / kFixedBytes) return false;
  mViewData.clear();
  for (int32_t i = 0; i < views; ++i) mViewData.push_back(static_cast<float>(ReadFixedDouble(file)));
  if (left_() < 4) return false;
  const int32_t folds = QorSys::FilRead32(file);
  // The same bound for folds: 100 bytes left allow 100 / 32 = 3 of them.
  if (folds < 0 || folds > left_() / kFoldBytes) return false;
  mFolds.clear();
  for (int32_t f = 0; f < folds; ++f) {
    FoldAngleData fold;
    for (int i = 0; i < 6; ++i)
      fold.points[i] = AddClamped(QorSys::FilRead32(file), i % 2 == 0 ? left : top);
    fold.angle = static_cast<float>(ReadFixedDouble(file));
    mFolds.push_back(fold);
  }
  if (left_() < 4) return false;
  mChanged = QorSys::FilRead32(file) != 0;
  // Values for a record that ends after the changed flag; the fields below replace them as far as
  // bytes remain.
  mBox = {0, 0, 1000, 1000};
  mAngle = 0;
  mMirror = 0;
  if (left_() >= 16) {
    mBox.top = QorSys::FilRead32(file);
    mBox.left = QorSys::FilRead32(file);
    mBox.bottom = QorSys::FilRead32(file);
    mBox.right = QorSys::FilRead32(file);
  }
  mNamedProperties.clear();
  if (left_() >= 4) {
    // Bounded by the record; a damaged property record loses the link
    // rather than the job.
    const bool clean = file->GetErrorCode() == 0;
    try {
      QorSys::FileReadLimit limit(file, end);
      TivaneCore::ReadNamedPropertyRecord(file, mNamedProperties);
    } catch (const QorSys::FileError&) {
      // Cleared only if the file had no error before this record, so that an earlier error stays
      // visible to whoever reads the file.
      if (clean) QorSys::ClearFileError(file);
      return false;
    }
    if (clean && file->GetErrorCode() != 0) {
      QorSys::ClearFileError(file);
      return false;
    }
  }
  // Reduced on reading, so a stored -90 becomes 270.
  if (left_() >= 4) mAngle = ReduceAngle(QorSys::FilRead32(file));
  // One remaining byte is enough here, because even an empty text has its NUL.
  if (left_() > 0) mPrintableAreaId = ReadCadText(file, kMaxTextBytes, end);
  if (left_() >= 4) mPrintableAreaCount = QorSys::FilRead32(file);
  if (left_() >= 4) mMirror = QorSys::FilRead32(file);
  // A link of type 2 without a printable area id starts as out of sync. The flag is set directly,
  // as MarkCADAsChanged would show a message and add an undo step while the job is being read.
  if (GetFileType() == 2 && mPrintableAreaId.empty()) mChanged = true;
  return true;
}

// ---- Controller ----------------------------------------------------------------------

CADController& CADController::Instance() {
  static CADController controller;
  return controller;
}

namespace {

constexpr int32_t kCadPreferenceId = 10645;
constexpr int32_t kCadPreferenceValue = 1025;
constexpr int32_t kClosingRowValue = 5;
constexpr int kCadPreferenceFlags = 100;

// The job's link as a job preference: written whole after the section
// marker; read into a job that has no link yet. A record that cannot be read
// leaves the job without link; the registry goes on after the section.
int CadPreferenceSection(QorSys::fil* file, int reading, int length,
                         TivaneCore::prfpartyp& context) {
  if (!file) return 0;
  jobstr* job = context.job;
  // A `reading` of 0 means the section is to be written. A job without a link still writes the
  // marker and an empty section, and the length test of the reading branch then leaves the job
  // without a link.
  if (reading == 0) {
    QorSys::FilWrite16(file, TivaneCore::kPreferenceSectionMarker);
    const long token = QorSys::filwripos(file);
    if (const CADData* link = job ? job->GetCADData() : nullptr) link->WriteToFile(job, file);
    QorSys::filwrilen(file, token);
    return 0;
  }
  if (!job || length <= 0 || job->GetCADData()) return 0;
  const long end = QorSys::filpos(file) + length;
  // Owned here until the record has proved good: each early return below frees the half-read link,
  // and only release() hands it to the job.
  auto link = std::make_unique<CADData>();
  const bool clean = file->GetErrorCode() == 0;
  try {
    QorSys::FileReadLimit limit(file, end);
    if (!link->ReadFromFile(job, file, end)) return 0;
  } catch (const QorSys::FileError&) {
    if (clean) QorSys::ClearFileError(file);
    return 0;
  }
  // A read can also fail by setting the error code without throwing, and such a link is dropped as
  // well.
  if (clean && file->GetErrorCode() != 0) {
    QorSys::ClearFileError(file);
    return 0;
  }
  job->SetCADData(link.release(), false);
  return 0;
}

// An activated job shows its own link.
void OnCadJobEvent(const QorGen::Event& event) {
  if (event.GetID() != kJobEventActivated) return;
  CADController::Instance().UpdateLink(event.GetJob());
}

}  // namespace

void CADController::Initialize() {
  // The preference table and the event handler go in once per process, since a second handler
  // would announce each activated job twice. The creator prototype is registered at every call.
  static bool registered = false;
  if (!registered) {
    registered = true;
    static const QorGen::PreferenceEntry kPreferences[] = {
        {kCadPreferenceId, kCadPreferenceValue, &CadPreferenceSection, nullptr},
        {0, kClosingRowValue, nullptr, nullptr},
    };
    // The count of 2 includes the closing row with id 0.
    TivaneCore::prfset(kPreferences, 2, {}, kCadPreferenceFlags);
    QorGen::AddEventHandler(&OnCadJobEvent);
  }
  CADLineCreator::Register(nullptr);
}

void CADController::UpdateLink(jobstr* job) {
  if (!job) return;
  TivaneCore::JobEventParameter parameter(job);
  // The parameter lives on the stack, so a listener must not keep its address after the dispatch.
  DispatchEvent(kLinkChanged, &parameter);
}

void CADController::Transformed(jobstr* job) {
  if (!job) return;
  TivaneCore::JobEventParameter parameter(job);
  DispatchEvent(kTransformed, &parameter);
}

// ---- CAD lines ------------------------------------------------------------------------

int CADTransformKind(double a, double b, double c, double d) {
  const int kind = GetTransformOperation(a, b, c, d);
  // Splits mirroring off from kind 3. The factor must be exactly -1: a = -1 with d = 1 counts as
  // mirroring if the operation is 3, while a = -0.5 keeps kind 3, which the handler treats as a
  // change of the design.
  if (kind == 3 && (a == -1 || d == -1)) return CADLineCreator::kMirroring;
  return kind;
}

CADLineCreator::CADLineCreator(jobstr* job, int lineType, bool fromLink)
    : Creator(job, kCreatorID), mLineType(lineType), mFromLink(fromLink) {}

CADLineCreator::CADLineCreator(const CADLineCreator& other)
    : Creator(other),
      mLineType(other.mLineType),
      mFromLink(other.mFromLink),
      mTransformation(other.mTransformation) {
  // The index names a place in the table of the job file being written. A copy that kept it would
  // be stored as a mere reference to the original, without a body of its own.
  SetFileIndex(0);
}

Creator* CADLineCreator::Clone() const { return new CADLineCreator(*this); }

// With a context the copy belongs to the destination job. Otherwise its removal there would mark
// the link of the job it came from.
Creator* CADLineCreator::Copy(cliboatyp* context) {
  auto* copy = new CADLineCreator(*this);
  if (context) copy->SetJob(context->destination);
  return copy;
}

// Merges a new kind into the record. If either side is 0 or kNeutral, or both are equal, the new
// kind stands; two different kinds become kMixed. A recorded 2 followed by 2 stays 2, while 2
// followed by 4 is kMixed and matches no single transformation any more.
void CADLineCreator::SetTransformationType(int type) {
  const int s = mTransformation;
  if (s == 0 || s == kNeutral || type == 0 || type == kNeutral || type == s) {
    mTransformation = type;
  } else {
    mTransformation = kMixed;
  }
}

// Records the kind in a copy and attaches that to the object. One creator may serve several
// objects, as ReadCreator returns the same one for a repeated index, and a change in place would
// mark them all.
void CADLineCreator::updateCreatorAfterTransformation(QorDB::Object* object, int, int, int, int,
                                                      double a, double b, double c, double d,
                                                      bool) {
  if (!object) return;
  auto* copy = new CADLineCreator(*this);
  copy->SetTransformationType(CADTransformKind(a, b, c, d));
  QorDB::updateObjectCreator(object, copy);
}

// As above, but with the kThroughStroke bit added, by which the handler's destructor tells lines
// changed through their stroke from lines changed themselves.
void CADLineCreator::updateStrokeCreatorAfterTransformation(QorDB::Object* object, double a,
                                                            double b, double c, double d) {
  if (!object) return;
  auto* copy = new CADLineCreator(*this);
  copy->SetTransformationType(CADTransformKind(a, b, c, d) | kThroughStroke);
  QorDB::updateObjectCreator(object, copy);
}

void CADLineCreator::OnObjectRemove(QorDB::Object* object) {
  jobstr* job = GetJob();
  CADData* link = job ? job->GetCADData() : nullptr;
  // While a transformation is being followed, removed objects do not count as edits; the handler's
  // destructor judges the outcome instead.
  if (!link || link->TransformationDepth() != 0) return;
  const auto* creator = dynamic_cast<const CADLineCreator*>(object->getObjectCreator());
  if (creator && creator->IsFromLink()) job->MarkCADAsChanged();
}

void CADLineCreator::WriteToFile(QorSys::fil* file, creiotyp&) {
  QorSys::FilWrite32(file, mLineType);
  QorSys::FilWrite32(file, mFromLink ? 1 : 0);
}

void CADLineCreator::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  // A body that ends early leaves the values set by the constructor, so both fields are optional.
  if (QorSys::filpos(file) >= context.end) return;
  mLineType = QorSys::FilRead32(file);
  if (QorSys::filpos(file) < context.end) mFromLink = QorSys::FilRead32(file) != 0;
}

// A group list is entered and its members get a creator each, the group itself none. A line type
// of 0xFFFF leaves the object untouched.
void CADLineCreator::Add(QorDB::Object* object, jobstr* job, int lineType, bool fromLink) {
  if (!object || lineType == 0xFFFF) return;
  if (object->hasProperties(QorDB::kPropGroup, true) && object->isList()) {
    for (QorDB::Object* member = object->asList()->getHeader(); member; member = member->getNext())
      Add(member, job, lineType, fromLink);
    return;
  }
  if (object->hasProperties(0x80000028, true))
    QorDB::updateObjectCreator(object, new CADLineCreator(job, lineType, fromLink));
}

// Looks at the object's own creator first and then, if asked to, at the generator its stroke was
// made from. In the second case the creator found belongs to the generator and not to the object
// passed in.
CADLineCreator* CADLineCreator::Get(const QorDB::Object* object, bool throughStroke) {
  if (auto* own = dynamic_cast<CADLineCreator*>(
          QorDB::getMatchingObjectCreator(object, kCreatorID, kCreatorMaskExact)))
    return own;
  if (!throughStroke) return nullptr;
  const crestroke* stroke = GetStrokeCreator(object);
  if (!stroke || !stroke->GetGenerator()) return nullptr;
  return dynamic_cast<CADLineCreator*>(
      QorDB::getMatchingObjectCreator(stroke->GetGenerator(), kCreatorID, kCreatorMaskExact));
}

// Initialize registers the prototype without a job; ReadCreator sets the job on each creator it
// gets from the factory.
void CADLineCreator::Register(jobstr* job) {
  QorDB::registerCreator(new CADLineCreator(job, 0, true));
}

// ---- Following transformations of the whole job ----------------------------------

int CADTransformationHandler::sGuards = 0;

// While a guard lives, handlers built in that time stay inactive, so objects can be transformed
// without the link following. Counting instead of a flag lets guards nest.
CADTransformationGuard::CADTransformationGuard() { ++CADTransformationHandler::sGuards; }
CADTransformationGuard::~CADTransformationGuard() { --CADTransformationHandler::sGuards; }

namespace {

// Every CAD line creator of the job: its object, and whether it was reached
// through a stroke.
std::vector<std::pair<QorDB::Object*, bool>> CADLineObjects(jobstr* job) {
  std::vector<std::pair<QorDB::Object*, bool>> found;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return found;
  QorDB::ListScan scan(tree, 0xFFFFFFFF, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = scan.next()) {
    if (CADLineCreator::Get(object, false)) {
      found.emplace_back(object, false);
    } else if (const crestroke* stroke = GetStrokeCreator(object);
               stroke && CADLineCreator::Get(stroke->GetGenerator(), false)) {
      // The generator is listed in place of the stroke, so callers find the creator with a plain
      // Get in both cases.
      found.emplace_back(stroke->GetGenerator(), true);
    }
  }
  return found;
}

}  // namespace

CADTransformationHandler::CADTransformationHandler(jobstr* job, double a, double b, double c,
                                                   double d, int hOffset, int vOffset)
    : mJob(job) {
  // The factor is 180 / pi, so the result is in whole degrees: a = 0 and c = 1 give 90.
  mAngle = QorSys::iround(std::atan2(c, a) * 57.29577951308232);
  mKind = CADTransformKind(a, b, c, d);
  // `a` scales the vertical and `d` the horizontal coordinate, as the formulas for vNew and hNew
  // show. The bits are those SetAngle tests.
  if (a == -1) mMirror |= 2;
  if (d == -1) mMirror |= 1;
  CADData* link = job ? job->GetCADData() : nullptr;
  if (!link || sGuards > 0) return;
  if (link->TransformationDepth()++ > 0) return;
  mActive = true;
  const double v = link->GetYOrigin(), h = link->GetXOrigin();
  // Sends the link's origin through the transformation; its shift is what the link has to move by.
  // A quarter turn with a = 0, b = -1, c = 1, d = 0 and no offsets takes v = 50, h = 100 to v =
  // -100, h = 50, so mDx is -50 and mDy is -150.
  const double vNew = a * v + b * h + vOffset;
  const double hNew = c * v + d * h + hOffset;
  // The clamp comes before the conversion, because a value outside the int range could not be
  // converted.
  mDx = static_cast<int>(std::llround(std::clamp(hNew - h, -2e9, 2e9)));
  mDy = static_cast<int>(std::llround(std::clamp(vNew - v, -2e9, 2e9)));
  // Clears what earlier transformations recorded, so that the destructor sees the effect of this
  // one alone.
  for (auto [object, throughStroke] : CADLineObjects(job)) {
    CADLineCreator* creator = CADLineCreator::Get(object, false);
    if (!creator) continue;
    if (throughStroke) {
      creator->ResetTransformationType(CADLineCreator::kNeutral);
    } else if (creator->GetTransformationType() != CADLineCreator::kNeutral) {
      creator->ResetTransformationType(0);
    }
  }
}

CADTransformationHandler::~CADTransformationHandler() {
  if (!mActive) return;
  // Fetched again because the link may have been removed or replaced since the constructor ran.
  CADData* link = mJob->GetCADData();
  if (!link) return;
  if (--link->TransformationDepth() > 0) return;
  std::set<int> types;
  // Collects the distinct records of the lines that came from the link. Other lines have no say,
  // and kNeutral counts as untouched.
  for (auto [object, throughStroke] : CADLineObjects(mJob)) {
    const CADLineCreator* creator = CADLineCreator::Get(object, false);
    if (!creator || !creator->IsFromLink()) continue;
    const int t = creator->GetTransformationType();
    types.insert(t == CADLineCreator::kNeutral ? 0 : t);
  }
  constexpr int kStrokeBit = CADLineCreator::kThroughStroke;
  enum { kNothing, kChange, kStrokeChange, kTranslate, kRotate, kMirror } decision = kNothing;
  if (types.empty()) {
    decision = kNothing;
  } else if (types.size() >= 3) {
    // One transformation of the whole design leaves at most one kind, with or without the stroke
    // bit. Three different records mean the lines no longer fit together. Two that differ only in
    // the stroke bit count as one kind and go to the last branch.
    decision = kChange;
  } else if (types.size() == 2 && ((*types.begin() ^ *types.rbegin()) & ~kStrokeBit) != 0) {
    const int x = *types.begin(), y = *types.rbegin();
    // If the plain lines are untouched and the others changed only through strokes, the design
    // itself still fits. Records of 0 and 2 mean that just a part of the lines moved, which is a
    // change.
    const bool strokeOnly =
        (x == 0 && (y & kStrokeBit) != 0) || (y == 0 && (x & kStrokeBit) != 0);
    decision = strokeOnly ? kStrokeChange : kChange;
  } else {
    const int t = *types.begin();
    const int plain = t & ~kStrokeBit;
    if ((t & kStrokeBit) != 0 && types.size() == 1) {
      decision = kStrokeChange;
    } else if (plain == 0) {
      decision = kNothing;
    } else if (plain != mKind) {
      // The lines recorded another kind than the handler's matrix has, so the link cannot follow
      // by that matrix.
      decision = kChange;
    } else if (mKind == 2) {
      decision = kTranslate;
    } else if (mKind == CADLineCreator::kMirroring) {
      // Only quarter turns can be followed: 45 leaves a remainder and ends as a change, while -90
      // passes and is stored as 270.
      decision = kMirror;
    } else if (mKind == 4 && mAngle % 90 == 0) {
      decision = kRotate;
    } else {
      decision = kChange;
    }
  }
  jobstr* job = mJob;
  CADController& controller = CADController::Instance();
  // Copied into locals because the undo steps outlive this handler and must not reach into its
  // members.
  const int dx = mDx, dy = mDy;
  switch (decision) {
    case kNothing:
      break;
    case kTranslate:
      link->Move(dx, dy);
      controller.Transformed(job);
      AddExtraUndoOperation(
          job,
          [job, dx, dy] {
            if (CADData* l = job->GetCADData()) l->Move(-dx, -dy);
            CADController::Instance().Transformed(job);
          },
          [job, dx, dy] {
            if (CADData* l = job->GetCADData()) l->Move(dx, dy);
            CADController::Instance().Transformed(job);
          });
      break;
    case kRotate: {
      const int oldAngle = link->GetAngle(), oldMirror = link->GetMirror();
      const int oldX = link->GetXOrigin(), oldY = link->GetYOrigin();
      // Reduced before it goes to SetAngle: 270 + 90 has to arrive as 0, since a 360 would be
      // taken for a full sum and flip both mirror bits.
      const int newAngle = ReduceAngle(int64_t{oldAngle} + mAngle);
      link->Move(dx, dy);
      link->SetAngle(newAngle);
      controller.Transformed(job);
      AddExtraUndoOperation(
          job,
          [job, oldAngle, oldMirror, oldX, oldY] {
            if (CADData* l = job->GetCADData()) l->SetTransformation(oldAngle, oldMirror, oldX, oldY);
            CADController::Instance().Transformed(job);
          },
          [job, dx, dy, newAngle] {
            if (CADData* l = job->GetCADData()) {
              l->Move(dx, dy);
              l->SetAngle(newAngle);
            }
            CADController::Instance().Transformed(job);
          });
      break;
    }
    case kMirror: {
      const int flags = mMirror;
      link->Move(dx, dy);
      // Exclusive or is its own inverse, so the same flags serve the step, its undo and its redo:
      // mirror 1 with flags 2 gives 3, and then 1 again.
      link->SetMirror(link->GetMirror() ^ flags);
      controller.Transformed(job);
      AddExtraUndoOperation(
          job,
          [job, dx, dy, flags] {
            if (CADData* l = job->GetCADData()) {
              l->Move(-dx, -dy);
              l->SetMirror(l->GetMirror() ^ flags);
            }
            CADController::Instance().Transformed(job);
          },
          [job, dx, dy, flags] {
            if (CADData* l = job->GetCADData()) {
              l->Move(dx, dy);
              l->SetMirror(l->GetMirror() ^ flags);
            }
            CADController::Instance().Transformed(job);
          });
      break;
    }
    case kStrokeChange:
      // The user is told, but the link is neither moved nor marked as changed.
      QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CAD/CAD STROKE CHANGED"),
                              QorGen::kSeverityInformation, 1);
      break;
    case kChange:
      job->MarkCADAsChanged();
      break;
  }
}

}  // namespace TivaneLib
