/*
 * Makes a CMYK-plus-alpha sample picture, lays it out in a job as mapped objects, counts the maps
 * a job's objects use, and lists or exports those maps as TIFF files. The sample's pixels come
 * from one pure function; its file must exist before the step that builds maps from it and puts
 * paths painted with them on a new layer. Counting walks the object tree without changing the job,
 * and the command that maps a job's pictures counts before and after to report the difference.
 * Both commands create their own job and close it on every path, returning 0 or 1. Exported images
 * gather in one output set, committed only if no write failed.
 */
#include "tools/host_mapped.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_analysis.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/map_streams.h>
#include <kernel/contone/placed_picture_mapping.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_list.h>

#include "tools/host_failure_reason.h"
#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_tiff_file.h"

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

// The share of a grid cell the largest picture takes along each side.
constexpr double kMappedCellShare = 0.9;

// Whether the file starts as a TIFF does ("II*\0" or "MM\0*").
bool IsTiffFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  // A file shorter than four bytes fails the read and so is not taken for a TIFF.
  if (!in.read(head, sizeof head)) return false;
  const std::string text(head, sizeof head);
  // The lengths are given because both signatures contain a zero byte: built from a plain literal,
  // "MM\0*" would stop after "MM" and never equal the four bytes read.
  return text == std::string("II*\0", 4) || text == std::string("MM\0*", 4);
}

// Every tag is set before the first scanline, since libtiff settles the layout of the data when
// writing starts. One row buffer is refilled for each line, five bytes per pixel in the order C,
// M, Y, K, alpha. False as soon as a line is not written.
bool WriteMappedSampleRows(TIFF* tiff) {
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kMappedSampleColumns));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kMappedSampleRows));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 5);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  // CMYK accounts for four of the five samples, so the fifth has to be declared. Unassociated
  // means the ink values are stored as they are, not multiplied by the alpha.
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(kMappedSamplePpi));
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(kMappedSamplePpi));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
  TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Tivane Host");
  std::vector<unsigned char> row(static_cast<size_t>(kMappedSampleColumns) * 5);
  for (int y = 0; y < kMappedSampleRows; ++y) {
    for (int x = 0; x < kMappedSampleColumns; ++x) {
      const MappedSamplePixel p = MappedSamplePixelAt(y, x);
      unsigned char* at = &row[static_cast<size_t>(x) * 5];
      at[0] = p.cyan;
      at[1] = p.magenta;
      at[2] = p.yellow;
      at[3] = p.black;
      at[4] = p.alpha;
    }
    if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) != 1) return false;
  }
  return true;
}

// The distinct picture files of a map's external channels, appended to
// `files` when new.
void AddMapPictureFiles(const jobstr* job, int map, std::vector<std::filesystem::path>& files) {
  // Slots -2 and -1 are asked for as well as the ones from 0 up, so a file used only there is
  // listed too.
  for (int slot = -2; slot < kMapSlotCount; ++slot) {
    const int element = mapelenum(job, map, slot);
    // A negative element means the slot is empty; an internal element is passed over because only
    // external channels contribute picture files.
    if (element < 0 || mapeleisint(job, element)) continue;
    const QorSys::filref* ref = mapfilref(job, element);
    if (!ref || ref->isEmpty()) continue;
    const std::filesystem::path file(ref->getFullPathAsUtf8());
    // The caller passes the same list for map after map, so a picture shared by several maps
    // appears once, in the order first met.
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
}

}  // namespace

MappedSamplePixel MappedSamplePixelAt(int row, int column) {
  // Integer ramp from 0 at the first position to exactly 255 at the last, rounded down between:
  // with length 101, position 50 gives 50 * 255 / 100 = 127. A length of 1 would divide by zero,
  // so it gives 0.
  const auto ramp = [](int at, int length) {
    return static_cast<unsigned char>(length > 1 ? at * 255 / (length - 1) : 0);
  };
  MappedSamplePixel p{};
  p.cyan = ramp(column, kMappedSampleColumns);
  p.magenta = ramp(row, kMappedSampleRows);
  // row + column runs from 0 to rows + columns - 2, which makes rows + columns - 1 positions; with
  // that length the bottom right corner reaches 255 and the value cannot overflow the byte.
  p.yellow = ramp(row + column, kMappedSampleRows + kMappedSampleColumns - 1);
  // A band across the middle quarter of the height: with 80 rows it would cover rows 30 to 49.
  p.black = (row >= kMappedSampleRows * 3 / 8 && row < kMappedSampleRows * 5 / 8) ? 200 : 0;
  // A disc of the picture's smaller half-size less a few pixels, measured
  // from pixel centres.
  const double dv = row + 0.5 - kMappedSampleRows / 2.0;
  const double dh = column + 0.5 - kMappedSampleColumns / 2.0;
  // For a picture of 80 by 100 pixels this gives 80 / 2 - 4 = 36, so the disc stays clear of the
  // edges. The test below compares squares and needs no root.
  const double radius = std::min(kMappedSampleRows, kMappedSampleColumns) / 2.0 - 4;
  p.alpha = dv * dv + dh * dh <= radius * radius ? 255 : 0;
  return p;
}

std::filesystem::path MappedSamplePicturePath(const std::filesystem::path& job) {
  std::filesystem::path picture = job;
  // Only the last part of the path changes: "dir/a.ext" gives "dir/a-mapped.tif". Jobs in one
  // directory whose names differ only in the extension therefore share a picture name.
  picture.replace_filename(job.stem().string() + "-mapped.tif");
  return picture;
}

// Returns true only once the new file has been committed; on every false return `error` holds the
// reason. An existing file is replaced only if it begins as a TIFF does.
bool WriteMappedSamplePicture(const std::filesystem::path& path, std::string& error) {
  std::error_code code;
  if (std::filesystem::exists(path, code) && !IsTiffFile(path)) {
    error = path.string() + " exists and is not a TIFF file; it is left alone";
    return false;
  }
  QorSys::ReplacingOutput output;
  if (!output.Open(path.string())) {
    error = output.Error();
    return false;
  }
  // libtiff closes the descriptor it is given: it gets one of its own.
  const int fd = ::dup(output.Descriptor());
  // A failed dup goes straight to the error branch below, without calling libtiff.
  TIFF* tiff = fd < 0 ? nullptr : TIFFFdOpen(fd, path.c_str(), "w");
  if (!tiff) {
    // When the open fails, libtiff has not taken over the duplicate, so it is closed here.
    if (fd >= 0) ::close(fd);
    error = "cannot write " + path.string();
    return false;
  }
  const bool written = WriteMappedSampleRows(tiff);
  // TIFFClose writes the directory; a failure there shows in the flush.
  const bool flushed = written && TIFFFlush(tiff) == 1;
  // Closed whether or not the rows were written, to release the handle and its descriptor, and
  // before the commit, so that libtiff is finished with the file by then.
  TIFFClose(tiff);
  if (!flushed) {
    error = "cannot write " + path.string();
    return false;
  }
  if (!output.Commit()) {
    error = output.Error();
    return false;
  }
  return true;
}

// Needs a job with a map store and all four process separations, and a picture file already
// written. The layer is made after the last check, so a false return leaves no new layer or path.
// A count of 0 or less is a success that changes nothing.
bool AddMappedPictures(jobstr* job, const std::filesystem::path& picture, int count,
                       std::string& error) {
  if (count <= 0) return true;
  if (!mapGetStore(job)) {
    error = "the job has no map store";
    return false;
  }
  for (int process = 0; process < 4; ++process) {
    if (sepgetcmyk(job, process) < 0) {
      error = "mapped pictures need the four process separations";
      return false;
    }
  }
  std::error_code code;
  QorSys::filref ref;
  // The reference holds an absolute path, so it does not depend on the directory the command was
  // started in.
  ref.SetPath(std::filesystem::absolute(picture, code).string());
  // The picture's four colour channels on the process separations.
  const int external = mapdattif(job, ref);
  // The map must exist, have channels and be external; an internal one here would spoil the split
  // between the two kinds made below.
  if (external < 0 || maphascha(job, external) < 0 || mapisint(job, external)) {
    error = picture.string() + " gives no map";
    return false;
  }
  // Rounded down: a count of 5 gives 2 objects over the internal map and 3 over the external one,
  // and a count of 1 makes no internal map at all.
  const int internalCount = count / 2;
  int internal = -1;
  if (internalCount > 0) {
    // The same channels with the alpha as the opacity: the kernel makes such
    // a map internal, its channels copied into the job's contone file. The
    // kernel keeps a picture's extra channels as their complement (the way
    // picture files store spot inks), so an alpha whose 255 is opaque is
    // taken inverted.
    internal = mapdattifopa(job, ref, -1, -1, 0, 100);
    if (internal < 0 || !mapisint(job, internal) || !maphasopa(job, internal)) {
      error = picture.string() + " gives no internal map with an opacity";
      return false;
    }
  }

  int pictureRows = 0;
  int pictureColumns = 0;
  mapsiz(job, external, 1.0, &pictureRows, &pictureColumns);
  if (pictureRows <= 0 || pictureColumns <= 0) {
    error = picture.string() + " has no size";
    return false;
  }
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  // Finds the smallest number of columns whose square is at least the count, then rounds the rows
  // up: 5 objects take 3 columns and 2 rows, leaving one cell free. The product is taken in 64
  // bits so that it cannot overflow.
  int gridColumns = 1;
  while (int64_t{gridColumns} * gridColumns < count) ++gridColumns;
  const int gridRows = (count + gridColumns - 1) / gridColumns;
  const double cellHeight = (static_cast<double>(border.bottom) - border.top) / gridRows;
  const double cellWidth = (static_cast<double>(border.right) - border.left) / gridColumns;
  // One factor for both directions keeps the picture's proportions. The 1.0 in the list means a
  // small picture is never enlarged; otherwise the tighter side of the cell decides.
  const double scale = std::min({1.0, kMappedCellShare * cellHeight / pictureRows,
                                 kMappedCellShare * cellWidth / pictureColumns});
  // At least 1 in each direction, so a strong reduction cannot round the rectangle down to
  // nothing.
  const int height = std::max(1, static_cast<int>(std::lround(pictureRows * scale)));
  const int width = std::max(1, static_cast<int>(std::lround(pictureColumns * scale)));
  const int axis = static_cast<int>(std::lround(10000 * scale));

  QorDB::Layer* layer = laynew(job, "Mapped pictures", 0, nullptr);
  for (int i = 0; i < count; ++i) {
    // Each position is worked out from the cell's index, not added to the previous one, so
    // rounding errors do not build up across the grid. With 3 columns, object 4 is in row 1,
    // column 1.
    const int v = border.top + static_cast<int>(cellHeight * (i / gridColumns));
    const int h = border.left + static_cast<int>(cellWidth * (i % gridColumns));
    // The picture's origin at the cell's corner, its axes scaled alike.
    const int geometry[6] = {v, h, v + axis, h, v, h + axis};
    // The external map comes first: of 5 objects, 0 to 2 use it and 3 and 4 use the internal one.
    const int map = i < count - internalCount ? external : internal;
    QorDB::Path* path = QorDB::rec2pat(v, h, v + height, h + width);
    path->setPaint(painewmap(job, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                             kNoSoftMask, kPaintNoScreen));
    QorDB::objins(layer, path);
  }
  winupdvie(job);
  return true;
}

// Walks the tree with an explicit stack instead of recursion. The order of visits does not matter,
// because objects are only counted and map numbers go into sets, which keep each one once. A job
// without a tree gives a usage of zeros.
MapUsage CountMapUsage(const jobstr* job) {
  MapUsage usage;
  const QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return usage;
  std::set<int> external;
  std::set<int> internal;
  // Layers and groups are walked into; a compound counts once, as the one
  // object its members paint.
  std::vector<const QorDB::Object*> pending;
  for (const QorDB::Object* o = tree->getHeader(); o; o = o->getNext()) pending.push_back(o);
  while (!pending.empty()) {
    const QorDB::Object* object = pending.back();
    pending.pop_back();
    const QorDB::List* list = object->asList();
    // Layers are opened first, whatever their properties; any other list is opened unless it is a
    // compound, which falls through to the paint test below.
    if (list && (object->isLayer() || !object->hasProperties(QorDB::kPropCompound, true))) {
      for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) pending.push_back(m);
      continue;
    }
    const paityp* paint = paipoi(job, object->getPaint());
    if (!paint || paint->fla != kPaintMapped) continue;
    ++usage.mappedObjects;
    const int map = paint->ref;
    // The object has already been counted, so one whose map has no channels still adds to
    // mappedObjects but to neither set of maps.
    if (maphascha(job, map) < 0) continue;
    (mapisint(job, map) ? internal : external).insert(map);
  }
  usage.externalMaps = static_cast<int>(external.size());
  usage.internalMaps = static_cast<int>(internal.size());
  // Only external maps are searched for files. The set yields them in ascending order, so the list
  // comes out the same for the same job.
  for (int map : external) AddMapPictureFiles(job, map, usage.pictureFiles);
  return usage;
}

void PrintMapUsage(const MapUsage& usage, std::ostream& out) {
  if (usage.mappedObjects == 0) return;
  out << "  mapped objects " << usage.mappedObjects << ", maps " << usage.externalMaps
      << " external, " << usage.internalMaps << " internal, picture files "
      << usage.pictureFiles.size() << "\n";
  for (const std::filesystem::path& file : usage.pictureFiles) {
    // A picture the run wrote waits in the output set until the commit.
    std::error_code code;
    const bool there =
        std::filesystem::exists(file, code) || QorSys::OutputSet::Holds(file.string());
    out << "    picture file " << file.string() << (there ? "" : " missing") << "\n";
  }
}

namespace {

// The resolution of a map's stream in pixels per inch, 0 when it has none.
template <class Stream>
double StreamResolution(const Stream& stream) {
  // The resolution is a fraction: 3000000 over 10000 gives 300. Both parts must be positive, which
  // also rules out a division by zero.
  const long numerator = stream.GetResNumerator();
  const long denominator = stream.GetResDenumerator();
  return numerator > 0 && denominator > 0
             ? static_cast<double>(numerator) / static_cast<double>(denominator)
             : 0.0;
}

// Writes every line of `stream` as an uncompressed 8-bit TIFF at
// `resolution` pixels per inch (72 when 0): one channel gray (0 white, as
// map bytes are ink), four CMYK, other counts separated with that many
// inks. The file appears only whole.
bool WriteStreamTiff(QorSys::QorImageStreamBase& stream, double resolution,
                     const std::filesystem::path& path, std::ostream& log) {
  const int width = stream.GetWidth();
  const int height = stream.GetHeight();
  const int planes = stream.GetPlanes();
  // Checked before the file is created, so an empty stream leaves no file behind.
  if (width <= 0 || height <= 0 || planes <= 0) {
    log << path.string() << ": nothing to write (" << width << " x " << height << ", " << planes
        << " channels)\n";
    return false;
  }
  HostTiffLayout layout;
  layout.width = width;
  layout.height = height;
  layout.samplesPerPixel = planes;
  layout.resolution = resolution > 0 ? resolution : 72.0;
  HostTiffFile file(path, layout);
  // Write takes a full row from the stream's line, so a pitch shorter than a row would make it
  // read past the end of the line.
  if (!file.IsOpen() || static_cast<size_t>(stream.GetPitch()) < file.RowBytes()) {
    const std::string reason = file.Error().empty() ? "lines too short" : file.Error();
    log << path.string() << ": cannot be created (" << reason << ")\n";
    return ReportWriteFailure(path, reason);
  }
  for (int y = 0; y < height; ++y) {
    // The stream hands out its lines in sequence, one per call; y only counts them and names the
    // line in the message.
    const uint8_t* source = stream.GetLine();
    if (!source) {
      log << path.string() << ": line " << y << " could not be read\n";
      return false;
    }
    // A failed write ends the loop early; the result and the reason are then taken from Finish and
    // Error below.
    if (!file.Write(source)) break;
  }
  if (file.Finish()) return true;
  log << path.string() << ": cannot be written (" << file.Error() << ")\n";
  return ReportWriteFailure(path, file.Error());
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

// Opens the job, maps its placed pictures and saves it under the new name. The job is saved even
// when nothing was mapped, and the return value depends on the open and the save alone.
int RunMapPictures(const std::filesystem::path& file, const std::filesystem::path& out,
                   bool skipLinked, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  int result = OpenJobFile(job, file);
  if (result != 0) {
    log << "cannot open " << file.string() << " (result " << result << ")\n";
    jobClose(job);
    return 1;
  }
  const MapUsage before = CountMapUsage(job);
  const bool mapped = mapAllPictures(job, skipLinked);
  const MapUsage after = CountMapUsage(job);
  // Objects mapped before the command are subtracted: 3 before and 8 after are reported as 5.
  log << "mapped " << (mapped ? after.mappedObjects - before.mappedObjects : 0) << " pictures\n";
  result = SaveJobFile(job, out, 0);
  log << "save " << out.string() << "\n  result " << result << "\n";
  jobClose(job);
  return result == 0 ? 0 : 1;
}

// With a null `exportDir` the maps are only listed. Otherwise each map that is not empty is also
// written as map-N.tif, its opacity as map-N-opacity.tif, and the external files behind the maps
// as file-N.tif, N being the index in the store.
int RunMaps(const std::filesystem::path& file, const std::filesystem::path* exportDir,
            std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  const int opened = OpenJobFile(job, file);
  if (opened != 0) {
    log << "cannot open " << file.string() << " (result " << opened << ")\n";
    jobClose(job);
    return 1;
  }
  // One failure makes this false for good, but the loops go on, so the log covers the remaining
  // maps too.
  bool ok = true;
  // The exported images replace an earlier export's together, only when
  // every one of them was written.
  std::optional<QorSys::OutputSet> outputs;
  if (exportDir) {
    std::error_code code;
    std::filesystem::create_directories(*exportDir, code);
    if (code) {
      log << exportDir->string() << ": " << code.message() << "\n";
      jobClose(job);
      return 1;
    }
    // Set up before the first image is written, so that all of them belong to the same set.
    outputs.emplace(exportDir->string());
  }
  const mapstr* store = mapGetStore(job);
  const int maps = store ? static_cast<int>(store->maps.size()) : 0;
  for (int map = 0; map < maps; ++map) {
    const TivaneLib::MappedPicture picture(*job, map);
    // Empty maps are skipped without renumbering, so the number in the log and the file name
    // remains the map's index in the store.
    if (picture.IsEmpty()) continue;
    // The same list names the separations in the log and selects the channels of the exported
    // stream, so the names tell which channels the image holds.
    const std::vector<int> slots = picture.GetSeparations(false, false, nullptr);
    log << "map " << map << ": " << picture.GetWidth() << " x " << picture.GetHeight()
        << ", separations";
    for (const int slot : slots) log << " " << GetSeparationName(job, slot);
    int black = -1;
    log << ", cmyk " << YesNo(picture.CanOutputAsCmyk(nullptr)) << ", separation "
        << YesNo(picture.CanOutputAsSeparation(nullptr)) << ", gray "
        << static_cast<int>(picture.AnalizeGrayColors(&black, nullptr)) << ", opacity "
        << static_cast<int>(picture.AnalizeUniformOpacityChannel()) << "\n";
    if (!exportDir) continue;
    const std::string name = "map-" + std::to_string(map);
    TivaneLib::MappedPictureStream stream(*job, map, slots, true);
    // The write stands to the left of && so that it still runs after an earlier failure; with `ok`
    // first, the remaining images would be skipped. The opacity export below does the same.
    ok = WriteStreamTiff(stream, StreamResolution(stream), *exportDir / (name + ".tif"), log) && ok;
    if (picture.HasOpacityChannel()) {
      TivaneLib::OpacityPictureStream opacity(*job, map, kOpaque);
      ok = WriteStreamTiff(opacity, StreamResolution(opacity), *exportDir / (name + "-opacity.tif"),
                           log) &&
           ok;
    }
  }
  log << "internal maps: " << YesNo(mapjobhasint(job)) << "\n";
  if (exportDir && store) {
    for (size_t f = 0; f < store->files.size(); ++f) {
      const Map::File& record = store->files[f];
      // Records without channels have no image to write; those for which isict() holds are left
      // out as well.
      if (record.isict() || record.channelCount <= 0) continue;
      TivaneLib::ExternalMappedPictureStream stream(*job, static_cast<int>(f));
      if (!stream.IsOpen()) continue;
      const std::filesystem::path target = *exportDir / ("file-" + std::to_string(f) + ".tif");
      if (WriteStreamTiff(stream, StreamResolution(stream), target, log)) {
        log << "file " << f << ": " << record.GetFilRef().getFullPathAsUtf8() << "\n";
      } else {
        ok = false;
      }
    }
  }
  // The streams and pictures above refer to the job, but each ended with its loop pass, so it can
  // be closed before the outputs are committed.
  jobClose(job);
  if (!ok) {
    // The images listed above go with the dropped set.
    log << "tivane_host: " << file.string() << ": not every map was exported; no image is kept, "
        << "the earlier files in " << exportDir->string() << " are as they were\n";
    // Returns without committing, so none of the images written so far replaces an earlier file.
    return 1;
  }
  // Without an export there is no set to commit, and the listing alone counts as success.
  return outputs ? CommitHostOutputs(*outputs, log) : 0;
}

}  // namespace TivaneHost
