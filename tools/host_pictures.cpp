#include "tools/host_pictures.h"

#include <kernel/job/jobstr.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <vector>

namespace TivaneHost {

namespace {

// Opens the file for reading; false when it cannot be opened.
bool OpenPicture(const std::filesystem::path& file, QorSys::fil& handle) {
  QorSys::filref ref;
  ref.SetPath(file.string());
  return QorSys::filope(&handle, nullptr, ref) == 0;
}

}  // namespace

int RunPixels(const std::filesystem::path& file, int mode, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  QorSys::fil handle;
  if (!OpenPicture(file, handle)) {
    log << "cannot open " << file.string() << "\n";
    jobClose(job);
    return 1;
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
  for (int c = 0; c < kRasterChannelSlots; ++c) {
    const int separation = record->channelMap[static_cast<size_t>(c)];
    if (separation < 0) continue;
    log << "  channel " << c << " -> ";
    if (separation >= kRasterChannelSlots - 16 && tifChannelIsAlpha(job, 10000 + index, c)) {
      log << "alpha (" << separation << ")\n";
    } else {
      log << "separation " << separation << " " << (sepnampoi(job, separation) ? sepnampoi(job, separation) : "") << "\n";
    }
  }
  for (const std::string& name : record->channelNames) log << "  extra channel \"" << name << "\"\n";
  if (record->preview) {
    log << "  preview " << record->preview->GetWidth() << " x " << record->preview->GetHeight()
        << "\n";
  }
  int result = 1;
  if (OpenPicture(file, handle)) {
    int numerator = 0, denominator = 0, rows = 0, columns = 0;
    TivaneCore::pixreatyp* reader =
        pixreabeg(job, &handle, &numerator, &denominator, &rows, &columns, mode, 0);
    if (!reader) {
      log << "  mode " << mode << ": refused\n";
    } else {
      const size_t pitch = static_cast<size_t>(columns) * (mode >= 0 ? 1 : 4);
      std::vector<uint8_t> row(pitch);
      uint64_t checksum = 0;
      int read = 0;
      for (; read < rows; ++read) {
        if (pixrea(row.data(), static_cast<int>(pitch), reader) != 1) break;
        for (uint8_t v : row) checksum = checksum * 31 + v;
      }
      pixreaend(reader);
      log << "  mode " << mode << ": " << read << " of " << rows << " rows of " << pitch
          << " bytes, checksum " << std::hex << checksum << std::dec << "\n";
      result = read == rows ? 0 : 1;
    }
    handle.Close();
  }
  jobClose(job);
  return result;
}

}  // namespace TivaneHost
