/*
 * Keeps the EPS records of a job: finds or adds them, reads their files, answers questions about
 * them and draws their previews. Reading goes from EpsReadRecord through EpsReadHeader, which runs
 * the comment reader and fills an EpsHeader that is then copied into the record. epsreaheapre
 * takes the same path with a temporary record and leaves the picture list alone. epsRead only
 * enters a file reference, whereas epsget also reads the file. Settings from embedded job tickets
 * are worked out on first request and kept until the record is read again.
 */
#include <kernel/picture/eps_pictures.h>

#include "kernel/picture/eps_comments_p.h"
#include "kernel/picture/file_previews_p.h"
#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"
#include "kernel/picture/xml_in_p.h"

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <objectdb/units.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <appcore/file_info.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace {

// Whether EPS records are read with their composite previews.
bool gEpsPreviewSwitch = true;

// What the header reading hands back.
struct EpsHeader {
  std::array<double, 4> box{};  // 0, 0, width, height after reading
  double originX = 0.0;
  double originY = 0.0;
  uint32_t kindFlags = 0;
  std::unique_ptr<XmlIn> documents;
  // Both sizes stay -1 when the comments give no image size.
  int rows = -1;
  int columns = -1;
  QorSys::drapix* preview = nullptr;  // owned by the caller once set
  bool previewFromDosHeader = false;
  double pages = 1.0;  // the "%Pages:" value
  int linkFileType = 0;
};

PictureList* EpsList(const jobstr* job) { return PictureTableOf(job, PictureKind::kEps); }

// Answers null for an index outside the list and for a record of another type, so the callers need
// only this one test.
epstyp* EpsAt(const jobstr* job, int index) {
  PictureList* list = EpsList(job);
  if (!list || index < 0 || index >= static_cast<int>(list->records.size())) return nullptr;
  return dynamic_cast<epstyp*>(list->records[static_cast<size_t>(index)].get());
}

// The TIFF preview behind a DOS EPS header: the section is copied to a
// temporary file and read as a raster file. None when the offset is 0 or the
// section does not lie in the file.
QorSys::drapix* EpsDosTiffPreview(jobstr* job, QorSys::fil* file) {
  const long size = QorSys::filgeteof(file);
  // epsdosfil moves the file position, so the position has to be set again before the header
  // fields are read.
  if (epsdosfil(file) != 1 || size < 30) return nullptr;
  QorSys::filpos(file, 20);
  // The DOS header holds the offset and the length of the TIFF section one after the other, from
  // byte 20 on; each call reads four bytes and moves on.
  const long offset = static_cast<long>(epsgetibmlong(file));
  const long length = static_cast<long>(epsgetibmlong(file));
  // Where long has 32 bits, a stored value of 2^31 or more turns negative and is refused here as
  // well.
  if (offset <= 0 || offset >= size || length <= 0) return nullptr;
  // A section that runs past the end of the file is cut: offset 900 and length 300 in a file of
  // 1000 bytes leave 100 bytes.
  const long count = std::min(length, size - offset);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  QorSys::filpos(file, offset);
  if (QorSys::filrea(file, bytes.data(), count) != 0) return nullptr;
  QorSys::fil temporary;
  if (QorSys::filsavtem(&temporary, nullptr, nullptr, 0, "preview.tif") != 0) return nullptr;
  QorSys::filref where;
  QorSys::filrefnew(&where, &temporary);
  const bool written = QorSys::filwri(&temporary, bytes.data(), count) == 0;
  // Closed before it is opened again under its reference, so the TIFF reader finds the complete
  // data.
  temporary.Close();
  QorSys::drapix* preview = nullptr;
  QorSys::fil tiff;
  if (written && QorSys::filope(&tiff, nullptr, where) == 0) {
    tffReadPreview(&preview, &tiff, 0, job);
    tiff.Close();
  }
  // The temporary file is removed whether or not a preview was read, and the error code form keeps
  // a failed removal from throwing.
  std::error_code ignored;
  std::filesystem::remove(where.getFullPathAsUtf8(), ignored);
  return preview;
}

// Whether a bounding box (lower-left x, y, upper-right x, y in points) can
// frame a picture: finite, of positive width and height, and no wider or
// higher than the job's square. A reversed, empty or NaN box would give a
// frame of negative, zero or undefined size.
bool EpsBoxUsable(const std::array<double, 4>& box) {
  for (const double v : box) {
    if (!std::isfinite(v)) return false;
  }
  const double width = box[2] - box[0];
  const double height = box[3] - box[1];
  // The square reaches kJobLimit units to both sides of its centre; dividing by the units per inch
  // and multiplying by 72 turns its full side into points.
  const double limit = 2.0 * QorDB::kJobLimit / QorDB::getppi() * 72.0;
  return width > 0.0 && height > 0.0 && width <= limit && height <= limit;
}

// Reads the comments of the file for separation position `position` (0 the
// composite). With `record`, its separations, fonts, page count and page
// boxes are filled, and with `fonts` its font lists. Negative when the
// comments cannot be read.
int EpsReadHeader(jobstr* job, QorSys::fil* file, int position, epstyp* record, bool wantPreview,
                  bool fonts, EpsHeader& out) {
  // Without font lists the reader treats font comments as ordinary lines, so a caller that does
  // not want them leaves the record's lists untouched.
  const bool withFonts = record && fonts;
  epsreatyp reader(file, job, record ? record->separations.data() : nullptr,
                   withFonts ? &record->documentFonts : nullptr,
                   withFonts ? &record->neededFonts : nullptr,
                   withFonts ? &record->suppliedFonts : nullptr);
  const int result = reader.Parse(true);
  // Tickets, page count, link type and kind flags are handed out before the failure test, because
  // both callers pass some of them on even when the header cannot be used.
  out.documents = reader.TakeXml();
  out.pages = reader.GetPageCount();
  out.linkFileType = reader.GetLinkFileType();
  if (reader.GetCreatorKind() == 1) out.kindFlags |= epstyp::kScitexBrisque;
  if (reader.GetCreatorKind() == 2) out.kindFlags |= epstyp::kDrevRip;
  if (reader.IsDCS()) out.kindFlags |= epstyp::kDcs;
  if (result < 0 || reader.Failed()) return -1;
  const std::array<double, 4>& box = reader.GetBoundingBox();
  // Only a file whose comments were read but whose box cannot frame a picture brings up the
  // message; other failures are silent.
  if (!EpsBoxUsable(box)) {
    ShowPictureFileMessage("PLACE PICTURE/ERROR READING FILE", file, 3);
    return -1;
  }
  out.columns = reader.GetImageColumns();
  out.rows = reader.GetImageRows();
  const double x0 = box[0];
  const double y0 = box[1];
  if (record) {
    record->separationCount = reader.GetSeparationCount();
    for (int slot = 0; slot < kPageBoxKindCount; ++slot) {
      if (!reader.HasPageBox(slot)) continue;
      const std::array<double, 4>& b = reader.GetPageBox(slot);  // ury, llx, lly, urx
      // Page boxes are moved so that the lower-left corner of the bounding box becomes 0, 0. With
      // a bounding box of 10 20 110 220, a trim box stored as 210, 15, 25, 105 becomes 190, 5, 5,
      // 95.
      record->SetPageBox(slot, PictureRect{b[0] - y0, b[1] - x0, b[2] - y0, b[3] - x0});
    }
  }
  const double width = box[2] - x0;
  const double height = box[3] - y0;
  out.originX = x0;
  out.originY = y0;
  // The box is moved to 0, 0 in the same way: 10 20 110 220 gives a width of 100 and a height of
  // 200, with 10 and 20 kept as the origin.
  out.box = {0.0, 0.0, width, height};
  // The height in inches is computed in floating point: a file less than 72
  // points high still gets a preview.
  if (wantPreview && std::ceil(height) / 72.0 > 0.0) {
    // A parse result above 0 leads to the TIFF section of the DOS header, a result of 0 to the
    // PICT resource.
    if (result != 0) {
      out.preview = EpsDosTiffPreview(job, file);
      out.previewFromDosHeader = out.preview != nullptr;
    } else {
      // The preview the file's comments hold; a separation position has
      // none of its own.
      QorSys::ReadPreviewFromPictResource(file, &out.preview, std::ceil(height) / 72.0,
                                          gPictureDisplayResolution.GetValue(), position);
    }
  }
  return result;
}

// Algorithm of a (re)read: false when the file cannot be read as EPS.
bool EpsReadRecord(jobstr* job, epstyp& record) {
  // The old previews go first, so a file that can no longer be read does not keep showing its
  // former picture.
  for (QorSys::drapix*& pix : record.separationPreviews) {
    QorSys::drapixdea(pix);
    pix = nullptr;
  }
  record.SetPreview(nullptr);
  record.previewFromDosHeader = false;
  QorSys::fil file;
  // When the file is missing or is not EPS, the record has lost its previews but keeps its earlier
  // box, fonts and page count.
  if (QorSys::filope(&file, nullptr, record.fileRef) != 0) return false;
  if (!TivaneCore::FileInfo::fileIsEps(record.fileRef)) return false;
  record.kindFlags = 0;
  record.separatedPreviewState = 0;
  record.jobTickets.reset();
  // These settings were worked out from the old tickets, so they must go with them;
  // epsGetNestedParameters builds them anew.
  record.nestedParameters.reset();
  // The reader appends to the font lists, so a second reading without clearing would enter each
  // font twice.
  record.documentFonts.clear();
  record.neededFonts.clear();
  record.suppliedFonts.clear();
  // EpsReadHeader sets only the boxes the file has, so boxes from the earlier reading have to be
  // removed here.
  for (int slot = 0; slot < kPageBoxKindCount; ++slot) record.SetPageBox(slot, std::nullopt);

  // One pass gives what the font pass and the header pass read: the reader
  // collects the fonts, the page count and the link-file type while it reads
  // the header, so the file is read once and each font entered once.
  EpsHeader header;
  const int result = EpsReadHeader(job, &file, 0, &record, gEpsPreviewSwitch, true, header);
  // A page count below 1 ("%Pages: 0", a deferred count without a trailer
  // value, a negative one) keeps the first page.
  const int pageCount = static_cast<int>(std::clamp(header.pages, 0.0, 1e9));
  // Keeps the wanted page, counted from 0, inside the file: with 3 pages a wanted 5 becomes 2, 1
  // stays 1 and -1 becomes 0.
  record.pageWanted = pageCount < 1                   ? 0
                      : record.pageWanted < pageCount ? std::max(record.pageWanted, 0)
                                                      : pageCount - 1;
  record.linkFileType = header.linkFileType;
  record.pageCount = pageCount;
  record.kindFlags = header.kindFlags;
  record.jobTickets = std::move(header.documents);
  if (result >= 0) {
    record.boundingBox = header.box;
    record.originX = header.originX;
    record.originY = header.originY;
    record.SetPreview(header.preview);
    record.previewFromDosHeader = header.previewFromDosHeader;
  } else {
    QorSys::drapixdea(header.preview);
  }
  record.RebuildPreview();
  return result >= 0;
}

}  // namespace

// The value -1 marks a free slot of the separation list.
epstyp::epstyp() { separations.fill(-1); }
epstyp::~epstyp() = default;

// Negative numbers are turned away first, since -1 would otherwise match the free slots.
bool epstyp::find(int separation) const {
  return separation >= 0 &&
         std::find(separations.begin(), separations.end(), separation) != separations.end();
}

int epsFind(const jobstr* job, const QorSys::filref& ref) {
  const PictureList* list = job ? EpsList(job) : nullptr;
  return list ? FindPictureRecordByRef(*list, ref) : -1;
}

// Enters the file reference without opening the file, so a new record has no box or preview yet.
// AddPictureRecord counts over the number range of the kind, and taking off the base gives the
// index in the EPS list.
int epsRead(jobstr* job, const QorSys::filref& ref) {
  const int found = epsFind(job, ref);
  if (found >= 0) return found;
  auto record = std::make_unique<epstyp>();
  record->fileRef = ref;
  const int number = AddPictureRecord(job, PictureKind::kEps, std::move(record));
  return number < 0 ? -1 : number - PictureBaseOf(PictureKind::kEps);
}

// Returns the index of the file's record, adding and reading it if it is new. A known record is
// read again only if epsInvalidate has marked it.
int epsget(jobstr* job, QorSys::fil* file) {
  PictureList* list = EpsList(job);
  if (!list || !file) return -1;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, file);
  const int found = epsFind(job, ref);
  if (found >= 0) {
    epstyp* record = EpsAt(job, found);
    if (record && record->invalid) {
      // The answer is ignored on purpose of the index: pictures refer to the record by it, so the
      // record stays in the list even if the file cannot be read now.
      EpsReadRecord(job, *record);
      record->invalid = false;
    }
    return found;
  }
  auto record = std::make_unique<epstyp>();
  record->fileRef = ref;
  // The plain pointer is taken before the record is moved into the list; the move changes the
  // owner but not the address.
  epstyp* added = record.get();
  if (AddPictureRecord(job, PictureKind::kEps, std::move(record)) < 0) return -1;
  if (!EpsReadRecord(job, *added)) {
    // The record was entered before it was read, so a failed reading has to take it out again. It
    // must still be the last one in the list at this point.
    RemoveLastPictureRecord(*list);
    return -1;
  }
  return static_cast<int>(list->records.size()) - 1;
}

bool epsRefetch(jobstr* job, int index) {
  epstyp* record = EpsAt(job, index);
  return record && EpsReadRecord(job, *record);
}

// Reads nothing itself; each file is read again when epsget next asks for it.
void epsInvalidate(jobstr* job) {
  if (PictureList* list = EpsList(job)) {
    for (auto& record : list->records) record->invalid = true;
  }
}

// Gives the box after its move to 0, 0, or four zeros for an unknown index. All four pointers must
// be valid. epsoffset returns the corner that was subtracted.
void epsboubox(const jobstr* job, int index, double* x0, double* y0, double* x1, double* y1) {
  const epstyp* record = EpsAt(job, index);
  const PictureRect box = record ? record->boundingBox : PictureRect{};
  *x0 = box[0];
  *y0 = box[1];
  *x1 = box[2];
  *y1 = box[3];
}

void epsoffset(const jobstr* job, int index, double* x, double* y) {
  const epstyp* record = EpsAt(job, index);
  *x = record ? record->originX : 0.0;
  *y = record ? record->originY : 0.0;
}

namespace {

uint32_t EpsKindFlags(const jobstr* job, int picture) {
  // Numbers above 9999 get no flags without a look at the list; negative ones are turned away by
  // EpsAt.
  if (picture > 9999) return 0;
  const epstyp* record = EpsAt(job, picture);
  return record ? record->kindFlags : 0;
}

}  // namespace

bool GetEpsPreviewSwitch() { return gEpsPreviewSwitch; }
// Takes effect the next time a record is read and leaves previews already loaded alone.
// epsreaheapre does not look at it, since its preview argument decides.
void SetEpsPreviewSwitch(bool on) { gEpsPreviewSwitch = on; }

int epssci(const jobstr* job, int picture) {
  return (EpsKindFlags(job, picture) & epstyp::kScitexBrisque) != 0 ? 1 : 0;
}
bool epsIsVordo(const jobstr* job, int picture) {
  return (EpsKindFlags(job, picture) & epstyp::kDrevRip) != 0;
}
bool epsIsDcs(const jobstr* job, int picture) {
  return (EpsKindFlags(job, picture) & epstyp::kDcs) != 0;
}

void epsfPSReset(jobstr* job) {
  PictureList* list = job ? EpsList(job) : nullptr;
  if (!list) return;
  for (auto& record : list->records) {
    if (auto* eps = dynamic_cast<epstyp*>(record.get())) {
      eps->outputCounter = 0;
      eps->outputMarker = -3;
    }
  }
}

// Recognises the DOS EPS header by its four signature bytes. The test starts at position 0 and
// leaves the file behind the signature, so callers must set their own position afterwards.
int epsdosfil(QorSys::fil* file) {
  uint8_t magic[4] = {};
  if (QorSys::filgeteof(file) < 4 || QorSys::filpos(file, 0) != 0 ||
      QorSys::filrea(file, magic, 4) != 0) {
    return 0;
  }
  return magic[0] == 0xC5 && magic[1] == 0xD0 && magic[2] == 0xD3 && magic[3] == 0xC6 ? 1 : 0;
}

// Reads four bytes with the low byte first, so 30, 0, 0, 0 gives 30. A failed read gives 0, which
// EpsDosTiffPreview takes for a missing section.
uint32_t epsgetibmlong(QorSys::fil* file) {
  uint8_t b[4] = {};
  if (QorSys::filrea(file, b, 4) != 0) return 0;
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Reads a header without entering a record. On failure the box, origin, sizes and separations of
// the caller are not written, but the kind flags and job tickets are still passed on.
int epsreaheapre(jobstr* job, QorSys::fil* file, QorSys::drapix** preview, double* x0, double* y0,
                 double* x1, double* y1, uint32_t* kindFlags, int* separations, double* originX,
                 double* originY, std::unique_ptr<XmlIn>* documents, int* rows, int* columns) {
  if (preview) *preview = nullptr;
  if (!file) return -1;
  // The temporary record gives the reader a place for the separations; they are copied out only on
  // success.
  epstyp scratch;
  EpsHeader header;
  const int result = EpsReadHeader(job, file, 0, &scratch, preview != nullptr, false, header);
  // The flags are added to what is there, so the caller must have set the variable beforehand.
  if (kindFlags) *kindFlags |= header.kindFlags;
  if (documents) *documents = std::move(header.documents);
  if (result < 0) return result;
  if (separations) std::copy(scratch.separations.begin(), scratch.separations.end(), separations);
  *x0 = header.box[0];
  *y0 = header.box[1];
  *x1 = header.box[2];
  *y1 = header.box[3];
  if (originX) *originX = header.originX;
  if (originY) *originY = header.originY;
  if (rows && columns) {
    *rows = header.rows;
    *columns = header.columns;
  }
  // The caller owns the preview from here on.
  if (preview) {
    *preview = header.preview;
  } else {
    QorSys::drapixdea(header.preview);
  }
  return result;
}

namespace {

// A missing element or attribute, text without a leading number, and infinite or NaN values all
// give 0, so callers need no test of their own.
double EpsTicketNumber(const Xml::Element* element, std::string_view name) {
  const std::string* value = element ? element->FindAttribute(name) : nullptr;
  if (!value) return 0.0;
  const double number = std::strtod(value->c_str(), nullptr);
  return std::isfinite(number) ? number : 0.0;
}

// A length of the job ticket (points) in units, truncated.
int32_t EpsTicketUnits(const Xml::Element* element, std::string_view name) {
  const double units = EpsTicketNumber(element, name) * QorDB::getppi() / 72.0;
  // The lower limit is -2147483647 rather than the smallest int, so the callers that negate the
  // result cannot overflow.
  return static_cast<int32_t>(std::clamp(units, -2147483647.0, 2147483647.0));
}

// Any value other than the three names, and a missing attribute, give 0.
int EpsTicketAlignment(const Xml::Element* element, std::string_view name) {
  const std::string* value = element ? element->FindAttribute(name) : nullptr;
  if (!value) return 0;
  if (*value == "Center") return 1;
  if (*value == "Right") return 2;
  if (*value == "Justify") return 3;
  return 0;
}

// The station number's text settings of the job ticket.
void EpsTicketStationNumber(jobstr* job, const Xml::Element& station, NestedParameters& nested) {
  nested.setStationNumber(true);
  if (const Xml::Element* t = station.findElement("Transformation")) {
    QorDB::mattyp matrix;
    // The ticket has x first and y pointing up, whereas the matrix has the vertical axis first and
    // pointing down. A and D therefore change places, and B and C change their signs.
    QorDB::matset(matrix, EpsTicketNumber(t, "D"), -EpsTicketNumber(t, "C"),
                  -EpsTicketNumber(t, "B"), EpsTicketNumber(t, "A"));
    nested.setTextMatrix(matrix);
    // Vertical before horizontal, with y negated: X 72 and Y 144 points become minus two inches
    // and one inch in units.
    nested.setPosition(-EpsTicketUnits(t, "Y"), EpsTicketUnits(t, "X"));
  }
  if (const Xml::Element* font = station.findElement("Font")) {
    nested.setTextParameter(
        3, TivaneCore::FontNameToNumber(font->getAttributeValue("Face"), 1, job->fontCache));
    nested.setTextParameter(1, EpsTicketUnits(font, "Size"));
    // Spacing is kept as 16.16 fixed point, so 0.5 becomes 32768.
    const double spacing = EpsTicketNumber(font, "Spacing") * 65536.0;
    nested.setTextParameter(7,
                            static_cast<int32_t>(std::clamp(spacing, -2147483647.0, 2147483647.0)));
    nested.setTextParameter(6, EpsTicketAlignment(font, "AlignH"));
    nested.setTextParameter(8, EpsTicketAlignment(font, "AlignV"));
  }
  if (const Xml::Element* colour = station.findElement("Color")) {
    const std::string name = colour->getAttributeValue("Name");
    if (name == "White" || name == "Black" || name == "Transparent") {
      // The three fixed names become 0, 1 and 2 directly; for any other name a paint is made from
      // the separations listed in the ticket.
      nested.setTextParameter(0, name == "White" ? 0 : name == "Black" ? 1 : 2);
    } else {
      uint8_t values[64];
      // Separations the ticket does not mention keep the value 255.
      std::fill(std::begin(values), std::end(values), 255);
      for (size_t i = 0; i < colour->GetChildCount(); ++i) {
        const Xml::Element* separation = colour->GetChild(i);
        if (!separation || separation->GetName() != "Separation") continue;
        const int slot = sepfind(job, separation->getAttributeValue("Name").c_str());
        // Inks the job does not know, or whose slot lies outside the array, are left out.
        if (slot < 0 || slot >= 64) continue;
        const double percent = EpsTicketNumber(separation, "Percent");
        values[slot] = static_cast<uint8_t>(std::clamp(static_cast<int>(percent), 0, 255));
      }
      nested.setTextParameter(0, painewflat(job, 0, values, 25600, Normal, 10000, 0xFFFE, false));
    }
  }
}

}  // namespace

// Builds the settings on the first call and returns the kept ones afterwards. The record holds the
// object, so the pointer must not be used once the record has been read again.
const NestedParameters* epsGetNestedParameters(jobstr* job, int index) {
  epstyp* record = EpsAt(job, index);
  if (!record) return nullptr;
  if (record->nestedParameters || !record->jobTickets) return record->nestedParameters.get();
  const Xml::Document* document = record->jobTickets->FindDocument("kvs.job.info");
  const Xml::Element* root = document ? document->GetRoot() : nullptr;
  // Nothing is stored here, so a ticket without this document is looked up again on each call.
  if (!root) return nullptr;
  auto nested = std::make_shared<NestedParameters>();
  if (const Xml::Element* station = root->getElement("StationNumber")) {
    EpsTicketStationNumber(job, *station, *nested);
  }
  if (const Xml::Element* trim = root->getElement("Trim")) {
    nested->setTrim(EpsTicketUnits(trim, "Top"), EpsTicketUnits(trim, "Left"),
                    EpsTicketUnits(trim, "Right"), EpsTicketUnits(trim, "Bottom"));
  }
  if (const Xml::Element* bleed = root->getElement("Bleed")) {
    nested->setBleed(EpsTicketUnits(bleed, "Distance"));
  }
  if (const Xml::Element* flaps = root->getElement("Flaps")) {
    for (size_t i = 0; i < flaps->GetChildCount(); ++i) {
      const Xml::Element* flap = flaps->GetChild(i);
      if (!flap) continue;
      QorSys::tn_rectangle<int32_t> rect;
      // Ticket heights point up and job coordinates down, hence the negated top and bottom; left
      // and right keep their signs.
      rect.top = -EpsTicketUnits(flap, "Top");
      rect.left = EpsTicketUnits(flap, "Left");
      rect.bottom = -EpsTicketUnits(flap, "Bottom");
      rect.right = EpsTicketUnits(flap, "Right");
      // Every type other than "Trim" counts as a bleed flap.
      nested->addFlap(rect, flap->getAttributeValue("Type") == "Trim"
                                ? NestedParameters::kTrimFlap
                                : NestedParameters::kBleedFlap);
    }
  }
  // Stored before the default size is asked for, so a call that came back here in the meantime
  // would find this object instead of building another. Width and height are then filled in on the
  // same object.
  record->nestedParameters = nested;
  int height = 0;
  int width = 0;
  picsizdefault(job, index, 4, 1.0, &height, &width);
  nested->setWidth(width);
  nested->setHeight(height);
  return nested.get();
}

// Sets up the drawing of the preview scaled to the bounding box. Returns 1 when pixdraini answers
// 0, and 0 for every failure, including a missing record or environment.
int epsripmem(jobstr* job, int index, const PictureRipArguments& rip) {
  const epstyp* record = EpsAt(job, index);
  if (!record || !rip.environment) return 0;
  const double ppi = QorDB::getppi();
  const PictureRect& box = record->boundingBox;
  // Points are widened to whole numbers and turned into units: a box 143.2 points high counts as
  // 144, which is two inches.
  const double high = ppi * (std::ceil(box[3]) - std::floor(box[1])) / 72.0;
  const double wide = ppi * (std::ceil(box[2]) - std::floor(box[0])) / 72.0;
  QorSys::drapix* preview = record->preview;
  double v = high;
  double h = wide;
  if (preview && preview->GetHeight() > 0 && preview->GetWidth() > 0) {
    // Units per preview pixel: a picture two inches high with 100 preview rows gives a fiftieth of
    // an inch for each row.
    v = high / preview->GetHeight();
    h = wide / preview->GetWidth();
  } else {
    // Without a usable preview a grey image is drawn, with v and h left at the full picture size
    // for each of its pixels.
    preview = picpixgrey();
  }
  // The stretch covered by one output row: 0 to 1000 over 250 rows gives 4. A row count of 0 gives
  // 1 instead of a division by zero.
  const double rowsPerUnit =
      rip.rows != 0 ? static_cast<double>(rip.vhi - rip.vlo) / rip.rows : 1.0;
  const double columnsPerUnit =
      rip.columns != 0 ? static_cast<double>(rip.hhi - rip.hlo) / rip.columns : 1.0;
  const int answer =
      pixdraini(rip.environment, job, 4, preview, rip.v, rip.h, rip.a * v, rip.c * h, rip.d * v,
                rip.b * h, rowsPerUnit, columnsPerUnit, rip.vlo, rip.hlo, 100);
  rip.environment->mode = rip.separation + 1;
  return answer == 0 ? 1 : 0;
}
