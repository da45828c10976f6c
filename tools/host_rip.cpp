#include "tools/host_rip.h"

#include "tools/host_failure_reason.h"
#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"
#include "tools/host_tiff_file.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/select_by_point.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/art_rip.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

// While it lives, the pictures the flattener makes are temporary files,
// deleted when it ends.
class TemporaryPictures {
 public:
  TemporaryPictures() { FileSelector::Instance().setUseTempFiles(true); }
  ~TemporaryPictures() {
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
  }
  TemporaryPictures(const TemporaryPictures&) = delete;
  TemporaryPictures& operator=(const TemporaryPictures&) = delete;
};

// The ripper draws every object opaque: a job with transparency (opacity,
// blend modes, soft masks) is flattened in memory first into temporary
// pictures, at the rip's resolution and on its pixels (`band` divided into
// `columns` x `rows`): each picture pixel then lies on one device pixel,
// which takes the picture pixel under its centre, as the render of the
// same job draws it. On a grid of its own a picture at the rip's
// resolution would straddle device pixels, and a device pixel would take
// its neighbour's colour. False (said in `log`) when the flattening
// stopped (a region's picture could not be written) or soft masks could
// not be kept: the objects would be ripped opaque.
bool FlattenForRip(jobstr* job, double resolution, const QorSys::tn_rectangle<int>& band,
                   int columns, int rows, std::ostream& log) {
  BlendFlattenerSettings settings;
  settings.useTempFiles = true;
  settings.noise = 0;
  settings.resolution = resolution;
  settings.maximumResolution = resolution;
  settings.gridWindow = band;
  settings.gridWidth = columns;
  settings.gridHeight = rows;
  TivaneGeo::FlattenHandler need(job);
  need.SetSettings(settings);
  if (!need.JobNeedsFlattening()) return true;
  TivaneGeo::Flatten(job, settings);
  const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
  if (s.stopped) {
    log << "tivane_host: the transparency could not be flattened for the rip: "
        << (s.failure.empty() ? "the flattening was cancelled" : s.failure)
        << "; nothing is ripped\n";
    return false;
  }
  log << "  transparency flattened for the rip: blended " << s.blended << ", rasterised "
      << s.rasterised << "\n";
  if (s.masksLost > 0) {
    log << "tivane_host: " << s.masksLost << " soft mask(s) could not be kept; nothing is ripped\n";
    return false;
  }
  return true;
}

const char* PickKind(const QorDB::Object* object) {
  if (object->hasProperties(QorDB::kPropCompound, true)) return "compound";
  if (object->hasProperties(QorDB::kPropGroup, true)) return "group";
  if (object->hasProperties(QorDB::kPropPath, true)) return "path";
  if (object->hasProperties(QorDB::kPropText, true)) return "text";
  return "object";
}

// The object's place in the order `tree` prints (from 1), 0 when not found.
int TreePlace(const jobstr* job, const QorDB::Object* wanted) {
  int place = 0;
  int found = 0;
  VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    ++place;
    if (object == wanted && found == 0) found = place;
  });
  return found;
}

// Says, once for each placed raster picture the artwork uses, which of its
// extra channels the rip leaves out: the ripper reads a picture's grey or
// process channels only, so a spot channel gives its plate no ink and an
// alpha channel is not applied (the picture prints opaque). Mapped into the
// job, the picture prints both.
void WarnLeftOutChannels(jobstr* job, std::ostream& log) {
  if (!JobHasPictureFiles(job)) return;
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) QorDB::AcceptVisitor(artwork, tree);
  std::set<int> said;
  for (const UsedPictureEntry& entry : masks.GetUsedPictures()) {
    const paityp* paint = paipoi(job, entry.paint);
    if (!paint || paint->fla != kPaintPlaced || !picistif(paint->ref)) continue;
    const int picture = paint->ref;
    if (!said.insert(picture).second) continue;
    const tfftyp* record = getTiffInstance(job, picture - kRasterPictureBase);
    if (!record) continue;
    // Only the pictures the ripper reads; the others fail the rip, named.
    const int process =
        record->colourKind == 5 ? 4 : (record->colourKind == 0 || record->colourKind == 1) ? 1 : 0;
    if (process == 0) continue;
    const std::string file = entry.file ? entry.file->getFullPathAsUtf8() : picnam(job, picture);
    for (std::size_t k = 0; k < record->channelNames.size(); ++k) {
      const int channel = process + static_cast<int>(k);
      if (channel >= kRasterChannelSlots) break;
      const std::string name = QorSys::platformStringToUtf8(record->channelNames[k]);
      log << "tivane_host: warning: placed picture " << file << ": ";
      if (tifChannelIsAlpha(job, picture, channel)) {
        log << "its alpha channel \"" << name
            << "\" is not applied: the rip prints the picture opaque, its transparent parts "
               "too; map-pictures maps the picture into the job to apply it\n";
        continue;
      }
      const int separation = record->channelMap[static_cast<std::size_t>(channel)];
      const std::string plate = separation >= 0 ? GetSeparationName(job, separation) : "";
      log << "its channel \"" << name << "\" is not printed: the rip leaves "
          << (plate.empty() ? std::string("it out") : "the plate " + plate + " blank of it")
          << "; map-pictures maps the picture into the job to print it\n";
    }
  }
}

// Writes delivered rows as ink into a TIFF, counting the ink.
class TiffRip : public chripclass {
 public:
  TiffRip(jobstr* job, HostTiffFile& tiff) : chripclass(job, 1, 0, false, false), mTiff(tiff) {}
  uint64_t inkSum = 0;
  int rows = 0;
  bool failed = false;

 protected:
  void DeliverRow(const uint8_t* row, const uint8_t*, int width) override {
    mInk.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
      const uint8_t ink = row[x] == 0 ? 0 : static_cast<uint8_t>(255 - row[x]);
      mInk[static_cast<std::size_t>(x)] = ink;
      inkSum += ink;
    }
    if (!failed && (mInk.size() < mTiff.RowBytes() || !mTiff.Write(mInk.data()))) failed = true;
    ++rows;
  }

 private:
  HostTiffFile& mTiff;
  std::vector<uint8_t> mInk;
};

}  // namespace

bool ParsePointMm(const std::string& text, double& v, double& h) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const std::string a = text.substr(0, comma);
  const std::string b = text.substr(comma + 1);
  char* end = nullptr;
  v = std::strtod(a.c_str(), &end);
  if (a.empty() || *end || !std::isfinite(v)) return false;
  h = std::strtod(b.c_str(), &end);
  return !b.empty() && !*end && std::isfinite(h) && std::fabs(v) < 1e6 && std::fabs(h) < 1e6;
}

int RunPick(const std::filesystem::path& in, double vMm, double hMm, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  const int result = OpenJobFile(job, in);
  if (result != 0) {
    log << "tivane_host: " << in.string() << " does not open (result " << result << ")\n";
    jobClose(job);
    return 1;
  }
  jobsetcur(job);
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const double unitsPerMm = QorDB::getppi() / 25.4;
  const int v = border.top + static_cast<int>(std::lround(vMm * unitsPerMm));
  const int h = border.left + static_cast<int>(std::lround(hMm * unitsPerMm));
  struct Variant {
    const char* name;
    void (*select)(jobstr*, int, int, QorDB::Object**);
  };
  const Variant variants[] = {{"selarea", selarea},
                              {"selareasel", selareasel},
                              {"selareact", selareact},
                              {"selareact2", selareact2}};
  for (const Variant& variant : variants) {
    QorDB::Object* object = nullptr;
    variant.select(job, v, h, &object);
    log << variant.name << ": ";
    if (object) {
      log << "#" << TreePlace(job, object) << " " << PickKind(object) << ", paint "
          << object->getPaint() << "\n";
    } else {
      log << "none\n";
    }
  }
  jobClose(job);
  return 0;
}

int RunRip(const std::filesystem::path& in, const std::filesystem::path& folder,
           const RipRequest& request, std::ostream& log) {
  if (request.oversampling < 1 || request.oversampling > 16 || request.noise < 0 ||
      request.noise > 100) {
    log << "tivane_host: --oversampling takes 1 to 16, --noise 0 to 100\n";
    return 1;
  }
  jobstr* job = jobnew(false);
  if (!job) return 1;
  const std::unique_ptr<jobstr, void (*)(jobstr*)> closer(job, [](jobstr* j) { jobClose(j); });
  const int opened = OpenJobFile(job, in);
  if (opened != 0) {
    log << "tivane_host: " << in.string() << " cannot be opened (" << opened << ")\n";
    return 1;
  }
  jobsetcur(job);
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  const double widthUnits = std::max(1.0, double(border.right) - border.left);
  const double heightUnits = std::max(1.0, double(border.bottom) - border.top);
  double resolution = request.resolution;
  int width = 0;
  int height = 0;
  if (!RenderSize(widthUnits, heightUnits, QorDB::getppi(), resolution, width, height)) {
    log << "tivane_host: at " << resolution << " ppi the rip is beyond " << INT_MAX
        << " pixels a side\n";
    return 1;
  }
  const int count = static_cast<int>(sepGetCount(job, false, true));
  const std::string refusal =
      RenderBudgetRefusal(width, height, static_cast<std::size_t>(std::max(count, 1)), false);
  if (!refusal.empty()) {
    log << "tivane_host: " << refusal << "\n";
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The separations replace an earlier rip's files together, once all of
  // them are ripped.
  QorSys::OutputSet outputs(folder.string());
  log << "rip " << in.string() << " at " << resolution << " ppi: " << width << " x " << height
      << " pixels, oversampling " << request.oversampling << "\n";
  // The rip paints every separation over the border's first whole pixels.
  const QorSys::tn_rectangle<int> band{
      border.top, border.left, border.top + QorSys::iround(height * QorDB::getppi() / resolution),
      border.left + QorSys::iround(width * QorDB::getppi() / resolution)};
  WarnLeftOutChannels(job, log);
  const TemporaryPictures pictures;
  if (!FlattenForRip(job, resolution * request.oversampling, band, width * request.oversampling,
                     height * request.oversampling, log)) {
    return 1;
  }
  // What each plate is, told once the set is committed: until then the
  // files are not there under their names.
  std::ostringstream plates;
  const auto noneKept = [&]() {
    log << "tivane_host: no plate of this rip is kept; the earlier files in " << folder.string()
        << " are as they were\n";
  };
  int written = 0;
  for (int position = 0; position < count; ++position) {
    const int slot = sepsor(job, position);
    if (slot < 0) continue;
    const std::string name = GetSeparationName(job, slot);
    if (name.empty()) continue;
    const std::filesystem::path path = folder / SeparationFileName(written + 1, name);
    HostTiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.resolution = resolution;
    HostTiffFile tiff(path, layout);
    if (!tiff.IsOpen()) {
      log << "tivane_host: " << path.string() << " cannot be written (" << tiff.Error() << ")\n";
      noneKept();
      return 1;
    }
    TiffRip rip(job, tiff);
    const int result = rip.riplist(nullptr, &band, slot, -1, 0, resolution, request.noise, false,
                                   -request.oversampling, nullptr, 0, false);
    // The image gets its name only whole.
    const bool closedWell = result == 0 && !rip.failed && rip.rows == height && tiff.Finish();
    if (!closedWell) {
      log << "tivane_host: separation " << name << " was not ripped (" << result << ")";
      if (!rip.GetFailure().empty()) log << ": " << rip.GetFailure();
      if (!tiff.Error().empty()) log << ": " << path.string() << ": " << tiff.Error();
      log << "\n";
      if (const std::string wayOut = PlacedPageWayOut(rip.GetFailure(), PrintingCommand::kRip);
          !wayOut.empty()) {
        log << "tivane_host: " << wayOut << "\n";
      }
      if (const std::string wayOut = UnrippablePictureWayOut(rip.GetFailure(), PrintingCommand::kRip);
          !wayOut.empty()) {
        log << "tivane_host: " << wayOut << "\n";
      }
      noneKept();
      return 1;
    }
    const double mean = 100.0 * static_cast<double>(rip.inkSum) /
                        (255.0 * static_cast<double>(width) * static_cast<double>(height));
    char line[160];
    std::snprintf(line, sizeof line, "  %s: %d rows, mean ink %.2f %%", name.c_str(), rip.rows,
                  mean);
    plates << line << " -> " << path.filename().string() << "\n";
    ++written;
  }
  if (written == 0) {
    log << "tivane_host: the job has no separation to rip\n";
    return 1;
  }
  if (const int committed = CommitHostOutputs(outputs, log); committed != 0) return committed;
  log << plates.str();
  return 0;
}

}  // namespace TivaneHost
