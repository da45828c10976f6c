// Mapped pictures of the sample job: the CMYK-plus-alpha picture the sample
// generator writes beside the job, the objects it adds over maps of that
// picture (external maps, and internal ones whose channels live in the job's
// contone file), and what the host's summary counts of a job's maps.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

class jobstr;

namespace TivaneHost {

// The sample picture: 8-bit CMYK with an unassociated alpha as fifth sample.
inline constexpr int kMappedSampleRows = 120;
inline constexpr int kMappedSampleColumns = 180;
inline constexpr int kMappedSamplePpi = 150;

// The five samples of pixel (row, column) of the sample picture: cyan rises
// along the columns, magenta along the rows, yellow along the diagonal,
// black is a band across the middle rows, and the alpha is an opaque disc
// centred in the picture, transparent outside.
struct MappedSamplePixel {
  unsigned char cyan, magenta, yellow, black, alpha;
};
MappedSamplePixel MappedSamplePixelAt(int row, int column);

// Where the sample generator puts the picture of a job written to `job`:
// "<job name>-mapped.tif" beside it.
std::filesystem::path MappedSamplePicturePath(const std::filesystem::path& job);

// Writes the sample picture with libtiff, uncompressed, to `path` (through a
// temporary file beside it, so that a failure leaves no half picture). A file
// already there is replaced only when it is a TIFF; false, with `error` set,
// otherwise or on failure.
bool WriteMappedSamplePicture(const std::filesystem::path& path, std::string& error);

// Adds `count` objects with mapped-picture paints over the picture at
// `picture` on a layer of their own, at distinct places of a grid over the
// job's border, each at most a cell's size: the first count - count / 2 over
// the picture's external map (its CMYK channels on the process separations),
// the others over an internal map (the channels and, as its opacity, the
// alpha copied into the job's contone file). The job needs its process
// separations. False, with `error` set, when a map cannot be made.
bool AddMappedPictures(jobstr* job, const std::filesystem::path& picture, int count,
                       std::string& error);

// The maps of a job as the objects use them.
struct MapUsage {
  int mappedObjects = 0;  // objects whose paint is a mapped picture
  int externalMaps = 0;   // distinct maps of those paints over picture files
  int internalMaps = 0;   // ... over channels of the job's contone file
  // The distinct picture files of the external maps' channels, by map
  // number.
  std::vector<std::filesystem::path> pictureFiles;
};
MapUsage CountMapUsage(const jobstr* job);

// Prints the usage: a line of counts and a line per picture file (with
// "missing" when the file is not there); nothing for a job without mapped
// objects.
void PrintMapUsage(const MapUsage& usage, std::ostream& out);

// `tivane_host map-pictures FILE OUT [--skip-linked]`: maps every placed
// TIFF and JPEG picture of the job into maps, prints "mapped N pictures"
// and saves the job to OUT. 1 when the job cannot be read or saved.
int RunMapPictures(const std::filesystem::path& file, const std::filesystem::path& out,
                   bool skipLinked, std::ostream& log);

// `tivane_host maps FILE [--export DIR]`: a line per map (size, separations,
// CMYK and one-separation output, gray and opacity analysis) and whether the
// job paints with an internal map; with `exportDir` each map's separations
// (display order, with the map's colours) as DIR/map-N.tif, its opacity as
// DIR/map-N-opacity.tif and every picture file's channels as DIR/file-N.tif.
int RunMaps(const std::filesystem::path& file, const std::filesystem::path* exportDir,
            std::ostream& log);

}  // namespace TivaneHost
