// The record classes of the five kinds of placed pictures and their
// initialisers. Each kind extends `picturetyp` with what its reader keeps.
#pragma once

#include <kernel/picture/picture_record.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/picture/raster_rip.h>

#include <memory>
#include <string>
#include <vector>

class XmlIn;
namespace QorDB {
class Object;
}
struct pixenv;

namespace QorSys {
class fil;
}

// Shows the localised message of `key` naming the open file: every
// "__FILENAME__" of the text replaced by the file's name, or the name after
// the text when it has none; a `reason` follows after a colon.
void ShowPictureFileMessage(const char* key, QorSys::fil* file, int severity,
                            const std::string& reason = {});

// Gives the job the inks a raster picture of `colourKind` with `channels`
// channels prints with: a grey picture prints on Black, an RGB or palette
// picture through its conversion to process colour on all four process inks;
// and the job has at least as many separations as the picture has channels.
void GiveRasterPictureInks(jobstr* job, int colourKind, int channels);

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

// Foreign raster files (Scitex CT, LW, PG; TIFF/IT LW, HC, FP). The sub-file
// references say where the sub-files of a final page were found.
class xfotyp : public picturetyp {
 public:
  QorSys::filref contoneRef;
  QorSys::filref lineworkRef;
  QorSys::filref highContoneRef;
  int rows = 0;
  int columns = 0;
  int resolutionNumerator = 1;  // pixels per inch = numerator / denominator
  int resolutionDenominator = 1;
  int horizontalNumerator = 1;
  int horizontalDenominator = 1;
};

// Object units of `count` pixels at numerator / denominator pixels per inch,
// times `scale`; 0 without a resolution.
int RasterPixelsToUnits(int count, double scale, int numerator, int denominator);

// Foreign raster records (index = picture number - 30000).
// The record; null for an index without one.
xfotyp* GetXFormatData(jobstr* job, int index);
const xfotyp* GetXFormatData(const jobstr* job, int index);
void xfosiz(const jobstr* job, int index, double scale, int* vertical, int* horizontal);
// 0, the vertical size, 0, the horizontal size (as `xfosiz`).
void xfobox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
            int* right);
void xfoSetSize(jobstr* job, int index, int rows, int columns);
int xfoFind(const jobstr* job, const QorSys::filref& ref);
// The record of `ref`, or a new one not read.
int xforef(jobstr* job, const QorSys::filref& ref);
// The record of the open file, read when new; -1 (and no record) when the
// file cannot be read.
int xfoget(jobstr* job, QorSys::fil* file);
bool xfoRefetch(jobstr* job, int index);
// The foreign format code of the record's file; -1 when it does not open.
int xfoformat(const jobstr* job, int index);
// Drawing set-up of the composite preview and of the preview of one
// separation (built from the composite for any process ink); an empty
// set-up without a preview.
void xfopixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
               double k3, double k4, double k5, int ox, int oy);
void xfopixsep(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
               double k1, double k2, double k3, double k4, double k5, int ox, int oy);
// Where a placed foreign raster picture lies: the job position of its first
// pixel (v0, h0) and the positions of the points one unit of the unplaced
// picture down (v1, h1) and across (v2, h2), times 10000 relative to
// (v0, h0): (v0 + 10000, h0) and (v0, h0 + 10000) place it unscaled.
struct ForeignPlacement {
  int v0 = 0, h0 = 0;
  int v1 = 10000, h1 = 0;
  int v2 = 0, h2 = 10000;
};
// The clip path of the open file's line work (index 0) or high-resolution
// contone (index 1) as a new DETACHED compound in job coordinates: the
// outlines of its transparent pixels, placed; null when it has none or the
// file cannot be read.
QorDB::Object* xfoclipat(jobstr* job, QorSys::fil* file, const ForeignPlacement& placement,
                         int index);
// The same placed as placed-file paint `paint` places its picture.
QorDB::Object* xfoclipat(jobstr* job, QorSys::fil* file, uint16_t paint, int index);
// The clip path of the foreign raster picture of placed-file paint `paint`,
// read from its file; null for another paint or a file that does not open.
QorDB::Object* xfogetclipat(jobstr* job, uint16_t paint, int index);
// Whether the picture of placed-file paint `paint` is a foreign raster file
// of line work only (Scitex LW, TIFF/IT LW: formats 2 and 5), or of
// high-resolution contone only (TIFF/IT HC: format 7).
bool xfoIsLWOnly(const jobstr* job, uint16_t paint);
bool xfoIsHCOnly(const jobstr* job, uint16_t paint);
// Mode 0 rips one separation into a row file as tffrip does, from the
// file's full-resolution rows (a separation that is no process ink gets no
// ink); a window that maps the picture one to one onto device pixels is
// drawn at scale 1 with the scale as the header's row factor. 1 when the
// file fails while read, 2 a write error, -2 cancelled, -1 no record, file
// or memory. Mode 1 sets up drawing of the preview, as tffrip does.
// Transparent line-work and high-resolution contone pixels stay unpainted
// (0), as they are outside the picture's clip path.
int xforip(jobstr* job, int index, int mode, QorSys::fil* out, pixenv* environment, int separation,
           int a, int b, int c, int d, int e, int f, int scale, double l, double m, double o,
           double t, const RipOrigin* origin = nullptr);

namespace QorPDF {
// 0 none, 1 the page is turned by 90 degrees, 2 by 180, 3 by 270.
using RotationType = int;

// One placed page of a PDF file. The bounding box is the MediaBox in points
// as the page states it; page boxes are lower y, left x, upper y, right x in
// points.
class pdftyp : public picturetyp {
 public:
  pdftyp();
  ~pdftyp() override;

  // Stores map position `position` (0 to 63; others ignored).
  void Add(int position, int separation, uint8_t usage);
  void ResetSeparationIndexMap() { separationIndexMap.fill(-1); }
  // The map entry; -1 for a position out of range.
  int GetMappedSeparation(int position) const;
  // The usage of the first position that maps to the job separation, 0 if
  // none.
  uint8_t GetMappedSeparationUsage(int separation) const;

  std::shared_ptr<NestedParameters> nestedParameters;
  bool hasSeparatedPreview = false;
  bool normalized = false;
  bool hasExternalLinks = false;
  std::shared_ptr<std::string> xmpData;
  RotationType rotation = 0;
  std::array<int, kPictureSeparationCount> separationIndexMap;
  // The page placement asked for (the page read is pageWanted): placing the
  // same page again finds the record by either.
  int pageRequested = 0;
  std::array<uint8_t, kPictureSeparationCount> separationUsage{};
  // A page of one ink whose separation preview is made from its rendering
  // (see pdfpixsep): the ink's job separation, the colour channel of the
  // rendering its tint is read on and the tint each value of that channel
  // shows. Such a preview covers the page's MediaBox exactly, as the
  // composite does. -1: the page has none.
  int renderedInk = -1;
  uint8_t renderedInkChannel = 0;
  std::array<uint8_t, 256> renderedInkTints{};
  // Every byte of that preview is ink (255 - tint, 0 for a solid), so where
  // the page paints is kept apart, in a plane of the preview's size: 255
  // where the page paints, 0 where it is blank (see pdfpixsepcoverage).
  std::shared_ptr<QorSys::drapix> renderedCoverage;
  // The page box the rendering shows (0 the MediaBox; what lies outside it
  // is blank).
  int renderedBox = 0;
  // That separation rendered again for renders finer than its preview, at
  // `fineResolution` pixels per inch; the last one made is kept.
  int fineResolution = 0;
  std::shared_ptr<QorSys::drapix> finePreview;
  std::shared_ptr<QorSys::drapix> fineCoverage;
  // The page's separation previews pooled for renders coarser
  // than they are (see pdfpixsep): each the preview it pools, the block side
  // in preview pixels, the pooled preview and, for a preview with a
  // coverage plane, the pooled coverage. Emptied with the previews.
  struct PooledPreview {
    const QorSys::drapix* source = nullptr;
    int block = 1;
    std::shared_ptr<QorSys::drapix> pooled;
    std::shared_ptr<QorSys::drapix> coverage;
  };
  std::vector<PooledPreview> pooledPreviews;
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
