#include "tools/host_jobs.h"

#include "tools/host_files.h"
#include "tools/host_parameters.h"

#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/edit/transform_bounds.h>
#include <kernel/geometry/geo_flattener.h>
#include <kernel/job/archive.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/output/station_numbers.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <imagelib/png_writer.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <sysio/output_set.h>
#include <sysio/sysio.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace TivaneHost {

namespace {

// The sample page is 254 mm (ten inches) square.
constexpr int kSampleInches = 10;
constexpr uint8_t kNotPainted = 255;

// The size of the job file written for `path` and the version digits of
// its header (0 when it has none), read through the file layer: while an
// output set holds the file, where it waits for the commit, so that a
// report is of the file written and not of an earlier one. 0 and 0 when it
// cannot be read.
struct WrittenJobFile {
  long size = 0;
  int version = 0;
};
WrittenJobFile ReadWrittenJobFile(const std::filesystem::path& path) {
  WrittenJobFile written;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)) != 0) return written;
  written.size = std::max(QorSys::filgeteof(&file), 0L);
  char header[8] = {};
  if (written.size >= static_cast<long>(sizeof header) &&
      QorSys::filrea(&file, header, sizeof header) == 0) {
    const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : -1; };
    const int tens = digit(header[6]);
    const int units = digit(header[7]);
    written.version = tens < 0 || units < 0 ? 0 : tens * 10 + units;
  }
  file.Close();
  return written;
}

}  // namespace

void VisitJobObjects(const jobstr* job,
                     const std::function<void(const QorDB::Object*, size_t)>& visit) {
  const QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  // Depth first without recursion: the next sibling of every entered list
  // waits on the stack.
  std::vector<const QorDB::Object*> resume;
  const QorDB::Object* current = tree->getHeader();
  while (current || !resume.empty()) {
    if (!current) {
      current = resume.back();
      resume.pop_back();
      continue;
    }
    visit(current, resume.size());
    const QorDB::List* members = current->asList();
    if (members && members->getHeader()) {
      resume.push_back(current->getNext());
      current = members->getHeader();
    } else {
      current = current->getNext();
    }
  }
}

namespace {

int CountObjects(const jobstr* job) {
  int count = 0;
  VisitJobObjects(job, [&count](const QorDB::Object* object, size_t) {
    if (!object->isLayer()) ++count;
  });
  return count;
}

// A flat paint of one separation at a tint, the other separations not
// painted.
uint16_t FlatPaint(jobstr* job, int slot, int percent) {
  std::array<uint8_t, 64> values{};
  values.fill(kNotPainted);
  values[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
  return painewflat(job, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
}

constexpr std::array<std::pair<SamplePaint, const char*>, 9> kSamplePaintNames{{
    {SamplePaint::kFlat, "flat"},
    {SamplePaint::kFlat16, "flat16"},
    {SamplePaint::kTransparent, "transparent"},
    {SamplePaint::kLinear, "linear"},
    {SamplePaint::kCircular, "circular"},
    {SamplePaint::kMixed, "mixed"},
    {SamplePaint::kSoftMask, "softmask"},
    {SamplePaint::kKnockout, "knockout"},
    {SamplePaint::kPattern, "pattern"},
}};

int Millimetres(double millimetres) {
  return static_cast<int>(std::lround(millimetres * QorDB::getppi() / 25.4));
}

// A knockout group of two copies of the rectangle in 100 % of `slot` at
// 50 % opacity, the second a third of its width to the right: where they
// overlap the second replaces the first.
QorDB::Object* KnockoutPair(jobstr* job, int slot, int top, int left, int bottom, int right) {
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(painewEmpty(job, kPaintKnockout, kOpaque, Normal, kNoSoftMask));
  std::array<uint8_t, 64> values{};
  values.fill(kNotPainted);
  values[static_cast<size_t>(slot)] = 100;
  const uint16_t half = painewflat(job, 0, values.data(), static_cast<uint16_t>(kOpaque / 2),
                                   Normal, kNoSoftMask, 0, false);
  const int shift = (right - left) / 3;
  for (const int offset : {0, shift}) {
    QorDB::Path* copy = QorDB::rec2pat(top, left + offset, bottom, right + offset);
    copy->setPaint(half);
    QorDB::objins(group, copy);
  }
  return group;
}

// A pattern of a 2 mm square in 100 % of `slot` repeated every 4 mm, placed
// at the corner (v, h).
uint16_t SquarePattern(jobstr* job, int slot, int v, int h) {
  QorDB::Sequence* cell = QorDB::gronew();
  QorDB::Path* square = QorDB::rec2pat(0, 0, Millimetres(2), Millimetres(2));
  square->setPaint(FlatPaint(job, slot, 100));
  QorDB::objins(cell, square);
  const int step = Millimetres(4);
  const uint16_t pattern = patnew(job, cell, step, 0, 0, step, 0);
  const int geometry[6] = {v, h, v + 10000, h, v, h + 10000};
  return painewpat(job, 0, pattern, geometry, 0, kOpaque, Normal, kNoSoftMask, 0);
}

// 100 % of `slot` under a luminosity soft mask over the rectangle: a black
// vignette from 0 % at its left to 100 % at its right, so that the path
// fades out from left to right.
uint16_t SoftMaskedPaint(jobstr* job, int slot, int top, int left, int bottom, int right) {
  std::array<uint8_t, 64> start{};
  start.fill(kNotPainted);
  const int black = sepgetcmyk(job, 3);
  std::array<uint8_t, 64> end = start;
  if (black >= 0) {
    start[static_cast<size_t>(black)] = 0;
    end[static_cast<size_t>(black)] = 100;
  }
  QorDB::Sequence* group = QorDB::gronew();
  QorDB::Path* box = QorDB::rec2pat(top, left, bottom, right);
  box->setPaint(painewlincir(job, kPaintLinear, 0, start.data(), end.data(), top, left, top, right,
                             0, 0, 0, kOpaque, Normal, kNoSoftMask, 0));
  QorDB::objins(group, box);
  const uint16_t mask = masknew(job, group, 0);
  std::array<uint8_t, 64> values{};
  values.fill(kNotPainted);
  values[static_cast<size_t>(slot)] = 100;
  return painewflat(job, 0, values.data(), kOpaque, Normal, mask, 0, false);
}

// The paint of the `i`th sample path for one kind, in separation `slot` (the
// vignettes run to the next slot `other`).
uint16_t SamplePaintOf(jobstr* job, SamplePaint kind, int i, int slot, int other) {
  const int percent = 10 + (i * 7) % 91;
  std::array<uint8_t, 64> start{};
  start.fill(kNotPainted);
  start[static_cast<size_t>(slot)] = static_cast<uint8_t>(percent);
  switch (kind) {
    case SamplePaint::kFlat:
      return FlatPaint(job, slot, percent);
    case SamplePaint::kFlat16: {
      // A fraction of a percent that only the 16-bit values hold.
      std::array<uint16_t, 64> values{};
      values.fill(0xFFFF);
      values[static_cast<size_t>(slot)] = static_cast<uint16_t>(percent * 100 + 50);
      return painewflat16(job, 0, values.data(), kOpaque, Normal, kNoSoftMask, 0, false);
    }
    case SamplePaint::kTransparent:
      return painewflat(job, 0, start.data(), static_cast<uint16_t>(kOpaque / 2), Multiply,
                        kNoSoftMask, 0, false);
    case SamplePaint::kLinear:
    case SamplePaint::kCircular: {
      std::array<uint8_t, 64> end = start;
      end[static_cast<size_t>(slot)] = 0;
      end[static_cast<size_t>(other)] = 100;
      return painewlincir(job, kind == SamplePaint::kLinear ? kPaintLinear : kPaintCircular, 0,
                          start.data(), end.data(), 65536, 0, 0, 65536, i * 1000, 0, 0, kOpaque,
                          Normal, kNoSoftMask, 0);
    }
    case SamplePaint::kMixed:
      return SamplePaintOf(job, static_cast<SamplePaint>(i % 5), i, slot, other);
    case SamplePaint::kSoftMask:
    case SamplePaint::kKnockout:
    case SamplePaint::kPattern:
      break;  // made with its path's rectangle
  }
  return 0;
}

}  // namespace

bool ParseSamplePaint(const std::string& name, SamplePaint& paint) {
  for (const auto& [kind, text] : kSamplePaintNames) {
    if (name == text) {
      paint = kind;
      return true;
    }
  }
  return false;
}

const char* SamplePaintName(SamplePaint paint) {
  for (const auto& [kind, text] : kSamplePaintNames) {
    if (kind == paint) return text;
  }
  return "?";
}

int SampleJobSize() { return QorDB::getppi() * kSampleInches; }

void AddSampleJob(jobstr* job, const SampleJobOptions& options) {
  const int size = SampleJobSize();
  borset(job, size, size);
  const int separations = std::clamp(options.separations, 0, kSeparationSlotCount);
  if (separations > 0) sepnewcmyk(job, -1, false);
  for (int i = 4; i < separations; ++i) {
    TivaneLib::AddSeparation(job, "Spot " + std::to_string(i - 3), 45.0F, (i * 13) % 100,
                             (i * 29) % 100, (i * 47) % 100, 0);
  }
  std::vector<int> slots;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, true);
    if (slot >= 0) slots.push_back(slot);
  }

  const int layerCount = std::max(1, options.layers);
  std::vector<QorDB::Layer*> layers;
  for (int i = 0; i < layerCount; ++i) {
    layers.push_back(laynew(job, ("Layer " + std::to_string(i + 1)).c_str(), 0, nullptr));
  }
  const int top = bortop(job);
  const int left = borlef(job);
  // Paths on a grid that fills the page (as many rows as columns, or one
  // fewer), each a rectangle over three quarters of its cell, painted with
  // one separation at a tint that changes along the grid, so that every
  // separation is used.
  const int paths = std::max(0, options.paths);
  int columns = 1;
  while (int64_t{columns} * columns < paths) ++columns;
  const int rows = std::max(1, (paths + columns - 1) / columns);
  // The edge of cell k of n along a side: the cells share the page out
  // evenly, the last one ending at its edge.
  const auto edge = [size](int origin, int k, int n) {
    return origin + static_cast<int>(int64_t{size} * k / n);
  };
  for (int i = 0; i < paths; ++i) {
    const int row = i / columns;
    const int column = i % columns;
    const int v0 = edge(top, row, rows);
    const int v1 = edge(top, row + 1, rows);
    const int h0 = edge(left, column, columns);
    const int h1 = edge(left, column + 1, columns);
    const int bottom = v1 - (v1 - v0) / 4;
    const int right = h1 - (h1 - h0) / 4;
    QorDB::List* layer = layers[static_cast<size_t>(i % layerCount)];
    if (options.paint == SamplePaint::kKnockout && !slots.empty()) {
      const size_t at = static_cast<size_t>(i) % slots.size();
      QorDB::objins(layer, KnockoutPair(job, slots[at], v0, h0, bottom, right));
      continue;
    }
    QorDB::Path* path = QorDB::rec2pat(v0, h0, bottom, right);
    uint16_t paint = 0;
    if (!slots.empty()) {
      const size_t at = static_cast<size_t>(i) % slots.size();
      if (options.paint == SamplePaint::kSoftMask) {
        paint = SoftMaskedPaint(job, slots[at], v0, h0, bottom, right);
      } else if (options.paint == SamplePaint::kPattern) {
        paint = SquarePattern(job, slots[at], v0, h0);
      } else {
        paint = SamplePaintOf(job, options.paint, i, slots[at], slots[(at + 1) % slots.size()]);
      }
    }
    path->setPaint(paint);
    QorDB::objins(layer, path);
  }
  // As the editor does after changing the artwork: the window update brings
  // the separation usage, and with it the separation parameters, up to date.
  winupdvie(job);
}

int OlderVersionChoice(int version, bool japanese) {
  switch (version) {
    case 20:
      return 0;
    case 19:
      return japanese ? 1 : -1;
    case 18:
      return japanese ? 2 : 1;
    case 17:
      return 3;
    default:
      return -1;
  }
}

int OpenJobFile(jobstr* job, const std::filesystem::path& path) {
  ReadOptions options;
  options.readBoxes = 1;
  options.keepLayers = 1;
  options.applyLayerFlags = 1;
  options.readPreferences = 1;
  options.readJobVersion = 1;
  options.readGridWarp = 1;
  const int result = filstr::OpenFile(job, QorSys::FileSpec(path), options, nullptr);
  if (result == 0) NoteFilesTheJobPlaces(job, path);
  return result;
}

jobstr* OpenJobInWindow(const std::filesystem::path& path, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return nullptr;
  jobnewwin(job);
  const int result = OpenJobFile(job, path);
  log << "open " << path.string() << "\n  result " << result << "\n";
  if (result != 0) {
    jobClose(job);
    return nullptr;
  }
  return job;
}

bool MayReplaceJobOrSay(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  bool job = status.type() == std::filesystem::file_type::not_found;
  if (!job && status.type() == std::filesystem::file_type::regular) {
    QorSys::fil file;
    QorSys::filerrrec record;
    job = QorSys::openFile(&file, &record, QorSys::FileSpec(path)) >= 0 &&
          TivaneLib::WalkJobFileBlocks(&file, [](const TivaneLib::JobFileBlock&) {
            return false;
          }).isJobFile;
  }
  if (job) return true;
  const std::string refusal = path.string() + " exists and is not a job file; it is left alone";
  if (RefuseForKindAfterTheRun(path, refusal)) return true;
  std::fprintf(stderr, "tivane_host: %s\n", refusal.c_str());
  return false;
}

// The files the job read places, noted as soon as it is read: a link at
// one of them, or its own name while the job stays, is refused as an
// output whatever the command does next.
void NoteFilesTheJobPlaces(jobstr* job, const std::filesystem::path& path) {
  const Archive archive(job);
  const QorSys::filref* own = filrefroo(job);
  std::error_code error;
  for (int i = 0; i < archive.getFileCount(); ++i) {
    const ArchiveFile* file = archive.getFileAt(i);
    if ((file->getType() & ArchiveFile::ARCHIVE_CT) != 0) continue;
    if (own != nullptr && file->getRef() == *own) continue;
    if (std::filesystem::equivalent(file->getPath(), path, error)) continue;
    QorSys::OutputSet::NoteRead(file->getPath());
    QorSys::OutputSet::NotePlaced(file->getPath(), path.string());
  }
}

namespace {

// The files the job places (pictures and jobs, and what a placed job places
// in turn) are files the command reads, whether or not it opened them: the
// output set refuses a name the job is saved by that leads to one of them,
// by a link or by the file's own name, as a job saved over a file it places
// places itself and the placed artwork is lost. Its contone file is its own,
// saved with it, and so is the job's own file, which a job saved over
// itself replaces.
void NoteFilesItPlaces(jobstr* job) {
  const Archive archive(job);
  const QorSys::filref* own = filrefroo(job);
  for (int i = 0; i < archive.getFileCount(); ++i) {
    const ArchiveFile* file = archive.getFileAt(i);
    if ((file->getType() & ArchiveFile::ARCHIVE_CT) != 0) continue;
    QorSys::OutputSet::NoteRead(file->getPath());
    // A picture the command made for the job (a region or a map's picture,
    // waiting in the set) is its own output, not a placed file it reads.
    if ((own != nullptr && file->getRef() == *own) || QorSys::OutputSet::Holds(file->getPath())) {
      continue;
    }
    QorSys::OutputSet::NotePlaced(file->getPath());
  }
}

}  // namespace

int SaveJobFile(jobstr* job, const std::filesystem::path& path, int olderChoice,
                const PreviewSaveRequest& preview) {
  if (!MayReplaceJobOrSay(path)) return kNotAJobFile;
  OutputSetJoin outputs(path);
  NoteFilesItPlaces(job);
  SaveTivaneFileOptions options;
  options.previewResolution = preview.resolution;
  options.writePreview = preview.resolution > 0 ? 1 : 0;
  options.writeSeparatedPreviews = preview.separated ? 1 : 0;
  options.previewKind = preview.oversampling ? 1 : 0;
  options.applicationName = "Tivane Host";
  options.includeHidden = 1;
  options.olderVersion = olderChoice;
  const int result = dosaveas(job, 1, QorSys::FileSpec(path), nullptr, options, nullptr);
  if (result != 0) return result;
  return outputs.Finish(std::cerr) == 0 ? 0 : 1;
}

JobSummary SummarizeJob(jobstr* job, const std::filesystem::path& file) {
  JobSummary summary;
  const WrittenJobFile written = ReadWrittenJobFile(file);
  summary.fileSize = static_cast<std::uintmax_t>(written.size);
  summary.fileVersion = written.version;
  summary.layers = LayersController::Instance().GetLayersCount(job);
  summary.objects = CountObjects(job);
  if (const PaintStore* store = GetPaintStore(job)) {
    summary.paints = static_cast<int>(store->table.entries.size());
  }
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, true);
    if (slot < 0) continue;
    ++summary.separations;
    if (job->separations->records[slot].usage != 0) ++summary.usedSeparations;
  }
  summary.maps = CountMapUsage(job);
  return summary;
}

void PrintSummary(const JobSummary& summary, std::ostream& out) {
  out << "  size " << summary.fileSize << " bytes, version " << summary.fileVersion << "\n"
      << "  layers " << summary.layers << ", objects " << summary.objects << ", paints "
      << summary.paints << ", separations " << summary.separations << " ("
      << summary.usedSeparations << " used)\n";
  PrintMapUsage(summary.maps, out);
}

std::filesystem::path DefaultSavedName(const std::filesystem::path& in) {
  std::filesystem::path out = in;
  out.replace_filename(in.stem().string() + "-saved" + in.extension().string());
  return out;
}

namespace {

// Refuses to write over the file being opened (exit 2), then opens it into
// a new job and logs the result: the job (result 0 or the open's code), or
// null with the exit code in `result`.
jobstr* OpenSource(const std::filesystem::path& in, const std::filesystem::path& out,
                   std::ostream& log, int& result) {
  std::error_code error;
  if (std::filesystem::equivalent(in, out, error)) {
    log << "tivane_host: " << out.string() << " is the file being opened; give another name\n";
    result = 2;
    return nullptr;
  }
  jobstr* job = jobnew(false);
  if (!job) {
    result = 1;
    return nullptr;
  }
  jobnewwin(job);
  result = OpenJobFile(job, in);
  if (result != 0) {
    log << "tivane_host: " << in.string() << " cannot be opened (result " << result << ")\n";
  } else {
    log << "open " << in.string() << "\n  result 0\n";
  }
  return job;
}

}  // namespace

// Reads back what was written, as the next user of the file will, and
// prints its summary (and what `more` prints); 0 when it opens.
int Reopen(const std::filesystem::path& out, std::ostream& log,
           const std::function<void(jobstr*)>& more) {
  jobstr* check = jobnew(false);
  if (!check) return 1;
  log << "open " << out.string() << "\n";
  const int result = OpenJobFile(check, out);
  log << "  result " << result << "\n";
  if (result == 0) {
    PrintSummary(SummarizeJob(check, out), log);
    if (more) more(check);
  }
  jobClose(check);
  return result == 0 ? 0 : 1;
}

namespace {

// The log the platform-preview hook reports to while a save runs.
std::ostream* gPlatformPreviewLog = nullptr;

// Stores the platform preview of a saved job file as FILE.png beside it:
// the picture's colours, and the coverage mask as alpha (opaque where the
// artwork paints) when one comes with it.
int WritePlatformPreview(const QorSys::FileSpec& file, const QorSys::drapix* picture,
                         int resolution, const QorSys::draenv* mask) {
  if (!picture || picture->GetBytesPerPixel() != 4) return -1;
  const std::string path = file.GetPathAsUtf8() + ".png";
  QorSys::PngImageWriter writer;
  QorSys::PngWriteSettings settings;
  settings.width = static_cast<uint32_t>(picture->GetWidth());
  settings.height = static_cast<uint32_t>(picture->GetHeight());
  settings.channels = mask ? 4 : 3;
  settings.resolution = resolution;
  if (!writer.Open(path, settings)) return -1;
  const size_t width = static_cast<size_t>(picture->GetWidth());
  std::vector<uint8_t> row(width * settings.channels);
  for (int y = 0; y < picture->GetHeight(); ++y) {
    const uint8_t* pixels = picture->GetPixels() + size_t(y) * width * 4;
    const uint8_t* bits =
        mask ? mask->GetBits() + size_t(y) * static_cast<size_t>(mask->GetRowBytes()) : nullptr;
    for (size_t x = 0; x < width; ++x) {
      uint8_t* out = &row[x * settings.channels];
      std::memcpy(out, pixels + 4 * x + 1, 3);
      if (bits) out[3] = (bits[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
    }
    if (!writer.WriteRow(row.data())) {
      writer.Abandon();
      return -1;
    }
  }
  if (!writer.Finish()) return -1;
  if (gPlatformPreviewLog) {
    *gPlatformPreviewLog << "platform preview " << path << ": " << settings.width << " x "
                         << settings.height << " at " << resolution << " ppi\n";
  }
  return 0;
}

}  // namespace

PlatformPreviewScope::PlatformPreviewScope(bool on, std::ostream& log) : mOn(on) {
  if (!mOn) return;
  gPlatformPreviewLog = &log;
  mPrevious = QorSys::SetPictPreviewHook(&WritePlatformPreview);
}

PlatformPreviewScope::~PlatformPreviewScope() {
  if (!mOn) return;
  QorSys::SetPictPreviewHook(mPrevious);
  gPlatformPreviewLog = nullptr;
}

namespace {

void MarkStationNumber(jobstr* job, QorDB::Object* text, const StationNumberRequest& station,
                       std::ostream& log) {
  const auto units = [](double millimetres) {
    return static_cast<int32_t>(std::lround(millimetres * QorDB::getppi() / 25.4));
  };
  setStationNumberObject(job, text);
  if (station.trimGiven) {
    snrTrimTop = units(station.trim[0]);
    snrTrimLeft = units(station.trim[1]);
    snrTrimRight = units(station.trim[2]);
    snrTrimBottom = units(station.trim[3]);
  }
  if (station.bleedGiven) snrBleed = units(station.bleed);
  log << "station number: bleed " << snrBleed << ", trim " << snrTrimTop << " " << snrTrimLeft
      << " " << snrTrimRight << " " << snrTrimBottom << " (job units)\n";
}

}  // namespace

int RunOpenSave(const std::filesystem::path& in, const std::filesystem::path& out, int version,
                std::ostream& log, const PreviewSaveRequest& preview) {
  const std::vector<std::string> languages = QorSys::LocalizationSupport::GetUserLanguagesVector();
  const bool japanese = !languages.empty() && languages.front() == "ja";
  const int choice = OlderVersionChoice(version, japanese);
  if (choice < 0) {
    log << "tivane_host: version " << version << " cannot be written ("
        << (japanese ? "17 to 20" : "17, 18 or 20; 19 only for Japanese") << ")\n";
    return 2;
  }
  int result = 0;
  jobstr* job = OpenSource(in, out, log, result);
  if (!job) return result;
  if (result == 0) {
    PrintSummary(SummarizeJob(job, in), log);
    const PlatformPreviewScope platform(preview.resolution > 0, log);
    // An older version holds no transparency: the pictures of the flattened
    // copy's rasterised regions are written beside OUT.
    FileSelector& files = FileSelector::Instance();
    if (choice != 0) {
      std::error_code error;
      files.setFolderName(std::filesystem::absolute(out, error).parent_path().string());
    }
    result = SaveJobFile(job, out, choice, preview);
    if (choice != 0) {
      files.setFolderName({});
      const TivaneGeo::FlattenStatistics s = TivaneGeo::LastFlattenStatistics();
      if (s.regions > 0 || s.kept > 0) {
        log << "flattened for the older version: regions " << s.regions << ", rasterised "
            << s.rasterised << "\n";
      }
    }
    // The version named is the one the written file holds.
    log << "save as " << out.string();
    if (result == 0 && choice != 0) log << " (older version " << ReadWrittenJobFile(out).version << ")";
    log << "\n";
    log << "  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;

  return Reopen(out, log, nullptr);
}

namespace {

// value / 2 rounded down (value is a sum of two ints: no overflow).
int64_t FloorHalf(int64_t value) { return value >= 0 ? value / 2 : -((1 - value) / 2); }

}  // namespace

void QuarterTurnOffset(int64_t centreV2, int64_t centreH2, double a, double b, double c, double d,
                       double& dv, double& dh) {
  // The turn about the whole point r below the centre, moved by (I - M) e
  // with e = centre - r (0 or a half on each axis), is the turn about the
  // centre itself. When e has a half on one axis only, the move has halves
  // and cannot be exact: it is rounded down when the half lies on v and up
  // when it lies on h, so that four quarter turns (either way) bring every
  // box back where it was.
  const double ev = (centreV2 & 1) != 0 ? 0.5 : 0.0;
  const double eh = (centreH2 & 1) != 0 ? 0.5 : 0.0;
  dv = ev - (a * ev + b * eh);
  dh = eh - (c * ev + d * eh);
  if ((ev != 0) != (eh != 0)) {
    const bool down = ev != 0;
    dv = down ? std::floor(dv) : std::ceil(dv);
    dh = down ? std::floor(dh) : std::ceil(dh);
  }
}

namespace {

void PrintArtworkBox(jobstr* job, const char* when, std::ostream& log) {
  QorSys::tn_rectangle<int> box;
  measureall(jobGetSpahan(job), box);
  log << "  artwork box " << when << ": top " << box.top << " left " << box.left << " bottom "
      << box.bottom << " right " << box.right << "\n";
}

}  // namespace

int RunTransform(const std::filesystem::path& in, const std::filesystem::path& out,
                 const TransformRequest& request, std::ostream& log) {
  int result = 0;
  jobstr* job = OpenSource(in, out, log, result);
  if (!job) return result;
  if (result == 0) {
    PrintArtworkBox(job, "before", log);
    QorSys::tn_rectangle<int> box;
    measureall(jobGetSpahan(job), box);
    // The centre in doubled coordinates, exact, and the whole point below it.
    const int64_t centreV2 = int64_t{box.top} + box.bottom;
    const int64_t centreH2 = int64_t{box.left} + box.right;
    const int cv = static_cast<int>(FloorHalf(centreV2));
    const int ch = static_cast<int>(FloorHalf(centreH2));
    {
      TivaneLib::ProcessingMode scope(job, GetActionString("TRANSFORM"), 0, true);
      QorDB::selectAll(jobGetSpahan(job));
      double a = 1, b = 0, c = 0, d = 1, dv = 0, dh = 0;
      switch (request.kind) {
        case TransformRequest::Kind::kMove:
          dv = request.moveV;
          dh = request.moveH;
          break;
        case TransformRequest::Kind::kRotate:
          GetRotationMatrix(request.degrees, a, b, c, d);
          QuarterTurnOffset(centreV2, centreH2, a, b, c, d, dv, dh);
          break;
        case TransformRequest::Kind::kScale:
          a = d = request.scale;
          break;
        case TransformRequest::Kind::kVerso:
          break;
      }
      const bool copies = request.copies > 0;
      const int steps = copies ? request.copies : 1;
      // Objects taken out of the workspace would be saved and then dropped
      // when the job is read again: such a transform is refused.
      const bool inside = request.kind == TransformRequest::Kind::kVerso ||
                          TivaneLib::TransformStaysInWorkspace(jobGetSpahan(job), steps, cv, ch, dv,
                                                               dh, a, b, c, d);
      if (!inside) {
        log << "transform refused: FALLS OUTSIDE WORKSPACE\n";
        result = 1;
      } else if (request.kind == TransformRequest::Kind::kVerso) {
        makeVerso(job);
      } else {
        transform(job, copies, steps, cv, ch, dv, dh, a, b, c, d, 0x8820000, 0);
      }
      // As the editor does: the selection stays until the database update
      // has let the strokes follow their transformed paths.
      jobUpdateDatabase(job);
    }
    if (result != 0) {
      jobClose(job);
      return 1;
    }
    QorDB::deselectAll(jobGetSpahan(job));
    PrintArtworkBox(job, "after", log);
    result = SaveJobFile(job, out, 0);
    log << "save as " << out.string() << "\n  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, [&log](jobstr* check) { PrintArtworkBox(check, "as saved", log); });
}

namespace {

// Prints how many strokes the job holds and how many of them know the path
// they stroke.
void PrintStrokes(jobstr* job, std::ostream& log) {
  int strokes = 0, dashed = 0, linked = 0;
  QorDB::ListScan scan(jobGetSpahan(job), 0x80000008, 0x20000, 0, 0x8820000, 0);
  while (QorDB::Object* object = scan.nexgro()) {
    const crestroke* creator = GetStrokeCreator(object);
    if (!creator) continue;
    ++strokes;
    if (creator->getID() == kCreatorDash) ++dashed;
    if (creator->GetGenerator()) ++linked;
  }
  log << "  strokes " << strokes << " (dashed " << dashed << "), with their generator " << linked
      << "\n";
}

void AppendUtf8(char32_t character, std::string& text) {
  if (character < 0x80) {
    text.push_back(static_cast<char>(character));
  } else if (character < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (character >> 6)));
    text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xE0 | (character >> 12)));
    text.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  }
}

// Hidden by an undoable deletion, itself or through a list holding it.
bool HiddenByDeletion(const QorDB::Object* object) {
  for (; object; object = object->getParent()) {
    if (object->hasProperties(QorDB::kPropDeleted, true)) return true;
  }
  return false;
}

int CountPaths(const QorDB::Object* object) {
  const QorDB::List* list = object ? object->asList() : nullptr;
  if (!list) return object && object->isPath() ? 1 : 0;
  int count = 0;
  for (const QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    count += CountPaths(member);
  }
  return count;
}

// One line per text of the job: its characters, fonts, and the compounds
// and paths of its outlines.
void PrintTexts(jobstr* job, std::ostream& log) {
  std::vector<QorDB::Text*> texts;
  VisitJobObjects(job, [&texts](const QorDB::Object* object, size_t) {
    if (object->isText() && !HiddenByDeletion(object)) {
      texts.push_back(const_cast<QorDB::Object*>(object)->asText());
    }
  });
  log << "  texts: " << texts.size() << "\n";
  for (QorDB::Text* text : texts) {
    std::string characters;
    std::string fonts;
    const std::vector<uint8_t>& stream = text->getStream();
    for (size_t i = 0; i < stream.size() && stream[i] != QorDB::textyp::kEndMarker; ++i) {
      if (stream[i] != 0) {
        AppendUtf8(TivaneCore::OneByteCharacter(stream[i]), characters);
        continue;
      }
      if (i + 6 > stream.size()) break;
      if (stream[i + 1] == TivaneCore::kTextFont) {
        const int font = QorDB::texparvalue(&stream[i], stream.data() + stream.size());
        const int index = TivaneCore::GetFontIndex(font, job->fontCache);
        const TivaneFontInfo* info = index >= 0 ? gFontList.GetFont(index) : nullptr;
        if (!fonts.empty()) fonts += ", ";
        fonts += job->fontCache->GetFontName(font);
        if (info && info->name != job->fontCache->GetFontName(font))
          fonts += " (" + info->name + ")";
      }
      i += 5;
    }
    const QorDB::Object* outlines = texvecvhswa(text, false);
    const QorDB::List* group = outlines ? outlines->asList() : nullptr;
    log << "  text \"" << characters << "\": font " << (fonts.empty() ? "(default)" : fonts)
        << ", compounds " << (group ? group->getCount() : 0) << ", paths " << CountPaths(outlines)
        << ", paint " << text->getPaint() << "\n";
  }
}

}  // namespace

int RunStroke(const std::filesystem::path& in, const std::filesystem::path& out,
              const StrokeRequest& request, std::ostream& log) {
  int result = 0;
  jobstr* job = OpenSource(in, out, log, result);
  if (!job) return result;
  if (result == 0) {
    {
      TivaneLib::ProcessingMode scope(job, GetActionString("STROKE"), 57, true);
      QorDB::selectAll(jobGetSpahan(job));
      const int left = request.width / 2;
      const int right = request.width - left;
      if (request.dash > 0) {
        double pattern[kDashPatternSize];
        std::fill(pattern, pattern + kDashPatternSize, kDashUnset);
        pattern[0] = 0;
        pattern[1] = request.dash;
        pattern[2] = request.gap;
        Dasher(left, right, 4, 4, 0, pattern).StrokeObjects(job);
      } else {
        Stroker(left, right, 4, 4, 0).StrokeObjects(job);
      }
      QorDB::deselectAll(jobGetSpahan(job));
    }
    log << "stroke every path, width " << request.width;
    if (request.dash > 0) log << ", dashes " << request.dash << " gaps " << request.gap;
    log << "\n";
    PrintStrokes(job, log);
    result = SaveJobFile(job, out, 0);
    log << "save as " << out.string() << "\n  result " << result << "\n";
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, [&log](jobstr* check) { PrintStrokes(check, log); });
}

namespace {

// Whether the paint number names a record of the job's paint table.
bool PaintExists(const jobstr* job, int paint) {
  const PaintStore* store = GetPaintStore(job);
  const int64_t count = store ? static_cast<int64_t>(store->table.entries.size()) : 0;
  if (paint >= 0 && paint < kFixedPaintCount) return paint < count;
  return paint >= kPaintNumberBase && paint - kPaintNumberBase < count;
}

// The characters of a UTF-8 text; false, with the offset of the first bad
// byte in `bad`, when it is not valid UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
bool DecodeUtf8(const std::string& text, std::u32string& characters, size_t& bad) {
  characters.clear();
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned lead = byte(i);
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      length = 1, value = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4, value = lead & 0x07, least = 0x10000;
    } else {
      bad = i;
      return false;
    }
    if (text.size() - i < length) {
      bad = i;
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) {
        bad = i;
        return false;
      }
      value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
      bad = i;
      return false;
    }
    characters.push_back(value);
    i += length;
  }
  return true;
}

std::string CharacterName(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

// The bytes of a one-byte text that hold `text` in font `font`; false, with
// the reason in `error`, when the text is not UTF-8, holds a control
// character, a character beyond Windows-1252 (the set a text's bytes hold),
// or one the font cannot draw.
bool TextBytes(jobstr* job, const std::string& text, int font, std::string& bytes,
               std::string& error) {
  std::u32string characters;
  size_t bad = 0;
  if (!DecodeUtf8(text, characters, bad)) {
    error = "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")";
    return false;
  }
  bytes.clear();
  for (const char32_t character : characters) {
    const int code = TivaneCore::OneByteCode(character);
    if (character < 0x20 || character == 0x7F) {
      error = "the text holds the control character " + CharacterName(character);
      return false;
    }
    if (code < 0) {
      error = CharacterName(character) + " is not a Windows-1252 character, which texts hold";
      return false;
    }
    if (!TivaneCore::HasGlyph(font, code, job->fontCache)) {
      error = "the font " + job->fontCache->GetFontName(font) + " has no character " +
              CharacterName(character);
      return false;
    }
    bytes.push_back(static_cast<char>(code));
  }
  return true;
}

// The paint of a text typed without a paint: 100 % of the job's Black
// (its process black, else the separation named Black), no other
// separation painted; found in the paint table or added to it. -1 when the
// job has no Black.
int BlackTextPaint(jobstr* job) {
  int slot = sepgetcmyk(job, 3);
  if (slot < 0) slot = TivaneLib::FindSeparation(job, "Black");
  if (slot < 0 || slot >= 64) return -1;
  return FlatPaint(job, slot, 100);
}

}  // namespace

int RunText(const std::filesystem::path& in, const std::filesystem::path& out,
            const std::string& text, const std::string& font, double sizePoints, int paint,
            std::ostream& log, const StationNumberRequest& station) {
  int result = 0;
  jobstr* job = OpenSource(in, out, log, result);
  if (!job) return result;
  if (result == 0 && texfonini() != 0) {
    log << "tivane_host: no fonts are installed\n";
    result = 1;
  }
  if (result == 0 && paint == kTextPaintBlack) {
    paint = BlackTextPaint(job);
    if (paint < 0) {
      log << "tivane_host: " << in.string()
          << " has no Black separation for the text; give its paint with --paint N\n";
      result = 1;
    }
  }
  if (result == 0 && !PaintExists(job, paint)) {
    log << "tivane_host: the job has no paint " << paint << "\n";
    result = 1;
  }
  if (result == 0) {
    QorSys::tn_rectangle<int> box;
    measureall(jobGetSpahan(job), box);
    const int v = static_cast<int>((int64_t{box.top} + box.bottom) / 2);
    const int h = static_cast<int>((int64_t{box.left} + box.right) / 2);
    std::vector<int32_t> parameters(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    parameters[TivaneCore::kTextFont] =
        font.empty() ? TivaneCore::fondef(job->fontCache) : texfon(job, font.c_str());
    for (const TivaneCore::FontCaching::MissingFont& missing : job->fontCache->GetMissingFonts()) {
      log << "  font " << missing.name << " is missing, replaced by " << missing.standIn << "\n";
    }
    parameters[TivaneCore::kTextSize] =
        static_cast<int32_t>(sizePoints * QorDB::getppi() / 72.0 + 0.5);
    parameters[TivaneCore::kTextPaint] = paint;
    std::string bytes;
    std::string error;
    if (!TextBytes(job, text, parameters[TivaneCore::kTextFont], bytes, error)) {
      log << "tivane_host: " << error << "\n";
      jobClose(job);
      return 1;
    }
    QorDB::Object* made = nullptr;
    if (texbeg(v, h) == 0) {
      texadd(parameters.data(), bytes.c_str());
      made = texend(job);
    }
    if (!made) {
      log << "tivane_host: the text could not be made\n";
      result = 1;
    } else {
      QorDB::Layer* layer = laycur(job);
      if (!layer) layer = laynew(job, "Text", 0, nullptr);
      QorDB::addontop(layer, made);
      log << "add the text at v " << v << " h " << h << "\n";
      if (station.stationNumber) MarkStationNumber(job, made, station, log);
      PrintTexts(job, log);
      result = SaveJobFile(job, out, 0);
      log << "save as " << out.string() << "\n  result " << result << "\n";
    }
  }
  jobClose(job);
  if (result != 0) return 1;
  return Reopen(out, log, [&log](jobstr* check) { PrintTexts(check, log); });
}

int RunMakeSample(const std::filesystem::path& out, const SampleJobOptions& options,
                  std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  jobnewwin(job);
  AddSampleJob(job, options);
  if (options.mapped > 0) {
    const std::filesystem::path picture = MappedSamplePicturePath(out);
    std::string error;
    if (!WriteMappedSamplePicture(picture, error) ||
        !AddMappedPictures(job, picture, options.mapped, error)) {
      log << "tivane_host: " << error << "\n";
      jobClose(job);
      return 1;
    }
    log << "write the picture " << picture.string() << " and " << options.mapped
        << " mapped objects over it (" << options.mapped / 2 << " over an internal map)\n";
  }
  if (options.parameters && AddSampleParameterArtwork(job, log) != 0) {
    jobClose(job);
    return 1;
  }
  log << "write the sample job (" << options.separations << " separations, " << options.paths << " "
      << SamplePaintName(options.paint) << " paths on " << options.layers << " layers) to "
      << out.string() << "\n";
  const int result = SaveJobFile(job, out, 0);
  log << "  result " << result << "\n";
  if (result == 0) PrintSummary(SummarizeJob(job, out), log);
  jobClose(job);
  return result == 0 ? 0 : 1;
}

}  // namespace TivaneHost
