// Raster pictures: TIFF, JPEG, PSD, DCS and Photoshop EPS files placed into a
// job, one `tfftyp` record each in the job's raster table (picture number
// 10000 + index). The record keeps the header the pixel readers report, the
// mapping of the file's channels onto the job's separations, and previews
// built from the pixels. Ripping and the CMYK line stream are in
// kernel/picture/raster_rip.h.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/picture/picture_record.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;
class OriginalPicture;
struct pixenv;
namespace QorSys {
class fil;
class filref;
class drapix;
}  // namespace QorSys

inline constexpr int kRasterChannelSlots = 64;

class KERNEL_API tfftyp : public picturetyp {
 public:
  tfftyp();
  ~tfftyp() override;
  tfftyp(const tfftyp&) = delete;
  tfftyp& operator=(const tfftyp&) = delete;

  // The first channel whose map entry is `separation`; -2 when none is.
  int GetChannelIndex(int separation) const;

  int rows = 0;
  int columns = 0;
  int resolutionNumerator = 1;  // vertical, a magnitude
  int resolutionDenominator = 1;
  int horizontalNumerator = 1;
  int horizontalDenominator = 1;
  int channelCount = 0;
  // 0 and 1 grey, 2 RGB, 5 CMYK, 6 multichannel; others as the reader gives.
  int colourKind = 0;
  bool resolutionValid = false;
  bool previewStale = false;
  bool hasExtraSeparations = false;
  // Channel numbers of the alpha channels, ended by -1.
  std::array<int, kRasterChannelSlots> alphaList{};
  // The separation each channel feeds; alpha channels 63, 62, ...
  std::array<int, kRasterChannelSlots> channelMap{};
  std::vector<std::string> channelNames;
  std::unique_ptr<OriginalPicture> originalPicture;
  int bitsPerSample = 0;
  int compression = -1;

  // Empties the channel mapping: lists at -1, no names, no extra
  // separations.
  void ClearChannels();
};

KERNEL_API tfftyp* getTiffInstance(jobstr* job, int index);
KERNEL_API const tfftyp* getTiffInstance(const jobstr* job, int index);
KERNEL_API void tffres(const jobstr* job, int index, int* numerator, int* denominator);
KERNEL_API void tffcol(const jobstr* job, int index, int* colourKind);
KERNEL_API int tffBitsPerSample(const jobstr* job, int index);
KERNEL_API int tffCreator(const jobstr* job, int index);
KERNEL_API int tffCompression(const jobstr* job, int index);
KERNEL_API void tffChannelCount(const jobstr* job, int index, int* count);
KERNEL_API OriginalPicture* tffGetOriginalPicture(jobstr* job, int index);
// Takes ownership; the old record is freed.
KERNEL_API void tffSetOriginalPicture(jobstr* job, int index, OriginalPicture* original);
// Whether `channel` is an alpha channel of the picture (number, not index).
KERNEL_API bool tifChannelIsAlpha(const jobstr* job, int picture, int channel);
// The last record of that file; -1 when none (or no job).
KERNEL_API int tffFind(const jobstr* job, const QorSys::filref& ref);
// The last record of that file, else a new empty one (the file is not read).
KERNEL_API int tffref(jobstr* job, const QorSys::filref& ref);
// The record of the open file: an existing one unless `forceNew`, else a new
// one read from the file (header, channels, preview); -1 when the file is no
// raster picture or cannot be read.
KERNEL_API int tffget(jobstr* job, QorSys::fil* file, bool forceNew, int profileIndex);
// Reads the header of an existing record again.
KERNEL_API bool tffRefetch(jobstr* job, int index, bool colourManaged, int profileIndex,
                           bool createSeparations, bool rebuildPreview);
KERNEL_API void tffsiz(const jobstr* job, int index, double scale, int* vertical, int* horizontal);
KERNEL_API void tffbox(const jobstr* job, int index, double scale, int* top, int* bottom,
                       int* left, int* right);
KERNEL_API void tfforigin(const jobstr* job, int index, int* v, int* h);
KERNEL_API void tffSetSize(jobstr* job, int index, int rows, int columns);
KERNEL_API bool tffsepuse(jobstr* job, int index, int separation);
KERNEL_API void tffpixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1,
                          double k2, double k3, double k4, double k5, int ox, int oy);
KERNEL_API void tffpixsep(jobstr* job, int index, pixenv* environment, int separation, int x0,
                          int y0, double k1, double k2, double k3, double k4, double k5, int ox,
                          int oy);
KERNEL_API bool tffFreePreviews(jobstr* job);
KERNEL_API void tffPreviewSet(jobstr* job, int index, QorSys::drapix* preview);
// Reads a TIFF file into a temporary record and answers a copy of its
// composite preview in `preview` (null when none was built); the result of
// the header read. A missing resolution tag is not reported: the preview of
// an EPS file is drawn at the EPS's size, not at its own resolution.
KERNEL_API int tffReadPreview(QorSys::drapix** preview, QorSys::fil* file, int page, jobstr* job);
KERNEL_API bool tffFilesIdentical(const QorSys::filref& first, const QorSys::filref& second);

// The reduction factor of a preview: doubled while the resolution, halved
// each time, is above the picture display resolution, then (with the 4096
// limit) while either side reduced is above 4096 pixels.
KERNEL_API int RasterPreviewFactor(int numerator, int denominator, int rows, int columns,
                                   bool sideLimit);
// The byte of the separation preview of process ink `process` (0 cyan to 3
// black) for a composite pixel (transparency, red, green, blue).
KERNEL_API uint8_t RasterSeparationPreviewByte(const uint8_t pixel[4], int process);
// The raster kind's switch that keeps composite previews (on at start):
// while it is off (a job file read without previews), no composite preview
// is built and a record's preview is freed.
KERNEL_API bool GetRasterPreviewSwitch();
KERNEL_API void SetRasterPreviewSwitch(bool on);
// Builds the composite preview of a record from its file again.
KERNEL_API int tffBuildPreview(jobstr* job, tfftyp* record, QorSys::fil* file, bool refresh);
// The separation preview of process ink `process`; built on first use.
KERNEL_API QorSys::drapix* tffSeparationPreview(jobstr* job, tfftyp* record, int process);
