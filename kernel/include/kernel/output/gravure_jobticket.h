// Export of a job to a gravure engraving system that works from job
// tickets: the engraving system leaves one ticket per separation in a ticket
// folder; the export finds and checks each ticket, renders the job once per
// group of separations sharing resolution and oversampling, writes one 8-bit
// TIFF image per separation beside its ticket (rows along the cylinder's
// circumference) and updates each ticket with the image's name, histogram
// and blank rows. The images and the updated tickets are new files that
// replace the earlier ones together once all of them are whole (through an
// output set of the ticket folder): a failed, cancelled or killed export
// leaves every earlier image and ticket as it was.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/output/engraving_ticket.h>

#include <sysio/filref.h>

#include <cstdint>
#include <memory>

namespace QorSys {
class fil;
class FileIO;
class FileSpec;
class ReplacingOutput;
}  // namespace QorSys
class jobstr;

namespace TivaneLib {

class KERNEL_API GravureJobticketEngine {
 public:
  explicit GravureJobticketEngine(GravureJobticket::Interface& host);
  GravureJobticketEngine(const GravureJobticketEngine& other);
  GravureJobticketEngine& operator=(const GravureJobticketEngine&) = delete;
  ~GravureJobticketEngine();

  int GetDefaultResolution() const { return mDefaultResolution; }
  int GetDefaultOversampleFactor() const { return mDefaultOversample; }
  void SetDefaultResolution(int resolution) { mDefaultResolution = resolution; }
  void SetDefaultOversampleFactor(int factor) { mDefaultOversample = factor; }
  // 1: resolutions count pixels per centimetre; 0: per inch. Changing the
  // unit converts the default resolution.
  void SetResolutionUnit(int unit);
  int GetResolutionUnit() const { return mResolutionUnit; }
  void SetStatusFolder(const QorSys::filref& folder) { mStatusFolder = folder; }

  // Exports the job against the tickets of `folder` (or of its subfolder
  // named after the job followed by "#"). 0 when every group of separations
  // was rendered and at least one ticket of each group was updated; 1
  // otherwise (also for a null job, a refused job, a missing folder, a
  // ticket count that does not match the separations, no ticket found at
  // all, a cancel, or an image or ticket that could not be written whole,
  // which the host's `Report` names with the system's reason). The new
  // images and tickets replace the earlier ones together when it returns 0
  // (or, while the caller holds an output set open for the folder, when
  // that set commits); otherwise every earlier image and ticket stays as it
  // was.
  int WriteJob(jobstr* job, const QorSys::filref& folder, bool oversampleAll, bool compress,
               bool allowPackBits, bool checkTicketCount, bool searchPlacedSeparations,
               bool byOutputNeed);

 private:
  // Opens the ticket of separation slot `separation` through the host,
  // reads and checks it, opens a new copy of it for the update (a save
  // that replaces it when closed) and a new image beside it (`output`,
  // written through `image`). 1 when the ticket is read and both are open;
  // 0 when the separation is not exported (no ticket, a ticket that does not
  // fit); -1 when the ticket could not be opened or read or a new file could
  // not be made, reported to the host.
  int ticopenfiles(jobstr* job, QorSys::fil* ticket,
                   std::unique_ptr<QorSys::ReplacingOutput>& output,
                   std::shared_ptr<QorSys::FileIO>& image, ticoutpartyp* record, int separation,
                   const QorSys::filref* ticketRef);
  // Tells the host that `path` could not be written, and why. -1.
  int ReportWriteFailure(const std::string& path, const std::string& reason);
  // Tells the host as an error "WHAT PATH: REASON" ("cannot open", "cannot
  // read"). -1.
  int ReportFileFailure(const char* what, const std::string& path, const std::string& reason);

  GravureJobticket::Interface& mHost;
  int mResolutionUnit = 1;
  int mDefaultResolution = 200;
  int mDefaultOversample = 4;
  QorSys::filref mStatusFolder;
};

// One rendered line of `rowLength` pixels with `stride` channels a pixel,
// channel `channel` taken out as engraving tones (255 minus the ink) into
// `out`; the tones are counted in `histogram`, and rows without ink of this
// channel are gathered into `runs`. `runStart` is the first row of the run
// that is open, or `rowCount` when none is (start with that). A run still
// open at the last row, or a blank last row, ends at `rowCount` - 1.
KERNEL_API void extractEngravingRow(const uint8_t* line, int channel, int stride, int rowLength,
                                    int row, int rowCount, uint8_t* out, uint32_t histogram[256],
                                    EngravingRuns& runs, int32_t& runStart);

// Whether the ticket folder holds `expected` tickets: the entries that are
// not folders, not images ("tif") and whose names begin with the folder's
// name (less one trailing "#").
KERNEL_API bool countTicketFiles(int expected, const QorSys::FileSpec& folder);

}  // namespace TivaneLib
