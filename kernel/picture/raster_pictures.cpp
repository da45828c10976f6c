/*
 * Reads raster picture files into the job's raster records, ties their channels to the job's
 * separations, and builds and draws their screen previews. A read runs from ReadIntoRecord, which
 * checks the format, through ReadHeader, which takes size, channels and resolution and may swap
 * the file for a colour-converted copy, to tffBuildPreview, which samples the rows into a reduced
 * bitmap. Plate previews are derived from that composite on demand and kept in the record.
 * Channels have to be cleared before they are mapped, because the mapping fills empty entries.
 * Functions that take an index count it from the first raster picture, not from the first picture
 * of the job.
 */
#include <kernel/picture/raster_pictures.h>

#include "kernel/picture/picture_kinds_p.h"
#include "kernel/picture/picture_tables_p.h"

#include <kernel/edit/picture_display_resolution.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/original_picture.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/color_profile.h>
#include <appcore/file_info.h>
#include <appcore/localization.h>
#include <genlib/colour.h>
#include <genlib/message.h>
#include <imagelib/preview.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Longest side of a composite preview in pixels; RasterPreviewFactor keeps doubling its factor
// until rows and columns both fit.
constexpr int kPreviewSideLimit = 4096;
// Alpha channels have no real separation, so the channel map gives them numbers counted down from
// this one, the last slot.
constexpr int kFirstReservedSeparation = kRasterChannelSlots - 1;
constexpr int kPreviewAllocationMessage = 101;

void ShowRasterMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

// Rounds up, so a partly filled last preview row or column still gets a pixel: 4097 by 2 gives
// 2049. The sum is made in 64 bits, since a value near INT_MAX plus the divisor would overflow an
// int. The divisor must be above 0.
int RasterCeilDiv(int value, int divisor) {
  return static_cast<int>((static_cast<int64_t>(value) + divisor - 1) / divisor);
}

// RasterPercent of an 8-bit value, truncated.
int RasterPercent(int value) { return value * 100 / 255; }

// Stores the resolution a reader reported: a negative or zero part counts
// as missing, stored as 72 / 1.
void StoreResolution(tfftyp& record, int numerator, int denominator) {
  record.resolutionValid = numerator > 0 && denominator > 0;
  if (!record.resolutionValid) {
    numerator = 72;
    denominator = 1;
  }
  record.resolutionNumerator = numerator;
  record.resolutionDenominator = denominator;
  // The reader gives one ratio for both directions. It is stored twice because sizes and drawing
  // scales work out each direction with its own pair.
  record.horizontalNumerator = numerator;
  record.horizontalDenominator = denominator;
}

// Appends `channel` to the alpha list, keeping the end mark; false when the
// list is full.
bool AppendAlpha(tfftyp& record, int channel, int& alphaCount) {
  // One slot stays free for the -1 end mark, so the list holds at most kRasterChannelSlots - 1
  // channels.
  if (alphaCount + 1 >= kRasterChannelSlots) return false;
  record.alphaList[static_cast<size_t>(alphaCount)] = channel;
  ++alphaCount;
  record.alphaList[static_cast<size_t>(alphaCount)] = -1;
  if (channel >= 0 && channel < kRasterChannelSlots) {
    // The count has already gone up, hence the - 1: the first alpha channel gets
    // kFirstReservedSeparation, the second one less, and so on.
    record.channelMap[static_cast<size_t>(channel)] = kFirstReservedSeparation - (alphaCount - 1);
  }
  return true;
}

// The separation of a spot channel that is not in the ink book.
int SpotSeparation(jobstr* job, tfftyp& record, const std::string& name,
                   const TivaneCore::PixelChannelDisplay* display, TivaneCore::pixreatyp& reader,
                   int& notedCount, bool& warning) {
  int c = 0;
  int m = 0;
  int y = 0;
  int k = 0;
  bool known = display != nullptr;
  // The colour is looked for in three places: the channel's display information, then the reader's
  // colour space description, and last plain 100 percent black. The 16-bit components are cut to
  // their high byte before RasterPercent, so 0xFFFF becomes 255 and then 100.
  if (display) {
    const uint16_t* v = display->components;
    switch (display->colourSpace) {
      case 0: {
        QorGen::rgbcmyk(v[0] >> 8, v[1] >> 8, v[2] >> 8, c, m, y, k, 1.0, 1.0);
        c = RasterPercent(c), m = RasterPercent(m), y = RasterPercent(y), k = RasterPercent(k);
        break;
      }
      case 1: {
        double r = 0;
        double g = 0;
        double b = 0;
        QorGen::hsbToRGB(v[0] / 65535.0, v[1] / 65535.0, v[2] / 65535.0, r, g, b);
        QorGen::rgbcmyk(static_cast<int>(r * 255), static_cast<int>(g * 255),
                        static_cast<int>(b * 255), c, m, y, k, 1.0, 1.0);
        c = RasterPercent(c), m = RasterPercent(m), y = RasterPercent(y), k = RasterPercent(k);
        break;
      }
      case 2:
        c = RasterPercent(v[0] >> 8), m = RasterPercent(v[1] >> 8), y = RasterPercent(v[2] >> 8),
        k = RasterPercent(v[3] >> 8);
        break;
      case 8:
        // Here the component is divided straight into percent, without the 8-bit step: 5000 gives
        // 50.
        k = v[0] / 100;
        break;
      default:
        known = false;
        break;
    }
  }
  if (!known) {
    const TivaneCore::PixelColorspaceInfo* info = reader.getColorspaceInfo();
    // The channel count at this moment is the number of ink channels mapped so far, so it is the
    // position of the current ink in the reader's list. Alpha channels passed on the way are not
    // counted.
    const size_t position = static_cast<size_t>(record.channelCount);
    if (info && position < info->separations.size()) {
      const uint8_t* cmyk = info->separations[position].cmyk;
      c = RasterPercent(cmyk[0]), m = RasterPercent(cmyk[1]), y = RasterPercent(cmyk[2]),
      k = RasterPercent(cmyk[3]);
    } else {
      c = m = y = 0;
      k = 100;
      if (sepfrejob(job) > notedCount) {
        warning = true;
        notedCount = sepfrejob(job);
      }
    }
  }
  return TivaneLib::AddSeparation(job, name, -360.0f, c, m, y, k);
}

// The separation of an ink-book ink of that name, else -1.
int BookSeparation(jobstr* job, const std::string& name) {
  const QorSys::Uni16String wide = QorSys::UTF8ToUni16String(name);
  uint8_t c = 0, m = 0, y = 0, k = 0, r = 0, g = 0, b = 0;
  int opaque = 0;
  float angle = 0;
  int found = guideFindExactSeparation(job, wide, &c, &m, &y, &k, &r, &g, &b, &opaque, &angle);
  // The default ink book is loaded only when the job has none, and the search is then repeated
  // once. A job with its own book keeps it, and a name missing there gives -1.
  if (found < 0 && GetInkBook(job) == nullptr && loadDefaultInkbook(job)) {
    found = guideFindExactSeparation(job, wide, &c, &m, &y, &k, &r, &g, &b, &opaque, &angle);
  }
  if (found < 0) return -1;
  return TivaneLib::AddSeparation(job, name, angle, c, m, y, k, r, g, b, opaque != 0, 0.0f, 0.0f,
                                  0.0f, true, true, std::string());
}

// Maps the reader's channels onto the job's separations.
void MapChannels(jobstr* job, tfftyp& record, TivaneCore::pixreatyp& reader, bool create) {
  // Number of leading channels that belong to process inks: 4 for colour kind 5, 1 for kinds 0 and
  // 1, none for kind 6. Channels after these are looked at one by one as spot inks or alpha.
  int process = 0;
  switch (record.colourKind) {
    case 5: {
      // Process inks the job already has are entered first, so that the next loop creates only
      // those still missing. It recognises them by the -1 that ClearChannels left, which is why
      // the map must be cleared before this call.
      for (int slot = 0; slot < kRasterChannelSlots; ++slot) {
        const int p = sepiscmyk(job, slot);
        if (p >= 0 && p <= 3) record.channelMap[static_cast<size_t>(p)] = slot;
      }
      for (int p = 0; p < 4; ++p) {
        if (record.channelMap[static_cast<size_t>(p)] != -1) continue;
        if (create) sepnewcmyk(job, p, true);
        record.channelMap[static_cast<size_t>(p)] = sepgetcmyk(job, p);
      }
      process = 4;
      break;
    }
    case 6:
      process = 0;
      break;
    case 0:
    case 1:
      if (create && sepgetcmyk(job, 3) < 0) sepnewcmyk(job, 3, true);
      record.channelMap[0] = sepgetcmyk(job, 3);
      process = 1;
      break;
    default:
      // Other colour kinds are not mapped: the map stays as ClearChannels left it, and the record
      // keeps the channel count taken from the reader.
      return;
  }
  // The count restarts at the process inks and goes up by one for each further ink. Alpha channels
  // are counted apart, so channelCount + alphaCount tells how many channels have been dealt with.
  record.channelCount = process;
  int alphaCount = 0;
  int notedCount = sepfrejob(job);
  bool warning = false;
  // The index i starts after the process channels, and the reader's names and display information
  // are asked with it; the map and the alpha list use the full channel number, process + i.
  for (int i = 0; process + i < kRasterChannelSlots && process + i < reader.channelCount; ++i) {
    const char* text = reader.pixchannelname(i);
    const int channel = process + i;
    if (!text && reader.UnnamedChannelIsAlpha(i)) {
      // Unnamed alpha channels: those of a file of several inks one by
      // one, as it says of each; else every channel from here on (below).
      if (record.colourKind != 6 || !AppendAlpha(record, channel, alphaCount)) break;
      record.channelNames.push_back("Alpha" + std::to_string(alphaCount));
      continue;
    }
    // An unnamed ink is called as the picture's file information calls it.
    const std::string name = text ? text : "Channel " + std::to_string(channel + 1);
    const TivaneCore::PixelChannelDisplay* display = reader.pixchannelDisplayInfo(i);
    // A named channel with display information of a kind other than 2, 3 or 5 is listed as alpha
    // under its own name, and gets no separation of the job.
    if (display && display->kind != 2 && display->kind != 3 && display->kind != 5) {
      if (!AppendAlpha(record, channel, alphaCount)) break;
      record.channelNames.push_back(name);
      continue;
    }
    record.channelNames.push_back(name);
    int separation = -1;
    if (!create) {
      // Without create this loop only looks the name up among the job's separations.
      separation = TivaneLib::FindSeparation(job, name);
    } else {
      separation = BookSeparation(job, name);
      if (separation < 0 && record.colourKind == 6 && display && display->kind == 2 &&
          display->colourSpace == 2) {
        // Detects a channel that is really one pure process ink. Components 0, 0xFFFF, 0, 0 give
        // full = 1 and zeros = 3, so process ink 1 is used instead of a new spot ink. A second
        // full component turns full into -2, and a tint such as 0xFFFF, 1000, 0, 0 leaves only two
        // zeros; both go on as spot inks.
        int full = -1;
        int zeros = 0;
        for (int c = 0; c < 4; ++c) {
          if (display->components[c] == 0xFFFF) full = full == -1 ? c : -2;
          if (display->components[c] == 0) ++zeros;
        }
        if (full >= 0 && zeros == 3) {
          sepnewcmyk(job, full, true);
          separation = sepgetcmyk(job, full);
          // Takes the process ink just made into the noted count, so that SpotSeparation does not
          // see it as growth when it decides on the warning.
          if (!warning) notedCount = sepfrejob(job);
        }
      }
      if (separation < 0) {
        separation = SpotSeparation(job, record, name, display, reader, notedCount, warning);
      }
    }
    record.channelMap[static_cast<size_t>(channel)] = separation;
    ++record.channelCount;
    record.hasExtraSeparations = true;
  }
  // When the reader describes its separations itself, that list replaces the map entries from
  // channel 0 on, and its length, cut to the number of slots, becomes the channel count.
  if (const TivaneCore::PixelColorspaceInfo* info = reader.getColorspaceInfo()) {
    const size_t count = std::min<size_t>(info->separations.size(), kRasterChannelSlots);
    for (size_t n = 0; n < count; ++n) {
      const auto& description = info->separations[n];
      std::string name = description.name;
      if (static_cast<int>(n) >= process) {
        // Names are kept only for channels after the process inks, so the position is shifted:
        // with 4 process inks, channel 5 has name 1. A name found by the loop above wins over the
        // one in the description, and a missing one is appended to keep the list in step.
        const size_t named = n - static_cast<size_t>(process);
        if (named < record.channelNames.size()) {
          name = record.channelNames[named];
        } else {
          record.channelNames.push_back(name);
        }
      }
      int separation = BookSeparation(job, name);
      if (separation < 0) {
        separation = TivaneLib::AddSeparation(
            job, name, -360.0f, RasterPercent(description.cmyk[0]),
            RasterPercent(description.cmyk[1]), RasterPercent(description.cmyk[2]),
            RasterPercent(description.cmyk[3]));
        // Only an ink that is not one of the four process inks makes the record count as having
        // extra separations.
        if (separation >= 0 && sepiscmyk(job, separation) < 0) record.hasExtraSeparations = true;
      }
      record.channelMap[n] = separation;
    }
    record.channelCount = static_cast<int>(count);
  }
  // Whatever is still unaccounted for becomes alpha. For a file of kind 5 with 6 channels whose
  // last two are unnamed alpha, the first loop stops at once with 4 inks and 0 alphas; here
  // channels 4 and 5 become Alpha1 and Alpha2. Each pass adds one alpha or leaves the loop, so it
  // ends.
  while (record.channelCount + alphaCount < reader.channelCount) {
    const int channel = record.channelCount + alphaCount;
    if (channel >= kRasterChannelSlots) break;
    if (!AppendAlpha(record, channel, alphaCount)) break;
    record.channelNames.push_back("Alpha" + std::to_string(alphaCount));
  }
  // Shown once after the mapping, however many inks lacked a colour definition.
  if (warning) ShowRasterMessage("NO CORRECT COLOR DEFINITION FOUND FOR SPECIAL COLOR", 2);
}

// The colour space signature of a colour kind; 0 for none.
uint32_t ColourSpaceOf(int colourKind) {
  switch (colourKind) {
    case 0:
    case 1:
      return 0x47524159;  // 'GRAY'
    case 2:
      return 0x52474220;  // 'RGB '
    case 5:
      return 0x434D594B;  // 'CMYK'
    default:
      return 0;
  }
}

// Whether the header read tells the user of a TIFF without a resolution
// tag. A placed raster file is sized by its resolution and names itself;
// the TIFF preview of an EPS file is drawn into the EPS's bounding box (its
// resolution is not used) and is read from a temporary copy whose name the
// user never saw, so it says nothing.
enum class MissingResolution { kReport, kIgnore };

// Reads the header of the open file into the record: 0, or -1 when there is
// no reader or no preview could be built (when asked for).
int ReadHeader(jobstr* job, tfftyp& record, QorSys::fil* file, bool colourManaged, int profileIndex,
               bool createSeparations, bool buildPreview, int page,
               MissingResolution missingResolution = MissingResolution::kReport) {
  // The old preview goes first, so that a read that fails further on does not leave a picture of
  // the earlier contents.
  record.SetPreview(nullptr);
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, file, &numerator, &denominator, &rows, &columns, -1, 0);
  if (!reader) return -1;
  record.rows = rows;
  record.columns = columns;
  record.channelCount = reader->channelCount;
  record.colourKind = reader->colourKind;
  if (reader->pixfmt == 1) {
    record.creator = reader->creator;
    record.compression = reader->GetImageCompression();
    if (reader->missingResolutionTag) {
      if (missingResolution == MissingResolution::kReport) {
        ShowPictureFileMessage("MISSING RESOLUTION TAG", file, 2);
      }
      reader->missingResolutionTag = false;
    }
  }
  // For formats 2 and 3 no channel is mapped: the record keeps the reader's channel count, and the
  // bits per sample are left as they were.
  if (reader->pixfmt != 2 && reader->pixfmt != 3) {
    MapChannels(job, record, *reader, createSeparations);
    record.bitsPerSample = reader->pixbitspersample();
  }
  StoreResolution(record, numerator, denominator);
  int chosen = -1;
  const uint32_t signature = ColourSpaceOf(record.colourKind);
  // A record that already has an original picture is not converted again, because its file
  // reference then points at the converted copy.
  if (!record.originalPicture && colourManaged && job->colorSyncData &&
      job->colorSyncData->colsynactive() && job->colorProfiles) {
    int embedded = -1;
    if (!reader->embeddedProfile.empty()) {
      embedded = job->colorProfiles->AddProfile(reader->embeddedProfile.size(),
                                                reader->embeddedProfile.data(), signature);
    }
    // A profile index given by the caller wins, then the embedded profile if the job's settings
    // accept embedded ones, and last the job's default for this colour space. With none of them
    // chosen stays -1 and the file is used as it is.
    if (profileIndex >= 0) {
      chosen = profileIndex;
    } else if (embedded >= 0 && job->colorSyncData->colsynembed()) {
      chosen = embedded;
    } else {
      chosen = job->colorProfiles->GetImageProfileIndex(job->colorSyncData->mManager, signature);
    }
  }
  // The reader is ended here, after its last use (the embedded profile), because the conversion
  // below may close the file and open another one in its place.
  pixreaend(reader);
  if (chosen >= 0) {
    record.originalPicture.reset();
    if (TivaneCore::ColorProfile* profile = job->colorProfiles->GetProfileByIndex(chosen)) {
      // Built while fileRef still names the user's file; once the conversion succeeds, fileRef is
      // replaced and the original can be reached only through this object.
      record.originalPicture = std::make_unique<OriginalPicture>(record.fileRef, profile);
      QorSys::filref converted;
      if (record.originalPicture->convert(job, converted, page, profile)) {
        // The open file is switched to the converted copy as well, since the preview below is read
        // from it.
        record.fileRef = converted;
        file->Close();
        if (QorSys::filope(file, nullptr, record.fileRef) != 0) return -1;
      } else {
        // A failed conversion is not a failed read: the picture goes on unconverted and without an
        // original.
        record.originalPicture.reset();
      }
    }
  }
  if (!buildPreview) return 0;
  // Refresh is false, so that the channel count worked out by MapChannels is not overwritten by
  // the reader's raw count.
  return tffBuildPreview(job, &record, file, false);
}

// The format of the open file from its first bytes (as the image layer's
// detector reads them); the file is left at its start.
QorSys::QorPreviewGeneratorFromAnyFile::JobFormat RasterFileFormat(QorSys::fil* file) {
  uint8_t bytes[1024] = {};
  const long size = QorSys::filgeteof(file);
  // Short files are read whole, and a negative size counts as 0. With nothing read, or a failed
  // read, the detector gets a length of 0.
  const long count = std::clamp(size, 0L, static_cast<long>(sizeof bytes));
  QorSys::filpos(file, 0);
  const bool read = count > 0 && QorSys::filrea(file, bytes, count) == 0;
  // A failed probe must not leave its error on the file, because the same open file is handed on
  // to the pixel readers.
  QorSys::ClearFileError(file);
  QorSys::filpos(file, 0);
  return QorSys::QorPreviewGeneratorFromAnyFile::DetectJobFormat(
      bytes, read ? static_cast<size_t>(count) : 0);
}

// Reads the record's file into it.
bool ReadIntoRecord(jobstr* job, tfftyp& record, bool colourManaged, int profileIndex,
                    bool createSeparations, bool rebuildPreview) {
  // The plate previews are computed from the composite and then reused by tffSeparationPreview, so
  // they have to go when the file is read again.
  for (auto& preview : record.separationPreviews) {
    QorSys::drapixdea(preview);
    preview = nullptr;
  }
  record.SetPreview(nullptr);
  bool accepted = false;
  int result = -1;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, record.fileRef) == 0) {
    const int kind = PixelFileKind(&file, 0);
    // The image layer's format detector, as the application core's file
    // kinds use it, on the file already open.
    using Detector = QorSys::QorPreviewGeneratorFromAnyFile;
    const Detector::JobFormat format = RasterFileFormat(&file);
    // Either test is enough: the format found from the first bytes, or the file kind. A file that
    // passes neither is closed and the read fails.
    accepted = format == Detector::kJobFormatTIFF || format == Detector::kJobFormatJPEG ||
               format == Detector::kJobFormatPSD || kind == 5 || kind == 6 ||
               TivaneCore::FileInfo::fileIsYelkCT(record.fileRef);
    if (accepted) {
      // Cleared only once the file is accepted, so a refused file leaves the record's channel map
      // as it was.
      record.ClearChannels();
      result =
          ReadHeader(job, record, &file, colourManaged, profileIndex, createSeparations, true, 0);
      // Inks are handed out only after the header and the preview succeeded, as the preview is
      // asked for in the call above.
      if (result == 0 && createSeparations) {
        GiveRasterPictureInks(job, record.colourKind, record.channelCount);
      }
    }
    file.Close();
  }
  if (rebuildPreview) record.RebuildPreview();
  return accepted && result == 0;
}

PictureList* RasterList(const jobstr* job) { return PictureTableOf(job, PictureKind::kRaster); }

// Scale of one preview pixel in job units along one direction.
double PreviewUnit(int pictureSide, int previewSide, int numerator, int denominator) {
  // File pixels per preview pixel, divided by the resolution and multiplied by the units per inch.
  // For 3000 rows shown in 750 at 300 / 1, with getppi at 72, this is 4 / 300 * 72 = 0.96 units.
  // An empty preview side or a missing resolution gives 0 instead of a division by zero.
  if (previewSide <= 0 || numerator <= 0) return 0.0;
  return static_cast<double>(pictureSide) / previewSide / numerator * denominator * QorDB::getppi();
}

void DrawPreview(jobstr* job, const tfftyp& record, pixenv* environment, QorSys::drapix* preview,
                 int x0, int y0, double k1, double k2, double k3, double k4, double k5, int ox,
                 int oy) {
  const double v = PreviewUnit(record.rows, preview->GetHeight(), record.resolutionNumerator,
                               record.resolutionDenominator);
  const double h = PreviewUnit(record.columns, preview->GetWidth(), record.horizontalNumerator,
                               record.horizontalDenominator);
  // The factors are handed on in another order than they came in: k1, k3, k4, k2. The vertical
  // unit goes with k1 and k4, the horizontal one with k3 and k2; swapping them distorts pictures
  // whose two units differ.
  pixdraini(environment, job, 0, preview, x0, y0, k1 * v, k3 * h, k4 * v, k2 * h, k5, k5, ox, oy,
            100);
}

}  // namespace

tfftyp::tfftyp() { ClearChannels(); }
tfftyp::~tfftyp() = default;

// In alphaList -1 is the end mark, in channelMap it means not mapped; a filled alphaList is
// therefore an empty list. The channel count is not touched.
void tfftyp::ClearChannels() {
  alphaList.fill(-1);
  channelMap.fill(-1);
  channelNames.clear();
  hasExtraSeparations = false;
}

// Gives the first slot holding this separation, and -2 when there is none. Do not ask for -1: it
// matches the first unmapped slot and would give back a valid-looking channel.
int tfftyp::GetChannelIndex(int separation) const {
  for (int i = 0; i < kRasterChannelSlots; ++i) {
    if (channelMap[static_cast<size_t>(i)] == separation) return i;
  }
  return -2;
}

// Adds the base of the raster range to get the job-wide picture number. The cast relies on that
// range holding only tfftyp records. Callers here test the result for null.
tfftyp* getTiffInstance(jobstr* job, int index) {
  return static_cast<tfftyp*>(picGetRecord(job, PictureBaseOf(PictureKind::kRaster) + index));
}

const tfftyp* getTiffInstance(const jobstr* job, int index) {
  return static_cast<const tfftyp*>(picGetRecord(job, PictureBaseOf(PictureKind::kRaster) + index));
}

// A missing record gives 0 / 0, so the caller has to test the denominator before dividing.
void tffres(const jobstr* job, int index, int* numerator, int* denominator) {
  const tfftyp* record = getTiffInstance(job, index);
  *numerator = record ? record->resolutionNumerator : 0;
  *denominator = record ? record->resolutionDenominator : 0;
}

// A missing record gives 0, which is also a real colour kind; the result alone does not show
// whether the picture exists.
void tffcol(const jobstr* job, int index, int* colourKind) {
  const tfftyp* record = getTiffInstance(job, index);
  *colourKind = record ? record->colourKind : 0;
}

int tffBitsPerSample(const jobstr* job, int index) {
  const tfftyp* record = getTiffInstance(job, index);
  return record ? record->bitsPerSample : 0;
}

int tffCreator(const jobstr* job, int index) {
  const tfftyp* record = getTiffInstance(job, index);
  return record ? record->creator : 0;
}

// Unlike its neighbours this gives -1 for a missing record, which keeps that case apart from a
// stored 0.
int tffCompression(const jobstr* job, int index) {
  const tfftyp* record = getTiffInstance(job, index);
  return record ? record->compression : -1;
}

void tffChannelCount(const jobstr* job, int index, int* count) {
  const tfftyp* record = getTiffInstance(job, index);
  *count = record ? record->channelCount : 0;
}

// The record stays the owner. The pointer is good only until the original is replaced by
// tffSetOriginalPicture or the record goes.
OriginalPicture* tffGetOriginalPicture(jobstr* job, int index) {
  tfftyp* record = getTiffInstance(job, index);
  return record ? record->originalPicture.get() : nullptr;
}

// Takes ownership in either case: with no record the object is deleted here, so the caller must
// not use or free it afterwards.
void tffSetOriginalPicture(jobstr* job, int index, OriginalPicture* original) {
  tfftyp* record = getTiffInstance(job, index);
  if (!record) {
    delete original;
    return;
  }
  record->originalPicture.reset(original);
}

// Takes the job-wide picture number, not the raster index used by its neighbours, so the kind is
// checked before the cast. The end mark is tested before the channel, which makes the answer for
// channel -1 false.
bool tifChannelIsAlpha(const jobstr* job, int picture, int channel) {
  const picturetyp* base = picGetRecord(job, picture);
  if (!base || PictureKindOf(picture) != PictureKind::kRaster) return false;
  const auto* record = static_cast<const tfftyp*>(base);
  for (int i = 0; i < kRasterChannelSlots; ++i) {
    const int entry = record->alphaList[static_cast<size_t>(i)];
    if (entry == -1) return false;
    if (entry == channel) return true;
  }
  return false;
}

int tffFind(const jobstr* job, const QorSys::filref& ref) {
  const PictureList* list = job ? RasterList(job) : nullptr;
  return list ? FindPictureRecordByRef(*list, ref) : -1;
}

// Finds or adds a record for the file without opening it. A new record has only its reference;
// size and resolution come later, for example through tffRefetch or tffSetSize.
int tffref(jobstr* job, const QorSys::filref& ref) {
  const int found = tffFind(job, ref);
  if (found >= 0) return found;
  auto record = std::make_unique<tfftyp>();
  record->fileRef = ref;
  const int number = AddPictureRecord(job, PictureKind::kRaster, std::move(record));
  return number < 0 ? -1 : number - PictureBaseOf(PictureKind::kRaster);
}

// Gives the raster index, or -1. The forceNew flag does two things: it skips the search for an
// existing record, and it is passed on as the colour management switch of the read.
int tffget(jobstr* job, QorSys::fil* file, bool forceNew, int profileIndex) {
  if (!job || !file) return -1;
  auto record = std::make_unique<tfftyp>();
  QorSys::filrefnew(&record->fileRef, file);
  if (!forceNew) {
    const int found = tffFind(job, record->fileRef);
    if (found >= 0) return found;
  }
  // On failure the new record is dropped and no picture is added. Separations that the channel
  // mapping had already made stay in the job.
  if (!ReadIntoRecord(job, *record, forceNew, profileIndex, true, true)) return -1;
  const int number = AddPictureRecord(job, PictureKind::kRaster, std::move(record));
  return number < 0 ? -1 : number - PictureBaseOf(PictureKind::kRaster);
}

bool tffRefetch(jobstr* job, int index, bool colourManaged, int profileIndex,
                bool createSeparations, bool rebuildPreview) {
  // The record is updated in place, so its index stays valid. The changed reference is noted even
  // when the read fails, because ReadHeader may already have switched to the converted copy by
  // then.
  tfftyp* record = job ? getTiffInstance(job, index) : nullptr;
  if (!record) return false;
  const bool read =
      ReadIntoRecord(job, *record, colourManaged, profileIndex, createSeparations, rebuildPreview);
  // A colour-managed file is replaced by its converted copy.
  NotePictureRefChanged(*RasterList(job), index);
  return read;
}

// With getppi at 72, 600 pixels at 300 / 1 and scale 1 give 144 units. Multiplying by the double
// scale first keeps the division from being cut to whole numbers. A numerator of 0 or less gives
// 0.
int RasterPixelsToUnits(int count, double scale, int numerator, int denominator) {
  if (numerator <= 0) return 0;
  return QorSys::iround(count * scale / numerator * denominator * QorDB::getppi());
}

void tffsiz(const jobstr* job, int index, double scale, int* vertical, int* horizontal) {
  const tfftyp* record = getTiffInstance(job, index);
  *vertical = 0;
  *horizontal = 0;
  if (!record) return;
  *vertical = RasterPixelsToUnits(record->rows, scale, record->resolutionNumerator,
                                  record->resolutionDenominator);
  *horizontal = RasterPixelsToUnits(record->columns, scale, record->horizontalNumerator,
                                    record->horizontalDenominator);
}

// The box starts at the origin, so its bottom and right are simply the height and width from
// tffsiz.
void tffbox(const jobstr* job, int index, double scale, int* top, int* bottom, int* left,
            int* right) {
  *top = 0;
  *left = 0;
  tffsiz(job, index, scale, bottom, right);
}

void tfforigin(const jobstr*, int, int* v, int* h) {
  *v = 0;
  *h = 0;
}

// With the resolution set to getppi pixels per inch, one row or column is one unit at scale 1: 500
// rows give a height of 500.
void tffSetSize(jobstr* job, int index, int rows, int columns) {
  tfftyp* record = getTiffInstance(job, index);
  if (!record) return;
  record->rows = rows;
  record->columns = columns;
  record->resolutionNumerator = record->horizontalNumerator = QorDB::getppi();
  record->resolutionDenominator = record->horizontalDenominator = 1;
}

// Answers from the record where it can and opens the file only for an ink beyond the process inks
// the colour kind implies. There the separation must be mapped to a channel, and the reader must
// be able to start on just that channel.
bool tffsepuse(jobstr* job, int index, int separation) {
  tfftyp* record = getTiffInstance(job, index);
  if (!record) return false;
  const int process = sepiscmyk(job, separation);
  switch (record->colourKind) {
    case 0:
    case 1:
      // A grey picture uses Black, and with a single channel nothing else.
      if (process == 3) return true;
      if (record->channelCount <= 1) return false;
      break;
    case 2:
    case 3:
      return false;
    case 5:
      // A picture of kind 5 uses each process ink; with fewer than five channels there is no room
      // for another one.
      if (process >= 0) return true;
      if (record->channelCount < 5) return false;
      break;
    default:
      break;
  }
  const int channel = record->GetChannelIndex(separation);
  if (channel < 0) return false;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, record->fileRef) != 0) return false;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, &file, nullptr, nullptr, nullptr, nullptr, channel, 0);
  const bool used = reader != nullptr;
  pixreaend(reader);
  return used;
}

int RasterPreviewFactor(int numerator, int denominator, int rows, int columns, bool sideLimit) {
  // At least 1, since a setting of 0 would let the loop below run on until the factor reaches its
  // cap.
  const int display = std::max(gPictureDisplayResolution.GetValue(), 1);
  int factor = 1;
  if (numerator > 0 && denominator > 0) {
    double ratio = static_cast<double>(numerator) / denominator;
    // Halves until the picture is no finer than the display: 300 against a display of 72 goes 150,
    // 75, 37.5, so the factor is 8. The cap of 1 << 30 keeps the doubling from overflowing an int.
    while (ratio > display && factor < (1 << 30)) {
      ratio /= 2;
      factor *= 2;
    }
  }
  // The factor only grows here: 40000 rows at factor 8 are still 5000, so it becomes 16 and gives
  // 2500.
  if (sideLimit) {
    while (RasterCeilDiv(rows, factor) > kPreviewSideLimit && factor < (1 << 30)) factor *= 2;
    while (RasterCeilDiv(columns, factor) > kPreviewSideLimit && factor < (1 << 30)) factor *= 2;
  }
  return factor;
}

// Byte 0 of the pixel is not used. The value w runs from 128 to 255 with the brightest component
// and is at least as large as each of them, so the differences stay within 0 to 255. Bytes 1 to 3
// of 255, 0, 0 give w = 255, so process 0 gets 255, process 1 gets 0 and is stored as 1, and
// process 3 gets 255. The result is never 0.
uint8_t RasterSeparationPreviewByte(const uint8_t pixel[4], int process) {
  const int b0 = pixel[3];
  const int b1 = pixel[2];
  const int b2 = pixel[1];
  const int w = 128 + std::max({b0, b1, b2}) / 2;
  int value = 0;
  switch (process) {
    case 0:
      value = 255 - ((w - b2) & 0xFF);
      break;
    case 1:
      value = 255 - ((w - b1) & 0xFF);
      break;
    case 2:
      value = 255 - ((w - b0) & 0xFF);
      break;
    default:
      value = w;
      break;
  }
  return static_cast<uint8_t>(value == 0 ? 1 : value);
}

namespace {

// Hands the job's display link to the pixel readers for one preview read
// of a colour-managed picture, and takes it back.
class RasterScreenLink {
 public:
  // The link is a setting of the pixel readers, not of one reader, so it must be taken back when
  // the read ends on whatever path; the destructor does that, and only if a link was set here.
  // Records without an original picture are read without it.
  RasterScreenLink(jobstr* job, const tfftyp& record) {
    if (!record.originalPicture || !job || !job->colorSyncData) return;
    TivaneCore::tifcolsynset(job->colorSyncData->colsynscrlnk());
    mSet = true;
  }
  ~RasterScreenLink() {
    if (mSet) TivaneCore::tifcolsynset(nullptr);
  }
  RasterScreenLink(const RasterScreenLink&) = delete;
  RasterScreenLink& operator=(const RasterScreenLink&) = delete;

 private:
  bool mSet = false;
};

}  // namespace

namespace {
// One switch for the whole process, shared by all jobs; tffBuildPreview looks at it on each call.
bool gRasterPreviewSwitch = true;
}  // namespace

bool GetRasterPreviewSwitch() { return gRasterPreviewSwitch; }
void SetRasterPreviewSwitch(bool on) { gRasterPreviewSwitch = on; }

// Returns 0 or -1. The failure paths here also remove the record's old preview, so it never shows
// outdated contents after a failed build.
int tffBuildPreview(jobstr* job, tfftyp* record, QorSys::fil* file, bool refresh) {
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, file, &numerator, &denominator, &rows, &columns, -1, 0);
  if (!reader) {
    record->SetPreview(nullptr);
    return -1;
  }
  // A rebuild for drawing takes the count and kind anew from the reader; a first read must not, as
  // ReadHeader has just set them.
  if (refresh) {
    record->channelCount = reader->channelCount;
    record->colourKind = reader->colourKind;
  }
  record->rows = rows;
  record->columns = columns;
  StoreResolution(*record, numerator, denominator);
  // Previews switched off: the picture is read without one, which is not a
  // failure of the read.
  if (!gRasterPreviewSwitch) {
    pixreaend(reader);
    record->SetPreview(nullptr);
    return 0;
  }
  // Every row is decoded for the preview: the rows go into the readers' row
  // cache on the way, so that the first read of the picture's pixels after
  // placing (a render, the host's pixels command) does not decode the file
  // a second time.
  reader->pixcachereabeg(file, -1);
  const int factor = RasterPreviewFactor(record->resolutionNumerator, record->resolutionDenominator,
                                         rows, columns, true);
  const int previewRows = RasterCeilDiv(rows, factor);
  const int previewColumns = RasterCeilDiv(columns, factor);
  // A row buffer takes 4 bytes a pixel and its size is passed to pixrea as an int, so wider rows
  // are refused before anything is allocated.
  const bool rowFits = columns > 0 && columns <= (INT_MAX / 4);
  QorSys::drapix* preview =
      rowFits && previewRows > 0 ? QorSys::drapixall(previewRows, previewColumns) : nullptr;
  if (!preview) {
    pixreaend(reader);
    record->SetPreview(nullptr);
    QorGen::message(3, 1, kPreviewAllocationMessage);
    return -1;
  }
  // A colour-managed picture is shown through the job's display link while
  // it is read.
  RasterScreenLink screenLink(job, *record);
  uint8_t* pixels = preview->GetPixels();
  // Rows not reached because the user cancelled stay at 0xFF. A cancelled build still keeps this
  // partly filled preview and returns 0.
  std::memset(pixels, 0xFF, static_cast<size_t>(previewRows) * previewColumns * 4);
  std::vector<uint8_t> row(static_cast<size_t>(columns) * 4);
  QorSys::Progress progress;
  // Every row is decoded: a file whose strips or tiles cannot all be read is
  // refused here instead of being placed with a blank preview.
  bool unreadable = false;
  for (int r = 0; r < rows; ++r) {
    progress.set(static_cast<double>(r) * 100 / rows);
    if (QorSys::Progress::isCanceled()) break;
    // Rows come from the reader in sequence, so a row that is not kept is still read, with no
    // buffer. With a factor of 4, rows 0, 4, 8 and so on are kept.
    if (r % factor != 0) {
      if (pixrea(nullptr, 0, reader) != 1) {
        // A row can also fail because the user cancelled; only a failure without a cancel counts
        // as an unreadable file.
        unreadable = !QorSys::Progress::isCanceled();
        break;
      }
      continue;
    }
    if (pixrea(row.data(), static_cast<int>(row.size()), reader) != 1) {
      unreadable = !QorSys::Progress::isCanceled();
      break;
    }
    uint8_t* out = pixels + static_cast<size_t>(r / factor) * previewColumns * 4;
    // Takes every factor-th pixel without averaging. For 10 columns and a factor of 4 these are
    // columns 0, 4 and 8, which fill exactly the 3 preview columns that RasterCeilDiv gave.
    for (int c = 0, x = 0; c < columns; c += factor, ++x) {
      std::memcpy(out + static_cast<size_t>(x) * 4, row.data() + static_cast<size_t>(c) * 4, 4);
    }
  }
  // Copied now because the reader is gone after the next line, while the message below still needs
  // the text.
  const std::string reason = reader->refusal;
  pixreaend(reader);
  if (unreadable) {
    QorSys::drapixdea(preview);
    record->SetPreview(nullptr);
    ShowPictureFileMessage("PLACE PICTURE/ERROR READING FILE", file, 3, reason);
    return -1;
  }
  record->SetPreview(preview);
  record->previewStale = false;
  return 0;
}

// Needs the composite to be present and makes each plate once; later calls give the stored one.
// The bitmap belongs to the record, so the caller must not free it.
QorSys::drapix* tffSeparationPreview(jobstr* /*job*/, tfftyp* record, int process) {
  if (process < 0 || process > 3 || !record->preview) return nullptr;
  // A picture with a single channel has only a Black plate, which is process 3.
  if (!(record->channelCount > 1 || (record->channelCount == 1 && process == 3))) return nullptr;
  QorSys::drapix*& slot = record->separationPreviews[static_cast<size_t>(process)];
  if (slot) return slot;
  // The separation preview is reduced by the resolution only; when the
  // composite was reduced further by its side limit, the separation preview
  // takes the composite's size, so that it never reads past it.
  const QorSys::drapix* composite = record->preview;
  const int rows = composite->GetHeight();
  const int columns = composite->GetWidth();
  QorSys::drapix* preview = QorSys::drapix8all(rows, columns);
  if (!preview) return nullptr;
  const uint8_t* in = composite->GetPixels();
  uint8_t* out = preview->GetPixels();
  const size_t count = static_cast<size_t>(rows) * columns;
  // The composite has 4 bytes a pixel and the plate 1, hence the different steps.
  for (size_t i = 0; i < count; ++i) out[i] = RasterSeparationPreviewByte(in + i * 4, process);
  slot = preview;
  return slot;
}

void tffpixini(jobstr* job, int index, pixenv* environment, int x0, int y0, double k1, double k2,
               double k3, double k4, double k5, int ox, int oy) {
  tfftyp* record = getTiffInstance(job, index);
  // Previews dropped by tffFreePreviews are rebuilt here, at the first drawing that needs them.
  // Without the stale mark a missing preview is not rebuilt.
  if (record && !record->preview && record->previewStale) {
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, record->fileRef) == 0) {
      tffBuildPreview(job, record, &file, true);
    }
    // Cleared even when the file could not be opened or read; otherwise every redraw would try the
    // file again.
    record->previewStale = false;
  }
  // The reduced preview handed in through tffPreviewSet stands in when there is no composite; with
  // neither, an empty environment is set up.
  QorSys::drapix* preview =
      record ? (record->preview ? record->preview : record->reducedPreview) : nullptr;
  if (!preview) {
    SetUpEmptyEnvironment(environment, job);
    return;
  }
  DrawPreview(job, *record, environment, preview, x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

void tffpixsep(jobstr* job, int index, pixenv* environment, int separation, int x0, int y0,
               double k1, double k2, double k3, double k4, double k5, int ox, int oy) {
  tfftyp* record = getTiffInstance(job, index);
  const int process = sepiscmyk(job, separation);
  // Only process inks have a plate preview here; other separations draw as empty.
  QorSys::drapix* preview =
      record && process >= 0 ? tffSeparationPreview(job, record, process) : nullptr;
  if (!preview) {
    SetUpEmptyEnvironment(environment, job);
    return;
  }
  DrawPreview(job, *record, environment, preview, x0, y0, k1, k2, k3, k4, k5, ox, oy);
}

bool tffFreePreviews(jobstr* job) {
  PictureList* list = RasterList(job);
  if (!list) return false;
  bool freed = false;
  for (auto& base : list->records) {
    auto* record = static_cast<tfftyp*>(base.get());
    // Records without a preview are not marked stale, so the next drawing rebuilds only what was
    // really freed. The result tells whether anything was.
    if (!record->preview) continue;
    record->SetPreview(nullptr);
    record->previewStale = true;
    freed = true;
  }
  return freed;
}

// Takes ownership of the bitmap, and frees it when there is no such record.
void tffPreviewSet(jobstr* job, int index, QorSys::drapix* preview) {
  tfftyp* record = getTiffInstance(job, index);
  if (!record) {
    QorSys::drapixdea(preview);
    return;
  }
  record->SetReducedPreview(preview);
}

// Reads through a temporary record, so no picture is added to the job, though separations for its
// inks may be. The result can be 0 with a null preview, for example when previews are switched
// off, so callers must test both.
int tffReadPreview(QorSys::drapix** preview, QorSys::fil* file, int page, jobstr* job) {
  *preview = nullptr;
  if (!file || !job) return -1;
  tfftyp record;
  QorSys::filrefnew(&record.fileRef, file);
  const int result =
      ReadHeader(job, record, file, false, -1, true, true, page, MissingResolution::kIgnore);
  if (record.preview) {
    const QorSys::drapix* composite = record.preview;
    // The composite belongs to the local record, so the caller gets a copy of its own.
    QorSys::drapix* copy = QorSys::drapixall(composite->GetHeight(), composite->GetWidth());
    if (copy) {
      std::memcpy(copy->GetPixels(), composite->GetPixels(),
                  static_cast<size_t>(composite->GetHeight()) * composite->GetWidth() * 4);
    }
    *preview = copy;
  }
  return result;
}

bool tffFilesIdentical(const QorSys::filref& first, const QorSys::filref& second) {
  QorSys::fil a;
  QorSys::fil b;
  if (QorSys::filope(&a, nullptr, first) != 0 || QorSys::filope(&b, nullptr, second) != 0) {
    return false;
  }
  const long size = QorSys::filgeteof(&a);
  // Comparing sizes first settles most differing files without reading them, and lets both be read
  // with the same counts below.
  if (size != QorSys::filgeteof(&b)) return false;
  // The files are read in four parts to hold only about a quarter of each in memory. The last part
  // takes the remainder: 10 bytes split into 2, 2, 2 and 4. Below 4 bytes the first three parts
  // are empty and skipped, and two empty files count as identical.
  const long chunk = size / 4;
  std::vector<uint8_t> left(static_cast<size_t>(std::max(chunk, size - 3 * chunk)));
  std::vector<uint8_t> right(left.size());
  for (int part = 0; part < 4; ++part) {
    const long count = part < 3 ? chunk : size - 3 * chunk;
    if (count <= 0) continue;
    if (QorSys::filrea(&a, left.data(), count) != 0 ||
        QorSys::filrea(&b, right.data(), count) != 0) {
      return false;
    }
    if (std::memcmp(left.data(), right.data(), static_cast<size_t>(count)) != 0) return false;
  }
  return true;
}

void GiveRasterPictureInks(jobstr* job, int colourKind, int channels) {
  // Inks are made here only for kinds 0 to 3. For kind 5 MapChannels has already provided the
  // process inks by the time ReadIntoRecord calls this.
  switch (colourKind) {
    case 0:
    case 1:
      // The grey channel is the Black ink's (not the first ink made).
      sepnewcmyk(job, 3, true);
      break;
    case 2:
    case 3:
      // The conversion's dark tones are mostly Black.
      sepnewcmyk(job, -1, true);
      break;
    default:
      break;
  }
  // Runs for every colour kind, including those that got no ink above.
  sepsetcou(job, channels);
}
