/*
 * Keeps a job's info document, the XML tree held in job->jobInfo, and builds further XML elements
 * from the job's layout. Reading parses a file and hangs the new tree in the job; writing makes a
 * fresh tree from two kept children and the job ticket. The create functions express lengths in
 * points, and those that take only the job return null when it has nothing to describe. Station
 * number and flap positions are measured from TrimBoxCentre, with Y growing upwards. Trim and
 * bleed elements are read from the child that updateTrimAndBleedInfo stores, so they show new
 * values only after it has run.
 */
#include <kernel/output/job_info.h>

#include "kernel/output/output_p.h"

#include <kernel/creator/shapes.h>

#include <kernel/edit/boxes.h>
#include <kernel/edit/text_calculation.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/job_ticket.h>
#include <kernel/output/station_numbers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/xml_file_streams.h>
#include <objectdb/objectdb.h>
#include <xmllib/document.h>
#include <xmllib/element.h>
#include <xmllib/numbers.h>

namespace {

constexpr const char* kRootName = "kvs.job.info";
constexpr const char* kTrimAndBleed = "TrimAndBleedInfo";
// Passed to StationNumbersInfo::getObjectFromJob in this order, the same one in which hasJobInfo
// takes m1, t1, m2 and t2.
constexpr uint32_t kStationQuery[4] = {0x20000, 0, 0x20000, 0};
// This and kBleedFlap are box types as FlapTypeOf returns them; its 0 stands for an object that is
// no flap.
constexpr int kTrimFlap = 10;
constexpr int kBleedFlap = 11;

Xml::Element* JobInfoRootOf(const jobstr* job) {
  return job && job->jobInfo ? job->jobInfo->GetRoot() : nullptr;
}

Xml::Element* ChildOf(const jobstr* job, const char* name) {
  Xml::Element* root = JobInfoRootOf(job);
  return root ? root->getElement(name, 0) : nullptr;
}

// Divides by the units per inch, so a length equal to QorDB::getppi() becomes 72.
double ToPoints(double units) { return units * 72.0 / QorDB::getppi(); }

// A trim-and-bleed attribute in points; not an integer reads 0.
double TrimValue(const Xml::Element& info, const char* name) {
  return ToPoints(Xml::toInt(info.getAttributeValue(name)));
}

// Colours 0 to 2 have fixed names; any other number is looked up as a paint and described by its
// separations. If no paint is found, the Color element comes back without a name or children, not
// as null.
std::unique_ptr<Xml::Element> MakeColorElement(const jobstr* job, int32_t color) {
  auto element = std::make_unique<Xml::Element>("Color");
  switch (color) {
    case 0:
      element->SetAttribute("Name", "White");
      return element;
    case 1:
      element->SetAttribute("Name", "Black");
      return element;
    case 2:
      element->SetAttribute("Name", "Transparent");
      return element;
    default:
      break;
  }
  // The range is tested before the cast because a 16-bit number would wrap: 65537 would become 1
  // and fetch another paint.
  const paityp* paint =
      color > 0 && color <= 0xFFFF ? paipoi(job, static_cast<uint16_t>(color)) : nullptr;
  if (!paint) return element;
  const uint8_t* values = colsep(job, paint->col);
  for (int position = 0; position < 64; ++position) {
    const int slot = sepsoruse(job, position, false);
    // The slot indexes values, so it must lie in 0 to 63. A value of 255 leaves the separation out
    // altogether, while a value of 0 is still written as 0 percent.
    if (slot < 0 || slot >= 64 || values[slot] == 255) continue;
    Xml::Element* separation = element->addElement("Separation");
    separation->SetAttribute("Name", GetSeparationName(job, slot));
    separation->SetAttribute("Percent", static_cast<double>(values[slot]));
  }
  return element;
}

}  // namespace

// The sum is formed in 64 bits so that large coordinates cannot overflow, and the halving drops
// the fraction towards zero: top 10 and bottom 21 give 15. The vertical centre is returned first.
JobInfoCentre TrimBoxCentre(const jobstr* job) {
  QorSys::tn_rectangle<int> box;
  getboxconst(job, getdefaultboxtype(job, 4), box);
  return {static_cast<int>((static_cast<long long>(box.top) + box.bottom) / 2),
          static_cast<int>((static_cast<long long>(box.left) + box.right) / 2)};
}

int FlapTypeOf(const QorDB::Object* object) {
  const auto* box = dynamic_cast<const crebox*>(QorDB::getValidObjectCreator(object));
  return box != nullptr && box->IsFlap() ? box->GetType() : 0;
}

void writeJobInfo(QorSys::fil* file, const jobstr* job) {
  auto root = std::make_unique<Xml::Element>(kRootName);
  // These children are cloned because the job keeps its own tree. A job without a document or
  // without these children simply gets a file holding the ticket.
  for (const char* kept : {"CustomerInfo", "kvs.job.convertedspotcolors"}) {
    if (const Xml::Element* element = ChildOf(job, kept)) root->AddChild(element->clone());
  }
  std::unique_ptr<JobTicket> ticket = buildJobTicket(job);
  // getTicket moves elements out of the ticket, which is then spent and can be released before the
  // document is written.
  root->AddChild(ticket->getTicket());
  ticket.reset();
  Xml::Document document(std::move(root));
  TivaneCore::XmlFileOutStream stream(file);
  document.toStream(stream);
}

std::unique_ptr<Xml::Document> getJobInfo(QorSys::fil* file) {
  Xml::DocumentReader reader;
  TivaneCore::XmlFileInStream stream(file);
  if (!reader.parse(stream)) return nullptr;
  return reader.extractDocument();
}

// The old document is deleted only after the new one has parsed, so a failed read leaves the job
// as it was. The job owns the released pointer, and element pointers taken from the old tree, such
// as one from getCustomerInfo, end with it.
void readJobInfo(QorSys::fil* file, jobstr* job) {
  std::unique_ptr<Xml::Document> document = getJobInfo(file);
  if (!document || !job) return;
  delete job->jobInfo;
  job->jobInfo = document.release();
}

Xml::Element* getCustomerInfo(const jobstr* job) { return ChildOf(job, "CustomerInfo"); }

// An absent description and an empty one both give an empty string.
std::string getJobDescription(const jobstr* job) {
  const Xml::Element* description = ChildOf(job, "Description");
  return description ? description->GetText() : std::string();
}

bool hasJobInfo(const jobstr* job, uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2) {
  return StationNumbersInfo::getObjectFromJob(job, m1, t1, m2, t2) != nullptr ||
         ChildOf(job, kTrimAndBleed) != nullptr;
}

void updateTrimAndBleedInfo(jobstr* job) {
  if (!job) return;
  // A job may have no document, or a document without a root; both cases are filled in so that the
  // new child has a parent.
  if (!job->jobInfo) job->jobInfo = new Xml::Document(std::make_unique<Xml::Element>(kRootName));
  Xml::Element* root = job->jobInfo->GetRoot();
  if (!root) {
    job->jobInfo->SetRoot(std::make_unique<Xml::Element>(kRootName));
    root = job->jobInfo->GetRoot();
  }
  // The old child has to go first: ChildOf reads index 0 and would otherwise go on finding the
  // outdated values.
  if (Xml::Element* old = root->getElement(kTrimAndBleed, 0)) root->extractChild(old);
  auto info = std::make_unique<Xml::Element>(kTrimAndBleed);
  // Values are stored as integers in layout units, which is what TrimValue parses; the conversion
  // to points happens only on reading.
  info->SetAttribute("Bleed", static_cast<int>(snrBleed));
  info->SetAttribute("TrimTop", static_cast<int>(snrTrimTop));
  info->SetAttribute("TrimLeft", static_cast<int>(snrTrimLeft));
  info->SetAttribute("TrimRight", static_cast<int>(snrTrimRight));
  info->SetAttribute("TrimBottom", static_cast<int>(snrTrimBottom));
  root->AddChild(std::move(info));
}

std::string createAlignmentValue(int alignment) {
  switch (alignment) {
    case 0:
      return "Left";
    case 1:
      return "Center";
    case 2:
      return "Right";
    default:
      return "Justify";
  }
}

std::unique_ptr<Xml::Element> createStationNumberElement(const jobstr* job) {
  const QorDB::Object* text = StationNumbersInfo::getObjectFromJob(
      job, kStationQuery[0], kStationQuery[1], kStationQuery[2], kStationQuery[3]);
  // The property test guards the static_cast to Text below.
  if (!text || !text->hasProperties(QorDB::kPropText, false)) return nullptr;
  const QorDB::textyp stream = static_cast<const QorDB::Text*>(text)->getTextStream();
  // Opens the text calculation that texcalexi closes. All that is needed is copied into described
  // in between, so the other overload works without any calculation state.
  texcalini(job, stream, nullptr);
  StationNumberText described;
  texcalletvh(described.startV, described.startH);
  texcalbasematppi(described.matrix[0], described.matrix[1], described.matrix[2],
                   described.matrix[3]);
  described.unitsPerInch = QorDB::getppi();
  const int32_t* parameters = texcalpars();
  if (job->fontCache) described.fontName = job->fontCache->GetFontName(parameters[3]);
  described.size = texcalSize();
  described.spacing = parameters[7];
  described.alignH = parameters[6];
  described.alignV = parameters[8];
  described.color = parameters[0];
  texcalexi();
  return createStationNumberElement(job, described);
}

std::unique_ptr<Xml::Element> createStationNumberElement(const jobstr* job,
                                                         const StationNumberText& text) {
  // Horizontal offsets grow to the right and vertical ones upwards: with centre.v 300 and startV
  // 100, Y stands for 200 units above the centre.
  const JobInfoCentre centre = TrimBoxCentre(job);
  // Scales the matrix only; positions and size go through ToPoints and its own units per inch.
  // Zero is replaced by 1 to avoid a division by zero.
  const double ppi = text.unitsPerInch != 0.0 ? text.unitsPerInch : 1.0;
  auto station = std::make_unique<Xml::Element>("StationNumber");
  Xml::Element* transformation = station->addElement("Transformation");
  transformation->SetAttribute("X", ToPoints(static_cast<double>(text.startH) - centre.h));
  transformation->SetAttribute("Y", ToPoints(static_cast<double>(centre.v) - text.startV));
  // Going from vertical-first to horizontal-first axes swaps the diagonal entries, and turning the
  // vertical axis upwards negates the other two. An entry equal to ppi comes out as 1.
  transformation->SetAttribute("A", text.matrix[3] / ppi);
  transformation->SetAttribute("B", -text.matrix[2] / ppi);
  transformation->SetAttribute("C", -text.matrix[1] / ppi);
  transformation->SetAttribute("D", text.matrix[0] / ppi);
  Xml::Element* font = station->addElement("Font");
  font->SetAttribute("Face", text.fontName);
  font->SetAttribute("Size", ToPoints(text.size));
  // Spacing is a fixed-point number with 16 fraction bits: 98304 gives 1.5.
  font->SetAttribute("Spacing", text.spacing / 65536.0);
  font->SetAttribute("AlignH", createAlignmentValue(text.alignH));
  font->SetAttribute("AlignV", createAlignmentValue(text.alignV));
  station->AddChild(MakeColorElement(job, text.color));
  return station;
}

std::unique_ptr<Xml::Element> createTrimElement(const jobstr* job) {
  const Xml::Element* info = ChildOf(job, kTrimAndBleed);
  // Null means that nothing was stored, which differs from a stored trim of 0.
  if (!info) return nullptr;
  auto trim = std::make_unique<Xml::Element>("Trim");
  trim->SetAttribute("Left", TrimValue(*info, "TrimLeft"));
  trim->SetAttribute("Right", TrimValue(*info, "TrimRight"));
  trim->SetAttribute("Top", TrimValue(*info, "TrimTop"));
  trim->SetAttribute("Bottom", TrimValue(*info, "TrimBottom"));
  return trim;
}

std::unique_ptr<Xml::Element> createBleedElement(const jobstr* job) {
  const Xml::Element* info = ChildOf(job, kTrimAndBleed);
  if (!info) return nullptr;
  auto bleed = std::make_unique<Xml::Element>("Bleed");
  bleed->SetAttribute("Distance", TrimValue(*info, "Bleed"));
  return bleed;
}

std::unique_ptr<Xml::Element> createFlapsElement(const jobstr* job,
                                                 const std::vector<FlapBox>& flaps) {
  const JobInfoCentre centre = TrimBoxCentre(job);
  std::unique_ptr<Xml::Element> element;
  for (const FlapBox& flap : flaps) {
    if (flap.type != kTrimFlap && flap.type != kBleedFlap) continue;
    // Created at the first matching flap, so a list without any yields null instead of an empty
    // Flaps element.
    if (!element) element = std::make_unique<Xml::Element>("Flaps");
    Xml::Element* child = element->addElement("Flap");
    child->SetAttribute("Left", ToPoints(static_cast<double>(flap.box.left) - centre.h));
    child->SetAttribute("Right", ToPoints(static_cast<double>(flap.box.right) - centre.h));
    // Subtracting from the centre turns the axis upwards: with centre.v 500, a box from top 200 to
    // bottom 250 gives 300 and 250 units, so Top is the larger number.
    child->SetAttribute("Top", ToPoints(static_cast<double>(centre.v) - flap.box.top));
    child->SetAttribute("Bottom", ToPoints(static_cast<double>(centre.v) - flap.box.bottom));
    child->SetAttribute("Type", flap.type == kTrimFlap ? "Trim" : "Bleed");
  }
  return element;
}

std::unique_ptr<Xml::Element> createFlapsElement(const jobstr* job) {
  std::vector<FlapBox> flaps;
  QorDB::ListScan scan(jobGetSpahan(job), 8, 0x20000, 0, 0, 0);
  while (QorDB::Object* object = scan.next()) {
    const int type = FlapTypeOf(object);
    // The other overload filters by type too, as it can be called with any list; testing here
    // spares the bounding boxes of unrelated objects.
    if (type == kTrimFlap || type == kBleedFlap) {
      flaps.push_back({object->getBoundingBox(), type});
    }
  }
  return createFlapsElement(job, flaps);
}
