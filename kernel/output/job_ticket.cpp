#include <kernel/output/job_ticket.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <xmllib/element.h>
#include <xmllib/numbers.h>

JobTicketBarcodeFunction gJobTicketCreateBarcodeInfo = nullptr;

namespace {

// The dot-gain curve parameter: root child 4, its child 2.
constexpr int kDotGainCurveParameter = 0x4020000;
constexpr uint32_t kScanKinds = 0x80000008;
constexpr uint32_t kScanMask = 0x20000;

std::string FileKey(const jobstr* job) {
  const char* name = job ? filnam(job) : nullptr;
  return name ? name : "";
}

std::unique_ptr<Xml::Element> CloneOrNull(const std::unique_ptr<Xml::Element>& element) {
  return element ? element->clone() : nullptr;
}

std::unique_ptr<Xml::Element> MakePair(const char* name, double vertical, double horizontal) {
  Xml::setFloatPrecision(4);
  auto element = std::make_unique<Xml::Element>(name);
  element->addElement("Vertical", vertical);
  element->addElement("Horizontal", horizontal);
  return element;
}

double ToPoints(long long units) { return static_cast<double>(units) * 72.0 / QorDB::getppi(); }

}  // namespace

JobTicket::JobTicket(const jobstr* job) : mJob(job) { mScreenings[FileKey(job)].enabled = true; }

JobTicket::JobTicket(const JobTicket& other) : mJob(other.mJob) { CopyFrom(other); }

JobTicket& JobTicket::operator=(const JobTicket& other) {
  if (this != &other) {
    mJob = other.mJob;
    CopyFrom(other);
  }
  return *this;
}

JobTicket::~JobTicket() = default;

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
  ScreeningEntry& entry = mScreenings[FileKey(job)];
  if (screen < 0 || screen == kNoScreen) return;
  for (int32_t recorded : entry.numbers) {
    if (recorded == screen) return;
  }
  // A number past the job's list names no screen: nothing to record.
  const scrtyp* record = scrpoi(job, static_cast<uint32_t>(screen));
  if (!record) return;
  entry.numbers.push_back(screen);
  entry.screens.push_back(std::make_unique<scrtyp>(*record));
}

void JobTicket::enableJobScreening(const jobstr* job) { mScreenings[FileKey(job)].enabled = true; }

void JobTicket::addUsedPictures() {
  mUsedPictures = std::make_unique<Xml::Element>("UsedPictures");
  // Pending: the placed pictures and mapped images (collected by the
  // used-pictures visitors, ordered by ComparePictureProperties, placed by
  // the paint's matrix parameters) come with the placed-pictures and paint
  // analysis services; until then the list stays empty.
}

void JobTicket::addBarCodes() {
  mBarCodes = std::make_unique<Xml::Element>("BarCodes");
  if (gJobTicketCreateBarcodeInfo) {
    mBarCodes->AddChild(std::unique_ptr<Xml::Element>(gJobTicketCreateBarcodeInfo(mJob)));
  }
}

void JobTicket::addFonts() {
  mFonts = std::make_unique<Xml::Element>("Fonts");
  // Pending: the used fonts (the application core's text-font visitor over
  // the job's texts) come with texts and fonts; until then the list stays
  // empty.
}

std::unique_ptr<Xml::Element> JobTicket::getTicket() {
  Xml::setFloatPrecision(1);
  auto ticket = std::make_unique<Xml::Element>("kvs.job.ticket");
  ticket->AddChild(std::move(mSize));
  ticket->AddChild(std::move(mDistortion));
  ticket->AddChild(std::move(mDotGainCurve));
  Xml::Element* separations = ticket->addElement("Separations");
  for (int32_t slot : mSeparations) {
    separations->addElement("Separation")->SetAttribute("Name", GetSeparationName(mJob, slot));
  }
  Xml::Element* screenings = ticket->addElement("Screenings");
  for (const auto& [key, entry] : mScreenings) {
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
  getboxconst(job, getdefaultboxtype(job, 4), box);
  ticket->addSize(ToPoints(static_cast<long long>(box.bottom) - box.top),
                  ToPoints(static_cast<long long>(box.right) - box.left));
  if (parexists(job, kDotGainCurveParameter)) {
    const std::string curve = GetParameterStringValue(job, kDotGainCurveParameter);
    if (!curve.empty()) ticket->setDotGainCurve(curve);
  }
  ticket->addSeparations();
  // Each screen is recorded once, in the order the artwork first uses it;
  // a paint met before needs no second look.
  std::vector<bool> paintSeen(0x10000, false);
  QorDB::ListScan scan(jobGetSpahan(job), kScanKinds, kScanMask, 0, 0, 0);
  while (QorDB::Object* object = scan.next()) {
    const uint16_t number = object->getPaint();
    if (paintSeen[number]) continue;
    paintSeen[number] = true;
    if (const paityp* paint = paipoi(job, number)) ticket->addScreening(job, paint->scr);
  }
  ticket->addUsedPictures();
  ticket->addBarCodes();
  ticket->addFonts();
  return ticket;
}
