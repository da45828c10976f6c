/*
 * Reads raster pictures row by row, places pictures into job files and turns pictures into shapes.
 * Each command makes its own job and closes it on every way out once it exists, so no job passes
 * from one command to another. `RunPixels` lets the detected format choose between `ForeignPixels`
 * and the TIFF route; both place the picture, reopen the file and end in `ReadRows`. `RunPlace`
 * and `RunVectorise` change a job in memory and save it as their last step, so an earlier failure
 * writes no job file.
 */
#include "tools/host_pictures.h"

#include <appcore/file_info.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/vectorize.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include "tools/host_failure_reason.h"
#include "tools/host_jobs.h"

#include <algorithm>
#include <cmath>

#include <cstdint>
#include <vector>

namespace TivaneHost {

namespace {

// Opens the file for reading: 0, or the file layer's code.
int OpenPicture(const std::filesystem::path& file, QorSys::fil& handle) {
  // The caller owns `handle` and closes it after a result of 0.
  QorSys::filref ref;
  ref.SetPath(file.string());
  return QorSys::filope(&handle, nullptr, ref);
}

// Reads every row of the open picture in `mode` through the kernel's pixel
// reader and prints their count and checksum; 0 when every row came.
int ReadRows(jobstr* job, QorSys::fil& handle, int mode, bool cache, std::ostream& log) {
  // Filled by `pixreabeg`; the row count and the columns it reports set the loop and the buffer
  // below.
  int numerator = 0, denominator = 0, rows = 0, columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, &handle, &numerator, &denominator, &rows, &columns, mode, 0);
  if (!reader) {
    log << "  mode " << mode << ": refused\n";
    return 1;
  }
  // The rows the preview decoded while placing are in the readers' row
  // cache: a whole-picture mode reads them from there as a channel does,
  // and the file is decoded once.
  if (cache && mode < 0) reader->pixcachereabeg(&handle, mode);
  // Bytes per row: a channel (mode 0 and up) has one byte per pixel, the negative modes have four.
  // For 1000 columns that is 1000 or 4000.
  const size_t pitch = static_cast<size_t>(columns) * (mode >= 0 ? 1 : 4);
  std::vector<uint8_t> row(pitch);
  // Each byte is added to 31 times the sum so far, wrapping at 64 bits, so the order counts: the
  // bytes 1, 2 give 33 and 2, 1 give 63.
  uint64_t checksum = 0;
  int read = 0;
  // The counter lives outside the loop so that it still holds the number of complete rows after a
  // break. A row that fails is neither counted nor added to the checksum.
  for (; read < rows; ++read) {
    if (pixrea(row.data(), static_cast<int>(pitch), reader) != 1) break;
    for (uint8_t v : row) checksum = checksum * 31 + v;
  }
  pixreaend(reader);
  // The stream is set back to decimal after the checksum, or later numbers in the log would come
  // out in hexadecimal.
  log << "  mode " << mode << ": " << read << " of " << rows << " rows of " << pitch
      << " bytes, checksum " << std::hex << checksum << std::dec << "\n";
  // A short read is a failure even though its count and checksum were printed.
  return read == rows ? 0 : 1;
}

// A foreign raster file (Scitex CT, LW, PG; TIFF/IT LW, HC, FP) of format
// `format`, placed in the job so that a final page finds its sub-files,
// then read as the kernel reads it. 1 when it cannot be read.
int ForeignPixels(jobstr* job, const std::filesystem::path& file, int format, int mode,
                  std::ostream& log) {
  // The file is opened three times, for placing, for the header and for the rows, so that each
  // step starts on a freshly opened handle.
  QorSys::fil handle;
  if (const int opened = OpenPicture(file, handle); opened != 0) {
    ReportOpenFailure(file, opened);
    return 1;
  }
  const int number = picget(job, &handle, false, 0, -1, true);
  handle.Close();
  // A number alone is not enough: the file must also have been placed as one of these foreign
  // formats, or the rest would describe it wrongly.
  if (number < 0 || !picisxfo(number)) {
    log << file.string() << ": " << xfotypnam(format) << " file the kernel cannot read\n";
    return 1;
  }
  const std::string label = xfotypnam(format);
  int numerator = 0, denominator = 0, rows = 0, columns = 0;
  if (const int opened = OpenPicture(file, handle); opened != 0) {
    ReportOpenFailure(file, opened);
    return 1;
  }
  // Opens a composite reader only to learn size and resolution and ends it without reading a row.
  // When it is refused the header line is left out, and `ReadRows` still decides the result. The
  // colour kind and channels are fixed text here, not values from the file.
  if (TivaneCore::pixreatyp* header =
          pixreabeg(job, &handle, &numerator, &denominator, &rows, &columns, -1, 0)) {
    pixreaend(header);
    log << file.string() << "\n  " << label << ", " << columns << " x " << rows << " pixels, "
        << numerator << "/" << denominator << " ppi, colour kind 5, channels 4 (CMYK)\n";
  }
  handle.Close();
  if (const int opened = OpenPicture(file, handle); opened != 0) {
    ReportOpenFailure(file, opened);
    return 1;
  }
  const int result = ReadRows(job, handle, mode, false, log);
  handle.Close();
  return result;
}

}  // namespace

int RunPixels(const std::filesystem::path& file, int mode, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  QorSys::fil handle;
  // From here on every return must close the job.
  if (const int opened = OpenPicture(file, handle); opened != 0) {
    log << "cannot open " << file.string() << "\n";
    ReportOpenFailure(file, opened);
    jobClose(job);
    return 1;
  }
  // Scitex and TIFF/IT files are told apart before the TIFF reader sees
  // them (a TIFF/IT file is a TIFF to it).
  const int format = formatget(job, &handle);
  // Zero or a negative value means none of the foreign formats and goes on to the TIFF reader. The
  // handle is closed first because `ForeignPixels` opens the file itself.
  if (format > 0) {
    handle.Close();
    const int result = ForeignPixels(job, file, format, mode, log);
    jobClose(job);
    return result;
  }
  const int index = tffget(job, &handle, true, -1);
  handle.Close();
  if (index < 0) {
    log << file.string() << ": not a raster picture the kernel reads\n";
    jobClose(job);
    return 1;
  }
  const tfftyp* record = getTiffInstance(job, index);
  log << file.string() << "\n  " << record->columns << " x " << record->rows << " pixels, "
      << record->resolutionNumerator << "/" << record->resolutionDenominator << " ppi"
      << (record->resolutionValid ? "" : " (none in the file)") << ", colour kind "
      << record->colourKind << ", " << record->bitsPerSample << " bits, channels "
      << record->channelCount << "\n";
  // Walks all channel slots rather than `channelCount`, as used slots need not be the first ones;
  // a negative entry is an unused slot.
  for (int c = 0; c < kRasterChannelSlots; ++c) {
    const int separation = record->channelMap[static_cast<size_t>(c)];
    if (separation < 0) continue;
    log << "  channel " << c << " -> ";
    // Only the last 16 separation numbers can stand for alpha, and the picture is asked to confirm
    // it; one it does not confirm is printed as a separation. If there were 64 slots, the question
    // would be asked from 48 on.
    if (separation >= kRasterChannelSlots - 16 && tifChannelIsAlpha(job, 10000 + index, c)) {
      log << "alpha (" << separation << ")\n";
    } else {
      // The name may be null, and streaming a null character pointer is undefined, so an empty
      // text takes its place.
      log << "separation " << separation << " "
          << (sepnampoi(job, separation) ? sepnampoi(job, separation) : "") << "\n";
    }
  }
  for (const std::string& name : record->channelNames)
    log << "  extra channel \"" << name << "\"\n";
  if (record->preview) {
    log << "  preview " << record->preview->GetWidth() << " x " << record->preview->GetHeight()
        << "\n";
  }
  // Starts as a failure so that a file that cannot be reopened ends in 1; only `ReadRows` can turn
  // it into 0.
  int result = 1;
  if (const int opened = OpenPicture(file, handle); opened != 0) {
    ReportOpenFailure(file, opened);
  } else {
    result = ReadRows(job, handle, mode, true, log);
    handle.Close();
  }
  jobClose(job);
  return result;
}

int RunPlace(const std::filesystem::path& jobFile, const std::filesystem::path& picture, int page,
             double vMillimetres, double hMillimetres, std::ostream& log, bool force) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  // The host's answer to "save over the damaged file this job came from?":
  // only when the user said --force.
  const SaveOverDamagedQuestion before = SetSaveOverDamagedQuestion(
      force ? +[](jobstr*, const QorSys::FileSpec&) { return true; } : nullptr);
  // The question is set outside this call and would outlast it. The guard puts the earlier one
  // back on every return, also the early ones.
  struct Restore {
    SaveOverDamagedQuestion question;
    ~Restore() { SetSaveOverDamagedQuestion(question); }
  } restore{before};
  int result = OpenJobFile(job, jobFile);
  if (result != 0) {
    log << "cannot open " << jobFile.string() << " (result " << result << ")\n";
    jobClose(job);
    return 1;
  }
  QorSys::fil handle;
  if (const int opened = OpenPicture(picture, handle); opened != 0) {
    log << "cannot open " << picture.string() << "\n";
    ReportOpenFailure(picture, opened);
    jobClose(job);
    return 1;
  }
  const int number = picget(job, &handle, false, page, -1, true);
  handle.Close();
  // A negative number is the failure code, printed as it came; from here on the number can be cast
  // to unsigned for the paint.
  if (number < 0) {
    log << picture.string() << ": not placed (" << number << ")\n";
    jobClose(job);
    return 1;
  }
  int height = 0;
  int width = 0;
  picsiz(job, number, 1.0, &height, &width);
  // Rounds to the nearest unit, also for negative offsets: at 1200 units per inch, 10 mm is 472.44
  // and becomes 472.
  const auto units = [](double millimetres) {
    return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
  };
  int v = bortop(job) + units(vMillimetres);
  int h = borlef(job) + units(hMillimetres);
  // The frame must lie inside the workspace, or the job's reader drops it
  // on reopening: a picture that fits is moved in, a larger one refused.
  const int limit = QorDB::kJobLimit;
  // The workspace runs from -limit to limit on both axes, hence twice the limit a side. This test
  // must stay ahead of the clamps: for a larger picture their lower bound would exceed the upper
  // one, which `std::clamp` does not allow.
  if (height <= 0 || width <= 0 || height > 2 * limit || width > 2 * limit) {
    log << picture.string() << ": not placed, " << height << " x " << width
        << " units: FALLS OUTSIDE WORKSPACE (" << 2 * limit << " units a side)\n";
    jobClose(job);
    return 1;
  }
  // The upper bound leaves room for the picture's own size. With a limit of 1000 and a height of
  // 300, a top of 900 moves to 700 and one of -1200 to -1000.
  const int insideV = std::clamp(v, -limit, limit - height);
  const int insideH = std::clamp(h, -limit, limit - width);
  if (insideV != v || insideH != h) {
    log << "moved " << picture.string() << " inside the workspace: from " << v << "," << h << " to "
        << insideV << "," << insideH << "\n";
    v = insideV;
    h = insideH;
  }
  // The frame: the picture's origin corner, then the ends of its two axes,
  // 10000 units long at 100 %.
  const int frame[6] = {v, h, v + 10000, h, v, h + 10000};
  const uint16_t paint = painewepsf(job, 0, static_cast<uint16_t>(number), frame, 0, kOpaque,
                                    Normal, kNoSoftMask, 0, 0);
  // An existing layer of this name is used again, so placing several pictures one after another
  // does not add a layer each time.
  QorDB::Layer* layer = TivaneLib::FindLayer(job, "Pictures");
  if (!layer) layer = laynew(job, "Pictures", 0, nullptr);
  QorDB::Path* path = QorDB::rec2pat(v, h, v + std::max(height, 1), h + std::max(width, 1));
  path->setPaint(paint);
  QorDB::objins(layer, path);
  winupdvie(job);
  std::string label;
  picgetinfo(job, number, label);
  log << "placed " << picture.string() << " as picture " << number << " (" << label << "), "
      << height << " x " << width << " units, paint " << paint << "\n";
  result = SaveJobFile(job, jobFile, 0);
  log << "save " << jobFile.string() << "\n  result " << result << "\n";
  jobClose(job);
  // Any failure code of the save becomes 1; the code itself is in the log.
  return result == 0 ? 0 : 1;
}

int RunVectorise(const std::filesystem::path& file, const std::filesystem::path& out,
                 const std::filesystem::path& into, int precision, int colour, bool align,
                 std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  // The window is set up before a job file is read into the job.
  jobnewwin(job);
  if (!into.empty()) {
    log << "open " << into.string() << "\n";
    const int opened = OpenJobFile(job, into);
    log << "  result " << opened << "\n";
    if (opened != 0) {
      jobClose(job);
      return 1;
    }
  }
  QorSys::filref ref;
  ref.SetPath(file.string());
  QorSys::fil input;
  if (const int opened = QorSys::filope(&input, nullptr, ref); opened != 0) {
    ReportOpenFailure(file, opened);
    jobClose(job);
    return 1;
  }
  // Whatever is not recognised as TIFF is handled as Handshake LW; the answer picks the reading in
  // `vectorize` and the name in the log.
  const bool tiff = TivaneCore::FileInfo::fileIsTiff(ref);
  VectorizeSettings settings;
  settings.UpdatePrecision(1200, precision);
  // Both start at 0, so the report below prints defined values even when `vectorize` fails early.
  float resolution = 0;
  int shapes = 0;
  const int result = vectorize(job, &input, settings, into.empty(), precision, resolution, !tiff,
                               align, colour, &shapes);
  input.Close();
  // Logged before the result is tested, so a failed run also shows its code and resolution.
  log << "vectorise " << file.string() << " (" << (tiff ? "TIFF" : "HANDSHAKE LW") << ")\n"
      << "  result " << result << "\n"
      << "  resolution " << resolution << " ppi\n";
  // Read after vectorising. The size is that of the job's border, not one measured from the
  // shapes.
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  log << "  size " << border.bottom - border.top << " x " << border.right - border.left
      << " units\n"
      << "  shapes " << shapes << "\n";
  // A run that succeeds but finds no shapes counts as a failure too, and nothing is saved. Only
  // that case needs a message, as a failure code is already in the log.
  if (result != 0 || shapes == 0) {
    if (result == 0) log << "tivane_host: no shapes in " << file.string() << "\n";
    jobClose(job);
    return 1;
  }
  // Saved to `out` and not to `into`: the job file that was opened stays as it is unless both name
  // the same file.
  const int saved = SaveJobFile(job, out, 0);
  log << "save as " << out.string() << "\n  result " << saved << "\n";
  jobClose(job);
  return saved == 0 ? 0 : 1;
}

}  // namespace TivaneHost
