// The record classes of the five kinds of placed pictures and their
// initialisers. Each kind extends `picturetyp` with what its reader keeps.
#pragma once

#include <kernel/picture/picture_record.h>
#include <kernel/picture/raster_pictures.h>

#include <memory>
#include <string>
#include <vector>

class XmlIn;

// Placed EPS and PostScript files.
class epstyp : public picturetyp {
 public:
  // Kind flags.
  static constexpr uint32_t kScitexBrisque = 1u << 0;
  static constexpr uint32_t kDrevRip = 1u << 1;
  static constexpr uint32_t kDcs = 1u << 8;

  epstyp();
  // Copies share the embedded documents and the nested parameters with
  // their source; each copy releases only its own share.
  epstyp(const epstyp& other) = default;
  epstyp& operator=(const epstyp& other) = default;
  ~epstyp() override;

  // Whether the job separation is among the file's inks.
  bool find(int separation) const;
  int GetLinkFileType() const { return linkFileType; }
  bool IsLinkFile() const { return linkFileType != 0; }

  uint32_t kindFlags = 0;
  std::array<int, kPictureSeparationCount> separations;
  std::shared_ptr<XmlIn> jobTickets;
  std::shared_ptr<NestedParameters> nestedParameters;
  std::vector<std::string> documentFonts;
  std::vector<std::string> neededFonts;
  std::vector<std::string> suppliedFonts;
  double originX = 0.0;
  double originY = 0.0;
  int outputCounter = 0;
  int outputMarker = -3;
  int linkFileType = 0;
  int separatedPreviewState = 0;
  bool previewFromDosHeader = false;  // the composite is the DOS header's TIFF
};

// Foreign raster files.
class xfotyp : public picturetyp {
 public:
  // Pending: the foreign readers' header comes with foreign raster
  // pictures.
  int resolutionNumerator = 0;
  int resolutionDenominator = 0;
};

namespace QorPDF {
// Placed PDF files.
class pdftyp : public picturetyp {
 public:
  // Pending: the page, its boxes, optional content and separation previews
  // come with placed PDF pictures.
};
}  // namespace QorPDF

// Placed job files: `arttyp` in kernel/picture/placed_job_files_p.h.

// Initialisers of the kinds: each registers its branches and the job-event
// handler of its table.
void epsini();
void tffini();
void artini();
void xfoini();
void pdfini();
