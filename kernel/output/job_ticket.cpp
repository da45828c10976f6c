/*
 * Gathers a job's size, dot-gain curve, separations, screens, pictures, bar codes and fonts in a
 * JobTicket and turns them into one XML element. buildJobTicket drives this: it makes the ticket,
 * calls the add methods and scans the artwork for screens. getTicket then moves the finished
 * elements under one root, so the add calls must come before it and a ticket yields its full
 * content once. Separations and screens stay as plain numbers and records until then, because the
 * screening elements are built from both. Screens are grouped by the file name of the job they
 * come from.
 */
#include <kernel/output/job_ticket.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/separation_list.h>

#include <appcore/text_font_visitor.h>
#include <objectdb/objectdb.h>
#include <objectdb/visitor.h>
#include <xmllib/element.h>
#include <xmllib/numbers.h>

#include <optional>
#include <set>

// Optional hook for addBarCodes. The element it returns is taken over by a unique_ptr, so it must
// be allocated with new and not be kept by the hook.
JobTicketBarcodeFunction gJobTicketCreateBarcodeInfo = nullptr;

namespace {

// The dot-gain curve parameter: root child 4, its child 2.
constexpr int kDotGainCurveParameter = 0x4020000;
constexpr uint32_t kScanKinds = 0x80000008;
constexpr uint32_t kScanMask = 0x20000;

// Key into mScreenings. A null job and a job without a name both give the empty key and so share
// one entry.
std::string FileKey(const jobstr* job) {
  const char* name = job ? filnam(job) : nullptr;
  return name ? name : "";
}

std::unique_ptr<Xml::Element> CloneOrNull(const std::unique_ptr<Xml::Element>& element) {
  return element ? element->clone() : nullptr;
}

std::unique_ptr<Xml::Element> MakePair(const char* name, double vertical, double horizontal) {
  // The precision is not put back here; getTicket sets its own value afterwards.
  Xml::setFloatPrecision(4);
  auto element = std::make_unique<Xml::Element>(name);
  element->addElement("Vertical", vertical);
  element->addElement("Horizontal", horizontal);
  return element;
}

// The screens of the job's table that the paints the artwork can name have:
// those of the paint table's records (a number outside the table names one
// of them too); none known while there are temporary paints.
std::optional<std::set<uint16_t>> ScreensOfPaints(const jobstr* job) {
  std::set<uint16_t> screens;
  const bool known = ForEachPaintRecord(job, [&](const paityp& paint) {
    // A screen number without a record is left out because addScreening would not record it
    // either, so the scan in buildJobTicket need not look for it.
    if (paint.scr != kNoScreen && scrpoi(job, paint.scr)) screens.insert(paint.scr);
  });
  if (!known) return std::nullopt;
  return screens;
}

double ToPoints(long long units) { return static_cast<double>(units) * 72.0 / QorDB::getppi(); }

}  // namespace

// The entry for the job's own file is made and enabled at once, so getTicket writes a
// JobScreenings element for it even if no screen is ever added.
JobTicket::JobTicket(const jobstr* job) : mJob(job) { mScreenings[FileKey(job)].enabled = true; }

JobTicket::JobTicket(const JobTicket& other) : mJob(other.mJob) { CopyFrom(other); }

JobTicket& JobTicket::operator=(const JobTicket& other) {
  // Self-assignment must be skipped: CopyFrom clears mScreenings before reading the other
  // ticket's, so the screens would be lost.
  if (this != &other) {
    mJob = other.mJob;
    CopyFrom(other);
  }
  return *this;
}

JobTicket::~JobTicket() = default;

// Makes a deep copy: elements are cloned and each screen record is duplicated, so either ticket
// can be emptied by getTicket without touching the other. Elements that the source has already
// given away are copied as null.
void JobTicket::CopyFrom(const JobTicket& other) {
  mSize = CloneOrNull(other.mSize);
  mDistortion = CloneOrNull(other.mDistortion);
  mDotGainCurve = CloneOrNull(other.mDotGainCurve);
  mUsedPictures = CloneOrNull(other.mUsedPictures);
  mBarCodes = CloneOrNull(other.mBarCodes);
  mFonts = CloneOrNull(other.mFonts);
  mSeparations = other.mSeparations;
  mScreenings.clear();
  for (const auto& [key, entry] : other.mScreenings) {
    ScreeningEntry& copy = mScreenings[key];
    copy.numbers = entry.numbers;
    copy.enabled = entry.enabled;
    for (const auto& screen : entry.screens) {
      copy.screens.push_back(std::make_unique<scrtyp>(*screen));
    }
  }
}

// Takes the vertical measure first, as addDistortion does; a repeated call replaces the earlier
// element.
void JobTicket::addSize(double vertical, double horizontal) {
  mSize = MakePair("Size", vertical, horizontal);
}

void JobTicket::addDistortion(double vertical, double horizontal) {
  mDistortion = MakePair("Distortion", vertical, horizontal);
}

void JobTicket::setDotGainCurve(const std::string& name) {
  if (!mDotGainCurve) mDotGainCurve = std::make_unique<Xml::Element>("DotGainCurve");
  mDotGainCurve->SetText(name);
}

// Keeps the slots in the order they were first added, which is the order getTicket writes: adding
// 3, 0, 3 leaves 3, 0.
void JobTicket::addSeparation(int32_t slot) {
  for (int32_t recorded : mSeparations) {
    if (recorded == slot) return;
  }
  mSeparations.push_back(slot);
}

void JobTicket::addSeparations() {
  // The usage asked is that of the slot appended (the display slot), so
  // that a job whose display and output orders differ lists exactly its
  // used separations.
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(mJob, position, false);
    if (slot >= 0 && sepisused(mJob, slot, false) != 0) addSeparation(slot);
  }
}

void JobTicket::addScreening(const jobstr* job, int screen) {
  // Looked up before the number is checked, so even a rejected screen leaves an entry for the
  // file. Whether getTicket writes that entry depends on its enabled flag, which is not changed
  // here.
  ScreeningEntry& entry = mScreenings[FileKey(job)];
  if (screen < 0 || screen == kNoScreen) return;
  for (int32_t recorded : entry.numbers) {
    if (recorded == screen) return;
  }
  // A number past the job's list names no screen: nothing to record.
  const scrtyp* record = scrpoi(job, static_cast<uint32_t>(screen));
  if (!record) return;
  // numbers and screens grow together, so equal indexes belong to the same screen. The record is
  // copied, which keeps the ticket independent of later changes to the job's table.
  entry.numbers.push_back(screen);
  entry.screens.push_back(std::make_unique<scrtyp>(*record));
}

// Creates the entry if there is none, so a job can be listed before any of its screens is added.
void JobTicket::enableJobScreening(const jobstr* job) { mScreenings[FileKey(job)].enabled = true; }

void JobTicket::addUsedPictures() {
  mUsedPictures = std::make_unique<Xml::Element>("UsedPictures");
  if (!mJob) return;
  auto* job = const_cast<jobstr*>(mJob);
  // These static switches steer the ordering of the set below and must be set before its first
  // insertion. With them on, a file placed at two positions is listed twice, but only once per
  // position.
  ComparePictureProperties::compareXPosition = true;
  ComparePictureProperties::compareYPosition = true;
  ComparePictureProperties::compareFullPath = true;
  std::set<PictureProperties, ComparePictureProperties> seen;
  // The artwork visitor is given the mask visitor, and the result is read from the latter. The
  // tree must therefore be walked before GetUsedPictures is called.
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x120000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x120000, 0, &masks, 0x20000, 0);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (tree && JobHasPictureFiles(job)) QorDB::AcceptVisitor(artwork, tree);
  QorSys::tn_rectangle<int> media;
  getboxconst(mJob, 0, media);
  // The contone file of an internal map, looked up once.
  std::optional<QorSys::filref> contone;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    const paityp* paint = paipoi(mJob, entry.paint);
    if (!paint || (paint->fla != kPaintPlaced && paint->fla != kPaintMapped)) continue;
    PaintMatrixParameters matrix;
    paintGetMatrixParameters(*paint, matrix);
    UsedPicture picture;
    // Positions count from the left edge of the box and upwards from its bottom: with bottom 1000
    // and originFirst 300, y is 700. Widening to 64 bits first keeps the subtraction from
    // overflowing.
    picture.x = static_cast<int64_t>(matrix.originSecond) - media.left;
    picture.y = static_cast<int64_t>(media.bottom) - matrix.originFirst;
    picture.scaleV = matrix.secondScale;
    picture.scaleH = matrix.scale;
    picture.kind = paint->fla;
    picture.number = paint->ref;
    // Shared by the three cases below. It drops missing or empty files and repeats at the same
    // position, and asks for the pixel size only when given a map number; placed pictures pass -1.
    const auto addOnce = [&](const QorSys::filref* file, int map) {
      if (!file || file->isEmpty()) return;
      const PictureProperties key{static_cast<int>(picture.y), static_cast<int>(picture.x), file};
      if (!seen.insert(key).second) return;
      if (map >= 0) mapsiz(mJob, map, &picture.pixelsV, &picture.pixelsH);
      addPictureToList(mUsedPictures.get(), *file, picture);
    };
    if (paint->fla == kPaintPlaced) {
      addOnce(picfilref(mJob, paint->ref), -1);
    } else if (mapisint(mJob, paint->ref)) {
      // Internal maps all lie in the job's one contone file, so the first of them fetches it and
      // later ones reuse it.
      if (!contone) {
        contone.emplace();
        filgetct(mJob, *contone, nullptr);
      }
      addOnce(&*contone, paint->ref);
    } else {
      // A map outside the job may have a file per slot, and -1 is asked as well: with sepfrejob
      // returning 4, the slots tried are -1, 0, 1, 2 and 3. Elements that share a file collapse to
      // one entry in addOnce.
      for (int slot = -1; slot < sepfrejob(mJob); ++slot) {
        const int element = mapelenum(mJob, paint->ref, slot);
        if (element >= 0) addOnce(mapfilref(mJob, element), paint->ref);
      }
    }
  }
}

void JobTicket::addPictureToList(Xml::Element* parent, const QorSys::filref& file,
                                 const UsedPicture& picture) const {
  Xml::Element* element = parent->addElement("Picture");
  element->SetAttribute("Path", file.getFullPathAsUtf8());
  element->SetAttribute("Type", GetPictureTypeString(mJob, picture.number, picture.kind));
  element->SetAttribute("Name", file.getNameAsUtf8());
  Xml::Element* geometry = element->addElement("Geometry");
  Xml::Element* position = geometry->addElement("Position");
  position->addElement("Vertical", ToPoints(static_cast<long long>(picture.y)));
  position->addElement("Horizontal", ToPoints(static_cast<long long>(picture.x)));
  Xml::Element* scale = geometry->addElement("PictureScale");
  // Scales are factors and are written as percentages: 0.5 becomes 50.
  scale->addElement("Vertical", picture.scaleV * 100.0);
  scale->addElement("Horizontal", picture.scaleH * 100.0);
  // Only mapped paints had their pixel counts filled in by addOnce, so other kinds get no
  // PixelSize.
  if (picture.kind == kPaintMapped) {
    Xml::Element* pixels = geometry->addElement("PixelSize");
    pixels->addElement("Vertical", picture.pixelsV);
    pixels->addElement("Horizontal", picture.pixelsH);
  }
}

void JobTicket::addBarCodes() {
  // The element is made even without a hook, so the ticket then carries an empty BarCodes.
  mBarCodes = std::make_unique<Xml::Element>("BarCodes");
  if (gJobTicketCreateBarcodeInfo) {
    mBarCodes->AddChild(std::unique_ptr<Xml::Element>(gJobTicketCreateBarcodeInfo(mJob)));
  }
}

void JobTicket::addFonts() {
  mFonts = std::make_unique<Xml::Element>("Fonts");
  // Without a job or a font cache no names can be found, and Fonts stays empty but present.
  if (!mJob || !mJob->fontCache) return;
  TivaneCore::TextFontVisitor used(0x20000, 0, 0x20000, 0, true, true);
  used.ProcessUsedFonts(jobGetSpahan(const_cast<jobstr*>(mJob)), mJob->fontCache,
                        [this](const std::string& name, int) {
                          mFonts->addElement("Font")->SetAttribute("Name", name);
                        });
}

// Moves the stored elements out, so call it once per ticket: a second call would still list
// separations and screens, but no size, pictures, bar codes or fonts.
std::unique_ptr<Xml::Element> JobTicket::getTicket() {
  Xml::setFloatPrecision(1);
  auto ticket = std::make_unique<Xml::Element>("kvs.job.ticket");
  ticket->AddChild(std::move(mSize));
  // Null unless addDistortion was called, which buildJobTicket does not do; the dot-gain curve is
  // likewise null for a job that names none. AddChild is handed these nulls as they are.
  ticket->AddChild(std::move(mDistortion));
  ticket->AddChild(std::move(mDotGainCurve));
  Xml::Element* separations = ticket->addElement("Separations");
  for (int32_t slot : mSeparations) {
    separations->addElement("Separation")->SetAttribute("Name", GetSeparationName(mJob, slot));
  }
  Xml::Element* screenings = ticket->addElement("Screenings");
  for (const auto& [key, entry] : mScreenings) {
    // Entries that were created but not enabled are left out of the ticket.
    if (!entry.enabled) continue;
    Xml::Element* jobScreenings = screenings->addElement("JobScreenings");
    jobScreenings->SetAttribute("Name", key);
    createScreeningElement(mJob, jobScreenings, entry.screens, mSeparations);
  }
  ticket->AddChild(std::move(mUsedPictures));
  ticket->AddChild(std::move(mBarCodes));
  ticket->AddChild(std::move(mFonts));
  return ticket;
}

std::unique_ptr<JobTicket> buildJobTicket(const jobstr* job) {
  auto ticket = std::make_unique<JobTicket>(job);
  QorSys::tn_rectangle<int> box;
  // The same box choice as in TrimBoxCentre, so the size written here belongs to the box whose
  // centre the flap and station number positions refer to.
  getboxconst(job, getdefaultboxtype(job, 4), box);
  ticket->addSize(ToPoints(static_cast<long long>(box.bottom) - box.top),
                  ToPoints(static_cast<long long>(box.right) - box.left));
  if (parexists(job, kDotGainCurveParameter)) {
    const std::string curve = GetParameterStringValue(job, kDotGainCurveParameter);
    // An empty curve name counts as no curve, and the ticket then has no DotGainCurve element.
    if (!curve.empty()) ticket->setDotGainCurve(curve);
  }
  ticket->addSeparations();
  // Each screen is recorded once, in the order the artwork first uses it;
  // a paint met before needs no second look.
  // Once every screen the paints have is recorded no object adds another:
  // the scan ends there (at once without any).
  const std::optional<std::set<uint16_t>> screens = ScreensOfPaints(job);
  std::set<uint16_t> recorded;
  // One flag for each value a 16-bit paint number can take, so indexing with number cannot run
  // past the end.
  std::vector<bool> paintSeen(0x10000, false);
  QorDB::ListScan scan(jobGetSpahan(job), kScanKinds, kScanMask, 0, 0, 0);
  // If the paints have screens 2 and 5, the scan stops once both are recorded, however many
  // objects remain. An empty set ends it before the first object, and an unknown set makes it run
  // through the whole artwork.
  while (!screens || recorded.size() < screens->size()) {
    QorDB::Object* object = scan.next();
    if (!object) break;
    const uint16_t number = object->getPaint();
    if (paintSeen[number]) continue;
    paintSeen[number] = true;
    const paityp* paint = paipoi(job, number);
    if (!paint) continue;
    ticket->addScreening(job, paint->scr);
    // Only screens from the expected set are counted, so kNoScreen or a number without a record
    // cannot end the scan too early.
    if (screens && screens->count(paint->scr) != 0) recorded.insert(paint->scr);
  }
  ticket->addUsedPictures();
  ticket->addBarCodes();
  ticket->addFonts();
  return ticket;
}
