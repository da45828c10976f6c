/*
 * Reads an engraving job ticket, a binary file of sections reached through stored positions, and
 * updates it for one separation. readEngravingTicket fills the record with positions, and
 * loadEngravingTicketBuffers must then load the text and log before updateEngravingTicket may run,
 * which also closes the file. The update overwrites the fixed sections in place and writes text,
 * runs and log anew from the text's position on. Test-cut areas are paths in the artwork with
 * types 1 to 3. Reading compares them with the ticket and leaves the outcome in gTicketImageBased,
 * which the update uses.
 */
#include <kernel/output/engraving_ticket.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/shapes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/list_stack.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/datetime.h>
#include <syslib/debug.h>
#include <syslib/localization.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace TivaneLib {

namespace {

constexpr uint32_t kTicketMagic = 0x666F726D;  // "form"
// The fixed header ends after the position of the test-cut section.
constexpr int64_t kTicketHeaderSize = 108;
// The size includes the closing NUL, so a name can hold 255 bytes.
constexpr int64_t kTicketNameField = 256;
constexpr int64_t kTicketHistogramBytes = 256 * 4;
constexpr int64_t kTicketStatusWord = 632;
constexpr int64_t kTicketStatusSecond = 1464;
// This and the next two offsets count from the test-cut section. The first further rectangle lies
// at 60 and the second at 60 + 268 = 328.
constexpr int64_t kTicketFurtherCount = 52;
constexpr int64_t kTicketFurtherFirst = 60;
constexpr int64_t kTicketFurtherStep = 268;
constexpr int64_t kTicketFlagsWord = 3952;
// These first bytes of the text section are no lines and are copied back unchanged.
constexpr int64_t kTicketTextHead = 32;
constexpr int64_t kTicketLogCounter = 32;
// Areas 2 and 3; area 1 has its own section and its own unnumbered text keys.
constexpr int kTicketMaxFurther = 2;
constexpr int32_t kTicketImageBased = 8;

// The image flag of the export in progress.
bool gTicketImageBased = false;

constexpr uint32_t kTicketObjectMask = 0x8820000;

void TicketFormatError() { QorGen::message(3, 1, "Error in format"); }

void TicketMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(QorSys::Localization::GetString(key, TivaneCore::kLocalizationTable, ""),
                          severity, 1);
}

// Null when the object has no matching box creator, which callers take as "not a test-cut area".
crebox* TestcutCreator(const QorDB::Object* object) {
  return dynamic_cast<crebox*>(
      QorDB::getMatchingObjectCreator(object, kCreatorBox, kCreatorMaskSubModule));
}

// A big-endian 32-bit value at `position`; false when it cannot be read.
bool TicketReadAt(QorSys::fil* file, int64_t position, int32_t& value) {
  // The value stays as it was when the position cannot be reached, so use it only after a true
  // result.
  if (QorSys::filpos(file, static_cast<long>(position)) != 0) return false;
  value = QorSys::FilRead32(file);
  return file->GetErrorCode() == 0;
}

// Reports no error; the update asks for the file's error code after flushing. It also moves the
// file position, so sequential writing must seek back afterwards.
void TicketWriteAt(QorSys::fil* file, int64_t position, int32_t value) {
  QorSys::filpos(file, static_cast<long>(position));
  QorSys::FilWrite32(file, value);
}

void TicketPadEven(QorSys::fil* file) {
  // A position of 1001 gets one zero byte and becomes 1002; an even one stays.
  if (QorSys::filpos(file) % 2 != 0) QorSys::FilWrite8(file, 0);
}

// Whether every section the ticket names lies inside a file of `size` bytes,
// after the header, and whether the sections written in place end before
// the text: the update rewrites the file from the text on.
bool TicketLayoutFits(const ticoutpartyp& r, int64_t size) {
  // Positions in the ticket are signed 32-bit values, so a larger file could not be addressed by
  // them.
  if (size < kTicketHeaderSize || size > INT32_MAX) return false;
  const bool withParameters = r.revision >= 4 && r.parametersPresent != 0;
  struct Extent {
    int64_t position;
    int64_t length;
  };
  // Each length covers the last byte that the code reads or writes in that section. The directory
  // needs 64 bytes from revision 4 on, whose fields sit at 56 and 60, and 32 before, where the
  // last field sits at 28. Extend a length here when a new offset is used.
  const Extent fixed[] = {
      {r.directory, withParameters || r.revision >= 4 ? 64 : 32},
      {r.axialSection, 12},
      {r.circumferenceAt, 4},
      {r.nameSection, 32 + kTicketNameField},
      {r.histogramSection, 32 + kTicketHistogramBytes},
      {r.statusSection, kTicketStatusSecond + 4},
      {r.testcutSection, kTicketFlagsWord + 4},
      {r.firstTestcut, 48},
      {withParameters ? r.parameters : kTicketHeaderSize, withParameters ? 52 : 0},
  };
  const int64_t text = r.textSection;
  if (text < kTicketHeaderSize || r.textLength < kTicketTextHead || text + r.textLength > size)
    return false;
  // The log must at least hold its counter, 32 + 4 = 36 bytes. Unlike the fixed sections it may
  // lie behind the text, since the update writes it back from memory.
  if (r.logBlock < kTicketHeaderSize || r.logLength < kTicketLogCounter + 4 ||
      int64_t{r.logBlock} + r.logLength > size) {
    return false;
  }
  for (const Extent& e : fixed) {
    // A section may touch the text but not reach into it: 12 bytes at 500 need the text at 512 or
    // later.
    if (e.position < kTicketHeaderSize || e.position + e.length > text) return false;
  }
  return true;
}

// Reads a position or length: a negative value is never a valid one.
bool TicketReadField(QorSys::fil* file, int64_t position, int32_t& value) {
  return TicketReadAt(file, position, value) && value >= 0;
}

// The box has a meaning only while present is true.
struct TicketArea {
  bool present = false;
  QorSys::tn_rectangle<int> box{};
};

// muldiv takes int, while the difference of two int coordinates can need 64 bits; values outside
// the range stick to its ends.
int TicketClamp(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string TicketMillimetres(int64_t units) {
  // 2540 hundredths of a millimetre make an inch, so a length of getppi() units becomes 2540 and
  // is printed as 25.40.
  const int hundredths = QorSys::muldiv(TicketClamp(units), 2540, QorDB::getppi());
  char text[64];
  std::snprintf(text, sizeof text, "%1.2f", hundredths / 100.0);
  return text;
}

// Turns an ink percentage into a falling scale: 0 percent gives 254 and 100 percent gives 254 -
// 253 = 1.
int TicketSimulation(int percent) { return 254 - QorSys::muldiv(percent, 253, 100); }

// The numbered keys of further rectangles, in the order they are written.
constexpr const char* kTicketNumberedKeys[] = {
    "TestCutRectangleAxialStartCoordinate_",
    "TestCutRectangleCircumferentialStartCoordinate_",
    "TestCutRectangleAxialSize_",
    "TestCutRectangleCircumferentialSize_",
};

// The value of numbered key `key` for area `box`.
std::string TicketNumberedValue(int key, const QorSys::tn_rectangle<int>& box, int left, int top) {
  // The case numbers are the indexes of kTicketNumberedKeys, so both must be changed together.
  // Starts are measured from the job's border, while sizes are plain distances without an origin.
  switch (key) {
    case 0:
      return TicketMillimetres(int64_t{box.left} - left);
    case 1:
      return TicketMillimetres(int64_t{box.top} - top);
    case 2:
      return TicketMillimetres(std::abs(int64_t{box.right} - box.left));
    default:
      return TicketMillimetres(std::abs(int64_t{box.bottom} - box.top));
  }
}

// The text section rewritten for separation `slot`: the head, then each
// line replaced, dropped or copied.
std::string TicketRewriteText(const jobstr* job, const ticoutpartyp& r, int slot,
                              const TicketArea areas[3], int present) {
  // The head goes back as it was; the lines after it end at a NUL.
  const char* text = r.text.data();
  // Needs at least the 32 bytes of the head in r.text; the layout check and the size check in
  // updateEngravingTicket see to that.
  std::string out(text, kTicketTextHead);
  const size_t end =
      kTicketTextHead + strnlen(text + kTicketTextHead, r.text.size() - kTicketTextHead);

  const int left = borlef(job);
  const int top = bortop(job);
  const char* name = sepnampoi(job, slot);
  int c = 0, m = 0, y = 0, k = 0;
  sepcmyk(job, slot, c, m, y, k);
  const bool opaque = separationIsOpaque(job, slot);
  const QorSys::tn_rectangle<int>& first = areas[0].box;

  bool countReplaced = false;
  // Remembers which numbered keys the text already has, by further area and key, so that only the
  // missing ones are appended at the end.
  bool numberedSeen[kTicketMaxFurther][4] = {};
  size_t position = kTicketTextHead;
  while (position < end) {
    // Only CR followed by LF ends a line. A lone CR or LF stays part of it, and the last line may
    // have no end at all.
    size_t lineEnd = position;
    while (lineEnd < end &&
           !(text[lineEnd] == '\r' && lineEnd + 1 < end && text[lineEnd + 1] == '\n')) {
      ++lineEnd;
    }
    const size_t next = lineEnd < end ? lineEnd + 2 : end;
    // The copy includes its line end, so a line that is not replaced goes back byte for byte.
    const std::string line(text + position, next - position);
    const char* l = line.c_str();
    auto starts = [l](const char* key) { return QorSys::strcompre(l, key) == 0; };
    char buffer[512];
    std::string replacement;
    bool replaced = true;
    if (starts("PantoneColor")) {
      replacement = std::string("PantoneColor=") + (name ? name : "") + "\r\n";
    } else if (starts("YForPantoneColorSim")) {
      std::snprintf(buffer, sizeof buffer, "YForPantoneColorSim=%d\r\n", TicketSimulation(y));
      replacement = buffer;
    } else if (starts("MForPantoneColorSim")) {
      std::snprintf(buffer, sizeof buffer, "MForPantoneColorSim=%d\r\n", TicketSimulation(m));
      replacement = buffer;
    } else if (starts("CForPantoneColorSim")) {
      std::snprintf(buffer, sizeof buffer, "CForPantoneColorSim=%d\r\n", TicketSimulation(c));
      replacement = buffer;
    } else if (starts("KForPantoneColorSim")) {
      std::snprintf(buffer, sizeof buffer, "KForPantoneColorSim=%d\r\n", TicketSimulation(k));
      replacement = buffer;
    } else if (starts("FileNameCT")) {
      replacement = "FileNameCT=" + r.imageName + "\r\n";
    } else if (starts("Opaque")) {
      replacement = opaque ? "Opaque=1\r\n" : "Opaque=0\r\n";
    } else if (starts("TestCutRectangleAxialStartCoordinate=")) {
      // Without area 1 the replacement stays empty while replaced is true, which drops the line.
      // The equals sign in the key keeps the numbered keys, which go on with an underscore, out of
      // this branch.
      if (areas[0].present) {
        replacement = "TestCutRectangleAxialStartCoordinate=" +
                      TicketMillimetres(int64_t{first.left} - left) + "\r\n";
      }
    } else if (starts("TestCutRectangleCircumferentialStartCoordinate=")) {
      if (areas[0].present) {
        replacement = "TestCutRectangleCircumferentialStartCoordinate=" +
                      TicketMillimetres(int64_t{first.top} - top) + "\r\n";
      }
    } else if (starts("TestCutRectangleAxialEndCoordinate=")) {
      if (areas[0].present) {
        replacement =
            "TestCutRectangleAxialEndCoordinate=" + TicketMillimetres(int64_t{first.right} - left) +
            "\r\n";
      }
    } else if (starts("TestCutRectangleCircumferentialEndCoordinate=")) {
      if (areas[0].present) {
        replacement = "TestCutRectangleCircumferentialEndCoordinate=" +
                      TicketMillimetres(int64_t{first.bottom} - top) + "\r\n";
      }
    } else if (present != 0 && starts("NumberOfTestCutRectangles")) {
      // The count leaves out one area for the first rectangle, so three areas are written as 2.
      // With no area at all the old line is kept.
      std::snprintf(buffer, sizeof buffer, "NumberOfTestCutRectangles=%d\r\n", present - 1);
      replacement = buffer;
      countReplaced = true;
    } else if (gTicketImageBased && starts("TestCutRectangleCoordinatesBasedOnImage")) {
      replacement = "TestCutRectangleCoordinatesBasedOnImage=yes\r\n";
    } else {
      replaced = false;
      for (int key = 0; key < 4 && !replaced; ++key) {
        for (int i = 1; i <= kTicketMaxFurther && !replaced; ++i) {
          const std::string numbered = kTicketNumberedKeys[key] + std::to_string(i);
          if (!starts(numbered.c_str())) continue;
          // Marked before the area is looked at, because a line that is kept unchanged must not be
          // appended a second time either.
          numberedSeen[i - 1][key] = true;
          if (i <= present - 1 && areas[i].present) {
            replacement =
                numbered + "=" + TicketNumberedValue(key, areas[i].box, left, top) + "\r\n";
            replaced = true;
          }
        }
      }
    }
    // An empty replacement adds nothing, which is how a line is removed.
    out += replaced ? replacement : line;
    position = next;
  }

  if (r.revision >= 4) {
    // A last line without its line end would run into the first appended one.
    const size_t before = out.size();
    // The size test comes first so that the last bytes of the head are not mistaken for an open
    // line.
    const bool lastLineOpen = before > kTicketTextHead && out.compare(before - 2, 2, "\r\n") != 0;
    if (present != 0 && !countReplaced) {
      out += "NumberOfTestCutRectangles=" + std::to_string(present - 1) + "\r\n";
    }
    for (int i = 1; i <= kTicketMaxFurther; ++i) {
      if (!areas[i].present) continue;
      for (int key = 0; key < 4; ++key) {
        if (numberedSeen[i - 1][key]) continue;
        out += kTicketNumberedKeys[key] + std::to_string(i) + " = " +
               TicketNumberedValue(key, areas[i].box, left, top) + "\r\n";
      }
    }
    // The missing line end goes in at the old end of the text, and only if something was appended;
    // otherwise the text keeps its open last line.
    if (lastLineOpen && out.size() > before) out.insert(before, "\r\n");
  }
  return out;
}

// The log record of one update.
void TicketLogRecord(QorSys::fil* file) {
  // With filsavall at zero the record carries a default date instead of the current time.
  const QorSys::DateTime when = filsavall != 0 ? QorSys::DateTime::Now() : QorSys::DateTime();
  for (int value :
       {when.GetYear(), when.GetMonth(), when.GetDay(), when.GetHour(), when.GetMinute()}) {
    QorSys::FilWrite32(file, value);
  }
  // Zeroed first because all 48 bytes are written, whatever the length of the text. A whole record
  // takes 5 * 4 + 48 + 4 + 8 = 80 bytes.
  char program[48] = {};
  std::snprintf(program, sizeof program, "%s%s%s%s", "Tivane ", "18.0", " rev ", "0");
  QorSys::filwri(file, program, sizeof program);
  QorSys::FilWrite32(file, 3);
  const char zeros[8] = {};
  QorSys::filwri(file, zeros, sizeof zeros);
}

}  // namespace

namespace GravureJobticket {

Interface::~Interface() = default;
void Interface::Unused() {}

// Builds a closed rectangle with a box creator that carries the area's type, and puts it on top of
// the current list or, without one, of the job's main list. Points are given as vertical, then
// horizontal. Returns 1 if the creator cannot be allocated and 0 otherwise.
int MakeTestcutArea(jobstr* job, int type, int left, int right, int top, int bottom) {
  QorDB::Path* path = QorDB::patbeg(top, left);
  QorDB::patlin(path, bottom, left);
  QorDB::patlin(path, bottom, right);
  QorDB::patlin(path, top, right);
  QorDB::patendclo(path);
  // The nothrow form returns null instead of throwing, so the unfinished path can be deleted
  // before leaving.
  crebox* creator = new (std::nothrow) crebox(job);
  if (!creator) {
    delete path;
    return 1;
  }
  creator->SetSize(bottom - top, right - left);
  creator->SetType(type);
  path->setObjectCreator(creator);
  // The creator sits at the centre of the area, and the sums are 64 bits wide so that large
  // coordinates do not overflow. Top 0, bottom 200, left 100 and right 300 give 100 and 200, with
  // an identity matrix.
  path->setCreatorTransformation(static_cast<int>((int64_t{top} + bottom) / 2),
                                 static_cast<int>((int64_t{left} + right) / 2), 1, 0, 0, 1);
  path->setPaint(2, false);
  if (QorDB::List* list = QorDB::liscur()) {
    QorDB::addontop(list, path);
  } else {
    QorDB::addontop(jobGetSpahan(job), path);
  }
  QorDB::flacle(path, 0x10000);
  winupd(job);
  return 0;
}

// Consecutive corners of an upright rectangle share a vertical or a horizontal coordinate. Ends at
// (200, 100) and (200, 300) pass, while (200, 120) and (180, 300) share neither and mark the area
// as skewed. A missing path or one with fewer than two segments is not called bad.
bool BadTestcutArea(const QorDB::Path* path) {
  if (!path || path->getSegmentCount() < 2) return false;
  const QorDB::PathPoint& a = path->getSegments()[0].end();
  const QorDB::PathPoint& b = path->getSegments()[1].end();
  return a.v != b.v && a.h != b.h;
}

// Fills areas[type - 1] with the first path found for each type and null for the rest. It is no
// mere query: a further path of a type already found is set to type -1 in the artwork, so later
// scans pass over it.
void FindTickets(jobstr* job, QorDB::Path* areas[3]) {
  areas[0] = areas[1] = areas[2] = nullptr;
  QorDB::ListScan scan(jobGetSpahan(job), 8, kTicketObjectMask, 0, kTicketObjectMask, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    crebox* creator = TestcutCreator(object);
    auto* path = dynamic_cast<QorDB::Path*>(object);
    if (!creator || !path) continue;
    const int type = creator->GetType();
    if (type < 1 || type > 3) continue;
    if (!areas[type - 1]) {
      areas[type - 1] = path;
    } else {
      creator->SetType(-1);
    }
  }
}

// Closes gaps in the numbering so that used types start at 1 without a hole: types 1 and 3 become
// 1 and 2, types 2 and 3 become 1 and 2, and a lone 2 or 3 becomes 1. Returns 1 if anything was
// renumbered. Creator types and array slots are moved together and must stay in step.
int SortTestCutAreas(jobstr* job, QorDB::Path* areas[3]) {
  FindTickets(job, areas);
  auto retype = [](QorDB::Path* area, int type) {
    if (crebox* creator = TestcutCreator(area)) creator->SetType(type);
  };
  // Types 1 and 2 are in place, so a type 3 already has its right number.
  if (areas[0] && areas[1]) return 0;
  if (areas[0]) {
    if (!areas[2]) return 0;
    retype(areas[2], 2);
    areas[1] = areas[2];
    areas[2] = nullptr;
    return 1;
  }
  if (areas[1]) {
    retype(areas[1], 1);
    areas[0] = areas[1];
    areas[1] = nullptr;
    if (areas[2]) {
      // Area 2 has just moved down to 1, which leaves its number free for area 3.
      retype(areas[2], 2);
      areas[1] = areas[2];
    }
    areas[2] = nullptr;
    return 1;
  }
  if (areas[2]) {
    retype(areas[2], 1);
    areas[0] = areas[2];
    areas[2] = nullptr;
    return 1;
  }
  return 0;
}

}  // namespace GravureJobticket

// Tells the outcome of the last readEngravingTicket that got as far as comparing the areas; the
// value is shared by all jobs.
bool TestcutCoordinatesBasedOnImage() { return gTicketImageBased; }

// Returns 0, or -1 after a message when the format does not fit. Besides filling the record it
// passes the engraving size to host, may renumber the job's test-cut areas and sets the image
// flag.
int readEngravingTicket(ticoutpartyp* record, QorSys::fil* file, jobstr* job,
                        GravureJobticket::Interface& host) {
  ticoutpartyp& r = *record;
  QorSys::FileErrorScope noThrow(file, nullptr);
  int32_t magic = 0;
  if (!TicketReadAt(file, 0, magic) || static_cast<uint32_t>(magic) != kTicketMagic) {
    TicketFormatError();
    return -1;
  }
  QorSys::filpos(file, 4);
  r.revision = static_cast<int16_t>(QorSys::FilRead16(file));
  // A revision outside 0 to 5 is only logged; whether the ticket is accepted depends on the layout
  // check below.
  if (r.revision < 0 || r.revision > 5) {
    QorSys::debug("invalid revision information (%d)", r.revision);
  }
  // These are positions from the start of the file. The chain stops at the first failure, so no
  // later read uses a directory position that was not read.
  bool ok =
      TicketReadField(file, 92, r.directory) && TicketReadField(file, 10, r.axialSection) &&
      TicketReadField(file, 14, r.circumferenceAt) && TicketReadField(file, 96, r.nameSection) &&
      TicketReadField(file, 76, r.histogramSection) && TicketReadField(file, 84, r.statusSection) &&
      TicketReadField(file, 104, r.testcutSection);
  ok = ok && TicketReadField(file, int64_t{r.directory}, r.firstTestcut) &&
       TicketReadField(file, int64_t{r.directory} + 8, r.textSection) &&
       TicketReadField(file, int64_t{r.directory} + 12, r.textLength) &&
       TicketReadField(file, int64_t{r.directory} + 24, r.logBlock) &&
       TicketReadField(file, int64_t{r.directory} + 28, r.logLength);
  // Older revisions have no parameter section, and a reused record must not keep the values of a
  // previous ticket.
  r.parameters = r.parametersPresent = 0;
  if (ok && r.revision >= 4) {
    ok = TicketReadField(file, int64_t{r.directory} + 56, r.parameters) &&
         TicketReadAt(file, int64_t{r.directory} + 60, r.parametersPresent);
  }
  // The layout is checked before anything is read relative to the sections, so the positions used
  // from here on are known to lie in the file.
  ok = ok && TicketLayoutFits(r, QorSys::filgeteof(file)) &&
       TicketReadAt(file, int64_t{r.testcutSection} + kTicketFlagsWord, r.flags) &&
       TicketReadAt(file, int64_t{r.axialSection} + 8, r.axialLength) &&
       TicketReadAt(file, r.circumferenceAt, r.circumference);
  if (!ok) {
    TicketFormatError();
    return -1;
  }
  // The two fields have different scales: 123456 gives a width of 1234.56, while 6000000 gives a
  // circumference of 600.
  host.SetEngravingWidth(static_cast<float>(r.axialLength / 100.0));
  host.SetEngravingCircumference(static_cast<float>(r.circumference / 10000.0));

  QorDB::Path* areas[3];
  if (GravureJobticket::SortTestCutAreas(job, areas) == 1) {
    TicketMessage("INVALID TESTCUT AREA SEQUENCE. AREAS RENUMBERED", 2);
  }

  const double ppi = QorDB::getppi();
  // Job units per ticket unit: k1 for the first rectangle in 1/100 mm, k2 for the further ones in
  // 1/1000 mm. A ticket value of 2540 times k1 is one inch, getppi() units.
  const double k1 = ppi / 2540;
  const double k2 = ppi / 25400;
  const int left = borlef(job);
  const int top = bortop(job);
  // A ticket coordinate as a job coordinate, truncated; beyond the int
  // range it can match no box.
  auto toJob = [](int origin, double p, double k) {
    const double v = origin + p * k;
    return v > INT32_MAX   ? int64_t{INT32_MAX} + 1
           : v < INT32_MIN ? int64_t{INT32_MIN} - 1
                           : static_cast<int64_t>(v);
  };
  auto differs = [&](const QorDB::Path* area, double x0, double y0, double x1, double y1,
                     double k) {
    // Compared without tolerance: one edge that is off by a single job unit makes the area differ.
    const QorSys::tn_rectangle<int> box = QorDB::objrec(area);
    return box.top != toJob(top, y0, k) || box.left != toJob(left, x0, k) ||
           box.bottom != toJob(top, y1, k) || box.right != toJob(left, x1, k);
  };
  // The order is left, top, right, bottom, the same in which updateEngravingTicket writes them.
  int32_t first[4] = {};
  for (int i = 0; i < 4 && ok; ++i) {
    ok = TicketReadAt(file, int64_t{r.firstTestcut} + 32 + 4 * i, first[i]);
  }
  int32_t count = 0;
  ok = ok && TicketReadAt(file, int64_t{r.testcutSection} + kTicketFurtherCount, count);
  if (!ok) {
    TicketFormatError();
    return -1;
  }
  // Decides whether the ticket's coordinates agree with the artwork. Without an area 1 there is
  // nothing to compare and the flag is off. An all-zero or different first rectangle turns it on;
  // if the first one matches, the further rectangles decide.
  if (!areas[0]) {
    gTicketImageBased = false;
  } else if (first[0] == 0 && first[1] == 0 && first[2] == 0 && first[3] == 0) {
    gTicketImageBased = true;
  } else if (differs(areas[0], first[0], first[1], first[2], first[3], k1)) {
    gTicketImageBased = true;
  } else if (count < 1) {
    gTicketImageBased = false;
  } else {
    gTicketImageBased = false;
    for (int k = 0; k < count; ++k) {
      // Only areas 2 and 3 exist: a further rectangle beyond them has no area.
      if (k >= kTicketMaxFurther || !areas[k + 1]) break;
      int32_t v[4] = {};
      for (int i = 0; i < 4; ++i) {
        TicketReadAt(
            file, int64_t{r.testcutSection} + kTicketFurtherFirst + k * kTicketFurtherStep + 4 * i,
            v[i]);
      }
      // Further rectangles hold left, top, width and height, so the far edges are sums, formed as
      // double because two int32 values could overflow.
      if (differs(areas[k + 1], v[0], v[1], static_cast<double>(v[0]) + v[2],
                  static_cast<double>(v[1]) + v[3], k2)) {
        gTicketImageBased = true;
        break;
      }
    }
  }
  return 0;
}

// Needs the positions from readEngravingTicket and checks them against the file again, returning
// kFilErrEOF if they no longer fit.
int loadEngravingTicketBuffers(ticoutpartyp* record, QorSys::fil* file) {
  ticoutpartyp& r = *record;
  QorSys::FileErrorScope noThrow(file, nullptr);
  if (!TicketLayoutFits(r, QorSys::filgeteof(file))) return QorSys::kFilErrEOF;
  // The extra byte guarantees a closing NUL for the line search, and updateEngravingTicket expects
  // exactly this size.
  r.text.assign(static_cast<size_t>(r.textLength) + 1, '\0');
  r.log.assign(static_cast<size_t>(r.logLength), 0);
  QorSys::filpos(file, r.textSection);
  int result = QorSys::filrea(file, r.text.data(), r.textLength);
  if (result == 0) {
    QorSys::filpos(file, r.logBlock);
    result = QorSys::filrea(file, r.log.data(), r.logLength);
  }
  if (result != 0) {
    // Empty buffers fail the size check in updateEngravingTicket, so a half-loaded ticket cannot
    // be written back.
    r.text.clear();
    r.log.clear();
  }
  return result;
}

// Reads four values from offset 36 of the parameter section, which ends at 36 + 16 = 52, the
// length checked in TicketLayoutFits. If it returns false part of the way, the earlier values are
// already overwritten.
bool readEngravingParameters(const ticoutpartyp& record, QorSys::fil* file, int32_t values[4]) {
  if (record.revision < 4 || record.parameters == 0 || record.parametersPresent == 0) return false;
  if (!TicketLayoutFits(record, QorSys::filgeteof(file))) return false;
  QorSys::FileErrorScope noThrow(file, nullptr);
  for (int i = 0; i < 4; ++i) {
    if (!TicketReadAt(file, int64_t{record.parameters} + 36 + 4 * i, values[i])) return false;
  }
  return true;
}

// Rewrites the ticket for separation slot and returns 0 or the first error. It closes the file and
// empties the text and log buffers even when it fails, so another update needs a file opened and
// loaded anew.
int updateEngravingTicket(jobstr* job, QorSys::fil* file, ticoutpartyp* record, int slot,
                          const uint32_t histogram[256], const EngravingRuns& runs) {
  ticoutpartyp& r = *record;
  int result = 0;
  {
    QorSys::FileErrorScope noThrow(file, nullptr);
    // The text and log buffers must be the ones of this ticket, and the file
    // must still hold every section the update writes into.
    if (!TicketLayoutFits(r, QorSys::filgeteof(file)) ||
        r.text.size() != static_cast<size_t>(r.textLength) + 1 ||
        r.log.size() != static_cast<size_t>(r.logLength)) {
      result = QorSys::kFilErrParam;
    }
    if (result == 0) {
      // 1. The update is under way.
      TicketWriteAt(file, int64_t{r.statusSection} + kTicketStatusWord, 1);
      TicketWriteAt(file, int64_t{r.statusSection} + kTicketStatusSecond, 2);
      // Flushed before any other section changes, so that an update broken off later leaves status
      // 1 in the file rather than a finished one.
      result = QorSys::filflu(file);
    }
    if (result == 0) {
      // 2. The image name; 3. the tone histogram.
      const std::string name = r.imageName.substr(0, kTicketNameField - 1);
      QorSys::filpos(file, int64_t{r.nameSection} + 32);
      // One byte more than the name, for the closing NUL; with the name cut to 255 bytes the field
      // of 256 is never exceeded.
      QorSys::filwri(file, name.c_str(), static_cast<long>(name.size() + 1));
      QorSys::filpos(file, int64_t{r.histogramSection} + 32);
      for (int i = 0; i < 256; ++i) QorSys::FilWrite32(file, static_cast<int32_t>(histogram[i]));

      // 4. The test-cut areas of the job, in 1/100 mm from the border.
      QorDB::Path* found[3];
      // The paths are looked up again because the record does not keep them from reading.
      GravureJobticket::FindTickets(job, found);
      TicketArea areas[3];
      int present = 0;
      for (int i = 0; i < 3; ++i) {
        if (!found[i]) continue;
        areas[i].present = true;
        areas[i].box = QorDB::objrec(found[i]);
        ++present;
      }
      const int ppi = QorDB::getppi();
      const int left = borlef(job);
      const int top = bortop(job);
      if (areas[0].present) {
        const QorSys::tn_rectangle<int>& b = areas[0].box;
        QorSys::filpos(file, int64_t{r.firstTestcut} + 32);
        for (int64_t v : {int64_t{b.left} - left, int64_t{b.top} - top, int64_t{b.right} - left,
                          int64_t{b.bottom} - top}) {
          // Edges relative to the border in 1/100 mm: a distance of getppi() units is written as
          // 2540.
          QorSys::FilWrite32(file, QorSys::muldiv(TicketClamp(v), 2540, ppi));
        }
      }

      // 5. The text; 6. appended lines.
      TicketWriteAt(file, int64_t{r.directory} + 8, r.textSection);
      // Built from the text in memory. Its length can change, which is why the run section and the
      // log behind it get new positions.
      const std::string text = TicketRewriteText(job, r, slot, areas, present);
      QorSys::filpos(file, r.textSection);
      QorSys::filwri(file, text.data(), static_cast<long>(text.size()));

      // 7. The run section. The text's length is that of its lines: the
      // padding byte is no part of it.
      TicketPadEven(file);
      // Taken after the padding, so the run section starts at an even position.
      const long runs0 = QorSys::filpos(file);
      TicketWriteAt(file, int64_t{r.directory} + 12, static_cast<int32_t>(text.size()));
      TicketWriteAt(file, int64_t{r.directory} + 16, static_cast<int32_t>(runs0));
      // The two directory entries moved the file position; without this seek the runs would be
      // written into the directory.
      QorSys::filpos(file, runs0);
      char version[32] = "1.00";
      QorSys::filwri(file, version, sizeof version);
      // After the 32-byte version come the count and then two 32-bit values per run, so three runs
      // make a section of 32 + 4 + 24 = 60 bytes.
      QorSys::FilWrite32(file, static_cast<int32_t>(runs.size()));
      for (const auto& run : runs) {
        QorSys::FilWrite32(file, run.first);
        QorSys::FilWrite32(file, run.second);
      }

      // 8. The log block, moved after the runs, with one more record.
      TicketPadEven(file);
      const long log0 = QorSys::filpos(file);
      // The distance between the two starts is the length of the run section.
      TicketWriteAt(file, int64_t{r.directory} + 20, static_cast<int32_t>(log0 - runs0));
      TicketWriteAt(file, int64_t{r.directory} + 24, static_cast<int32_t>(log0));
      QorSys::filpos(file, log0);
      // Written from memory, since the longer text or the runs may already have covered the old
      // block in the file.
      QorSys::filwri(file, r.log.data(), static_cast<long>(r.log.size()));
      TicketLogRecord(file);

      // 9. The update count and the log length.
      TicketPadEven(file);
      const long logEnd = QorSys::filpos(file);
      // Puts the counter together from its four bytes, highest first: 0, 0, 1, 2 give 258, and 259
      // is written back. The unsigned arithmetic lets a full counter wrap instead of overflowing.
      const int32_t updates = static_cast<int32_t>((uint32_t{r.log[kTicketLogCounter]} << 24) |
                                                   (uint32_t{r.log[kTicketLogCounter + 1]} << 16) |
                                                   (uint32_t{r.log[kTicketLogCounter + 2]} << 8) |
                                                   r.log[kTicketLogCounter + 3]);
      TicketWriteAt(file, log0 + kTicketLogCounter,
                    static_cast<int32_t>(static_cast<uint32_t>(updates) + 1));
      // The length covers the old block, the new record and any padding byte, so the next update
      // loads and keeps them all.
      TicketWriteAt(file, int64_t{r.directory} + 28, static_cast<int32_t>(logEnd - log0));

      // 10. The further rectangles in 1/1000 mm.
      if (r.revision >= 4 && present != 0) {
        // The same count as in the text: the areas without the first.
        TicketWriteAt(file, int64_t{r.testcutSection} + kTicketFurtherCount, present - 1);
        for (int i = 1; i <= kTicketMaxFurther; ++i) {
          if (!areas[i].present) continue;
          const QorSys::tn_rectangle<int>& b = areas[i].box;
          QorSys::filpos(
              file, int64_t{r.testcutSection} + kTicketFurtherFirst + (i - 1) * kTicketFurtherStep);
          // Left, top, width and height, unlike the first rectangle with its far edges;
          // readEngravingTicket adds them up again.
          const int64_t values[] = {int64_t{b.left} - left, int64_t{b.top} - top,
                                    std::abs(int64_t{b.right} - b.left),
                                    std::abs(int64_t{b.bottom} - b.top)};
          for (int64_t v : values) {
            QorSys::FilWrite32(file, QorSys::muldiv(TicketClamp(v), 25400, ppi));
          }
        }
      }
      // 11. The image flag.
      if (gTicketImageBased) {
        // The bit is only ever set here. When the flag is off, the word in the file stays as it
        // was read.
        r.flags |= kTicketImageBased;
        TicketWriteAt(file, int64_t{r.testcutSection} + kTicketFlagsWord, r.flags);
      }
      // Only when every byte reached the file does the status say so.
      result = QorSys::filflu(file);
      // The single writes above were not checked, so an error of any of them must show here before
      // the status is raised.
      if (result == 0) result = file->GetErrorCode();
      if (result == 0) {
        TicketWriteAt(file, int64_t{r.statusSection} + kTicketStatusWord, 2);
        result = QorSys::filflu(file);
        if (result == 0) result = file->GetErrorCode();
      }
    }
  }
  // Closing takes place on failure as well, but its own error counts only when nothing failed
  // before.
  const int closed = QorSys::filclo(file);
  if (result == 0) result = closed;
  r.text = {};
  r.log = {};
  return result;
}

}  // namespace TivaneLib
