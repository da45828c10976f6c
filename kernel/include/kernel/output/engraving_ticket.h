// Engraving tickets and test-cut areas.
//
// A gravure engraving system leaves one binary ticket per separation; it
// describes the cylinder (axial length, circumference), the engraving
// resolution and oversampling, the test-cut rectangles and a section of
// "key=value" text lines. The ticket export reads the ticket of each
// separation, checks it against the job and, after rendering, updates it in
// place: image name, tone histogram, rows without ink, colour simulation
// values, test-cut rectangles and a log record.
//
// Test-cut areas are rectangle paths with a box creator whose box type is
// the area number 1, 2 or 3; they mark where the engraver cuts its test
// patterns.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QorSys {
class fil;
class filref;
class FileSpec;
}  // namespace QorSys
namespace QorDB {
class Path;
}
class jobstr;

namespace TivaneLib {

namespace GravureJobticket {

// What the ticket export asks of the host. Implemented by the host, passed
// by reference to the export.
class KERNEL_API Interface {
 public:
  virtual ~Interface();
  // The ticket's axial length in millimetres.
  virtual void SetEngravingWidth(float millimetres) = 0;
  // The ticket's circumference in millimetres.
  virtual void SetEngravingCircumference(float millimetres) = 0;
  // Kept for the host's interface layout; the library never calls it.
  virtual void Unused();
  // Opens the ticket of a separation into `file`: 0 when it is open, -3 when
  // the user cancelled, any other value when there is no ticket.
  virtual int OpenTicket(QorSys::fil* file, const QorSys::filref* ticket,
                         const std::string& separationName) = 0;
  // The engraving size and the job size differ (the text says how); true
  // skips the separation.
  virtual bool StopOnSizeMismatch(const std::string& text) = 0;
  // A line for the host's report: code 'Erro' (with 1) or 'Warn' (with 0).
  virtual void Report(uint32_t code, const std::string& text, int level) = 0;
  // The image file of a separation was begun: it is written unnamed and
  // gets `file`'s name only when the export succeeds.
  virtual void TiffCreated(const QorSys::FileSpec& file) = 0;
};

// Report codes.
inline constexpr uint32_t kReportError = 0x4572726F;    // 'Erro'
inline constexpr uint32_t kReportWarning = 0x5761726E;  // 'Warn'

// Creates test-cut area `type` (1 to 3) as a rectangle path on top of the
// job's current list. 0 on success, 1 when the box creator cannot be made.
KERNEL_API int MakeTestcutArea(jobstr* job, int type, int left, int right, int top, int bottom);
// True when the path's first segment runs neither horizontally nor
// vertically: the area is no longer an upright rectangle.
KERNEL_API bool BadTestcutArea(const QorDB::Path* path);
// The job's test-cut areas by number (index = number - 1, null when
// missing). A second object of a number already found stops being an area
// (its box type becomes -1).
KERNEL_API void FindTickets(jobstr* job, QorDB::Path* areas[3]);
// Finds the areas and renumbers them from 1 without gaps; 1 when it
// renumbered, 0 otherwise.
KERNEL_API int SortTestCutAreas(jobstr* job, QorDB::Path* areas[3]);

}  // namespace GravureJobticket

// What the export keeps of one separation's ticket. Positions are byte
// positions in the ticket file.
struct KERNEL_API ticoutpartyp {
  int revision = 0;
  int32_t axialLength = 0;       // 1/100 mm
  int32_t circumference = 0;     // 1/10000 mm
  int32_t directory = 0;         // A
  int32_t axialSection = 0;      // B
  int32_t circumferenceAt = 0;   // C
  int32_t nameSection = 0;       // N
  int32_t histogramSection = 0;  // H
  int32_t statusSection = 0;     // D
  int32_t firstTestcut = 0;      // F
  int32_t textSection = 0;       // X
  int32_t textLength = 0;
  int32_t logBlock = 0;  // Y
  int32_t logLength = 0;
  int32_t parameters = 0;  // P
  int32_t parametersPresent = 0;
  int32_t testcutSection = 0;  // E
  int32_t flags = 0;
  // Engraving resolution and oversample factor of the ticket, 0 when it
  // gives none.
  int resolution = 0;
  int oversample = 0;
  // The text section (NUL-terminated) and the log block, loaded by
  // `loadEngravingTicketBuffers`, freed by the update.
  std::vector<char> text;
  std::vector<uint8_t> log;
  // The image file name written into the ticket (at most 255 bytes).
  std::string imageName;
};

// Blank-row runs of one image: first and last row of each run.
using EngravingRuns = std::vector<std::pair<int32_t, int32_t>>;

// Reads the ticket open in `file` into `record`, passes the cylinder size to
// the host, renumbers the job's test-cut areas and sets the export's image
// flag. 0 after reading; -1, with "Error in format" shown, when the magic is
// wrong or a position, length or count of the ticket lies outside the file.
KERNEL_API int readEngravingTicket(ticoutpartyp* record, QorSys::fil* file, jobstr* job,
                                   GravureJobticket::Interface& host);
// Loads the text section and the log block of a read ticket. 0, or a
// negative code when the file no longer holds them.
KERNEL_API int loadEngravingTicketBuffers(ticoutpartyp* record, QorSys::fil* file);
// The four engraving parameters (unit, resolution, an unused value,
// oversample factor) of a revision 4 ticket that has them; false otherwise.
KERNEL_API bool readEngravingParameters(const ticoutpartyp& record, QorSys::fil* file,
                                        int32_t values[4]);
// Updates the ticket of separation `slot` open for modification in `file`
// with the render results (256 tone counts, blank-row runs), then closes the
// file and frees the record's buffers. 0 when every byte was written; a
// negative code otherwise, and the ticket's status word then still says
// that an update is under way (1).
KERNEL_API int updateEngravingTicket(jobstr* job, QorSys::fil* file, ticoutpartyp* record, int slot,
                                     const uint32_t histogram[256], const EngravingRuns& runs);

// Whether the test-cut coordinates are based on the image: set by every
// ticket read, used by every update of one export.
KERNEL_API bool TestcutCoordinatesBasedOnImage();

}  // namespace TivaneLib
