// The picture files that objects use: placed pictures in the artwork, one
// entry per object and file; objects without a picture add nothing.
#include <kernel/edit/used_pictures.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/eps_pictures.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/separation_edit.h>

#include "tests/kernel/picture/raster_fixtures.h"

#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/visitor.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Four paths go on one layer: two with the placed picture's paint, one with a flat paint and one
// that carries the property bit the visitors are given. One walk over the job's tree with the
// artwork visitor must leave two entries. The entries are read from the soft-mask visitor, because
// the artwork visitor is handed a pointer to it and both report into that one list.
TEST(UsedPictures, PlacedPicturesOfTheArtworkAreListedPerObject) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  // The process id in the name keeps test processes that run at the same time from writing or
  // removing each other's file.
  const std::filesystem::path eps =
      std::filesystem::temp_directory_path() / ("used_pictures_" + std::to_string(::getpid()) + ".eps");
  // The stream is a temporary, so it is flushed and closed at the end of this statement and
  // epsRead finds the whole file.
  std::ofstream(eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EOF\n";
  QorSys::filref ref;
  ref.SetPath(eps.string());
  const int picture = epsRead(job, ref);
  // The number must be known to be non-negative before it is cast to uint16_t below: -1 would
  // become 65535 and look like a picture number.
  ASSERT_GE(picture, 0);
  const int frame[6] = {0, 0, 100, 0, 0, 100};
  const uint16_t placed = painewepsf(job, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                     Normal, kNoSoftMask, 0, 0);
  uint8_t values[64] = {};
  const uint16_t flat = painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false);
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  // The placed paint is used twice so that a list kept per file or per paint would show up as one
  // entry instead of two; the flat paint between them must add none.
  for (const uint16_t paint : {placed, flat, placed}) {
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(paint);
    QorDB::objins(layer, path);
  }
  QorDB::Path* deleted = QorDB::rec2pat(0, 0, 100, 100);
  deleted->setPaint(placed);
  // This path has the placed paint too, so if the walk did not skip the bit, which both visitors
  // get as their second argument, the list would hold three entries.
  deleted->setProperties(0x20000, true);
  QorDB::objins(layer, deleted);

  // Declared before the artwork visitor, which takes its address and so must not outlive it.
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  QorDB::AcceptVisitor(artwork, jobGetSpahan(job));
  const std::vector<UsedPictureEntry>& used = masks.GetUsedPictures();
  // Fatal on a wrong count, because used[0] and used[1] are indexed below.
  ASSERT_EQ(used.size(), 2u);
  for (const UsedPictureEntry& entry : used) {
    EXPECT_EQ(entry.paint, placed);
    EXPECT_EQ(*entry.file, ref);
    EXPECT_EQ(entry.inSoftMask, 0);
    EXPECT_EQ(entry.owner, nullptr);
  }
  // Both entries agree in paint and file, so only the object tells them apart; without this check
  // one path listed twice would pass.
  EXPECT_NE(used[0].object, used[1].object);
  jobClose(job);
  std::filesystem::remove(eps);
}

// A mapped image whose separations all come from one picture file names
// that file once.
TEST(UsedPictures, MappedImageNamesItsPictureFileOnce) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  // Separations 0 to 3 are set up in the job before the image is mapped.
  for (int p = 0; p < 4; ++p) sepnewcmyk(job, p, true);
  const std::filesystem::path tif =
      std::filesystem::temp_directory_path() / ("used_pictures_" + std::to_string(::getpid()) + ".tif");
  const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 3, 4, 0, 150);
  std::ofstream(tif, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  QorSys::filref ref;
  ref.SetPath(tif.string());
  const int map = mapdattif(job, ref);
  ASSERT_GE(map, 0);
  const int frame[6] = {0, 0, 100, 0, 0, 100};
  const uint16_t mapped = painewmap(job, 0, static_cast<uint16_t>(map), frame, kOpaque, Normal,
                                    kNoSoftMask, kPaintNoScreen);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  path->setPaint(mapped);
  QorDB::objins(laynew(job, "Artwork", 0, nullptr), path);

  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  QorDB::AcceptVisitor(artwork, jobGetSpahan(job));
  const std::vector<UsedPictureEntry>& used = masks.GetUsedPictures();
  // One path with one map gives one entry, although the map serves several separations; an entry
  // for each separation would make the count larger than 1.
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].paint, mapped);
  ASSERT_NE(used[0].file, nullptr);
  EXPECT_EQ(*used[0].file, ref);
  EXPECT_EQ(used[0].object, path);
  jobClose(job);
  std::filesystem::remove(tif);
}

}  // namespace

namespace {

// The picture name of a mapped image is the name of the file the used-picture
// collector lists for its paint: the file an external map's channels are read
// from, and the file an internal map was copied from. Placed pictures are
// named for their file, the unknown picture and other paints not at all.
TEST(UsedPictures, MappedImagesAreNamedForTheFileTheirChannelsComeFrom) {
  TivaneLibInitialize();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  for (int p = 0; p < 4; ++p) sepnewcmyk(job, p, true);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("picture_names_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Writes a fixture image into the folder and returns its reference; the stream is closed before
  // the return, so the caller can map the file at once.
  const auto write = [&](const std::string& name, int extras) {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 3, 4, extras, 150);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    ref.SetPath((folder / name).string());
    return ref;
  };
  // Names in UTF-8, as the kernel holds them.
  const QorSys::filref outside = write("B\xC3\xBCro \xE2\x80\x93 \xE2\x82\xAC.tif", 0);
  const QorSys::filref copied = write("\xE5\x86\x99\xE7\x9C\x9F.tif", 1);
  const int external = mapdattif(job, outside);
  ASSERT_GE(external, 0);
  // This check and the one on the internal map make sure that the cases below cover both kinds of
  // map; if both calls gave the same kind, one route to the name would go untested.
  ASSERT_FALSE(mapisint(job, external));
  const int internal = mapdattifopa(job, copied, -1, -1, 0, 100);
  ASSERT_GE(internal, 0);
  ASSERT_TRUE(mapisint(job, internal));
  const std::filesystem::path eps = folder / "Art.eps";
  std::ofstream(eps) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EOF\n";
  QorSys::filref epsRef;
  epsRef.SetPath(eps.string());
  const int picture = epsRead(job, epsRef);
  ASSERT_GE(picture, 0);

  const int frame[6] = {0, 0, 100, 0, 0, 100};
  const auto mappedPaint = [&](int map) {
    return painewmap(job, 0, static_cast<uint16_t>(map), frame, kOpaque, Normal, kNoSoftMask,
                     kPaintNoScreen);
  };
  const auto placedPaint = [&](int number) {
    return painewepsf(job, 0, static_cast<uint16_t>(number), frame, 0, kOpaque, Normal,
                      kNoSoftMask, 0, 0);
  };
  uint8_t values[64] = {};
  struct Case {
    uint16_t paint;
    std::string name;
  };
  // Each paint stands beside the name it must give, with an empty name where no file is to be
  // reported. The external map appears twice, so that two objects using the same file are walked.
  const std::vector<Case> cases{
      {mappedPaint(external), outside.getNameAsUtf8()},
      {mappedPaint(external), outside.getNameAsUtf8()},
      {mappedPaint(internal), copied.getNameAsUtf8()},
      {placedPaint(picture), "Art.eps"},
      {placedPaint(kUnknownPicture), ""},
      {painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, 0, false), ""},
  };
  QorDB::Layer* layer = laynew(job, "Artwork", 0, nullptr);
  for (const Case& c : cases) {
    EXPECT_EQ(GetPictureName(job, c.paint), c.name) << c.paint;
    QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
    path->setPaint(c.paint);
    QorDB::objins(layer, path);
  }
  EXPECT_EQ(GetPictureName(job, 0xFFF0), "");  // no such paint

  // The collector's answer for the same paints.
  UsedPicturesSoftmaskObjectsVisitor masks(job, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(job, 0x20000, 0, &masks, 0x8820000, 0);
  QorDB::AcceptVisitor(artwork, jobGetSpahan(job));
  const std::vector<UsedPictureEntry>& used = masks.GetUsedPictures();
  // Of the six paths, two use the external map, one the internal map and one the placed picture,
  // which makes 4; the unknown picture and the flat paint add nothing.
  ASSERT_EQ(used.size(), 4u);
  for (const UsedPictureEntry& entry : used) {
    ASSERT_NE(entry.file, nullptr);
    // The loop above tied the names to the expected ones, so agreement here shows that the
    // collector reports the right files as well.
    EXPECT_EQ(GetPictureName(job, entry.paint), entry.file->getNameAsUtf8()) << entry.paint;
  }
  jobClose(job);
  // Removed after the job is closed, since the external map still refers to its file in this
  // folder while the job is open.
  std::filesystem::remove_all(folder);
}

}  // namespace
