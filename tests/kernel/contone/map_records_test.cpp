// Map records of mapped-image paints: hand-made records of each layout read
// into maps, the written bytes of each target version, references to a map
// written before, and damaged records.

#include "contone_file_support.h"

#include <kernel/contone/map_records_services.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include "kernel/picture/picture_references_p.h"

#include <kernel/contone/map_channels.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/layers.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>
#include <kernel/screening/screen_file.h>

#include "kernel/paint/paint_records_p.h"

#include <appcore/localization.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Big-endian bytes of a record.
struct MapRecordBytes {
  std::vector<uint8_t> b;
  MapRecordBytes& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  MapRecordBytes& u16(int v) { return u8(v >> 8).u8(v); }
  MapRecordBytes& u32(uint32_t v) {
    return u8(static_cast<int>(v >> 24)).u8(static_cast<int>(v >> 16)).u16(static_cast<int>(v));
  }
  MapRecordBytes& text(const std::string& s) {
    for (char c : s) u8(static_cast<unsigned char>(c));
    return *this;
  }
  MapRecordBytes& add(const MapRecordBytes& other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
  // The same bytes behind their 16-bit length.
  MapRecordBytes framed() const {
    MapRecordBytes r;
    r.u16(static_cast<int>(b.size()));
    return r.add(*this);
  }
};

const std::string kMapRecordLongName(40, 'N');

// An internal element record: without length (versions 14 and below) only
// kind and channel; with it the external index, no file, stamp, reserved
// and the names.
MapRecordBytes InternalRecord(int kind, int channel, const std::string& name, bool lengths) {
  MapRecordBytes r;
  r.u8(kind).u16(channel);
  if (!lengths) return r;
  const std::string shortName = name.substr(0, 31);
  r.u8(0).u8(0).u32(0).u32(0);
  r.text(shortName).u8(0).text(shortName).u8(0).u16(static_cast<int>(name.size())).text(name);
  return r.framed();
}

class MapRecordsTest : public ContoneTest::ContoneJobTest {
 protected:
  void SetUp() override {
    ContoneJobTest::SetUp();
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
      ASSERT_GE(TivaneLib::AddSeparation(mJob, name, -360.0F, 0, 0, 0, 100), 0);
    }
    initSeperationMap(mJob);
    mPositions = orderFreeJob(mJob);
    ASSERT_GE(mPositions, 4);
    mChannel = AddChannel(mStore, 100, 100, kMapRecordLongName);
    mOpacity = AddChannel(mStore, 100, 100, "Opacity");
    // The file's separations are the job's output positions.
    sepmapnum = mPositions;
    for (int i = 0; i < 64; ++i) sepmap[i] = -1;
    for (int i = 0; i < mPositions; ++i) sepmap[i] = static_cast<int8_t>(jobSeparationMap(mJob)[i]);
  }
  int Slot(int position) const { return jobSeparationMap(mJob)[position]; }
  // The map the fixtures describe: the long-named channel at output
  // position 1, the opacity channel inverted; colour 100 at position 1, mix
  // 20 there, opacity 60 everywhere.
  int ExpectedMap() {
    mapdatbeg(mJob);
    mapdatdo(mJob, mChannel, Slot(1), 0);
    mapdatdo(mJob, mOpacity, -1, 1);
    uint8_t colour[64] = {};
    uint8_t mix[64] = {};
    uint8_t opacity[64] = {};
    colour[Slot(1)] = 100;
    mix[Slot(1)] = 20;
    for (int i = 0; i < mPositions; ++i) opacity[Slot(i)] = 60;
    const int parameters[64] = {};
    return mapdatend(mJob, colour, opacity, mix, parameters);
  }
  // A map record of `version` with the fixtures' content.
  MapRecordBytes Fixture(int version) const {
    const bool lengths = version >= 15;
    MapRecordBytes r;
    if (version < 11) {
      r.u32(0);
    } else {
      r.u16(0);
    }
    r.u8(1).add(InternalRecord(2, 0, kMapRecordLongName, lengths));
    r.u8(254).add(InternalRecord(3, 1, "Opacity", lengths));
    if (version < 14) r.u8(60);
    r.u8(255);
    for (int i = 0; i < mPositions; ++i) r.u8(i == 1 ? 100 : 0);
    if (version >= 12) {
      for (int i = 0; i < mPositions; ++i) r.u8(i == 1 ? 20 : 0);
    }
    if (version >= 14) {
      for (int i = 0; i < mPositions; ++i) r.u8(60);
    }
    return r;
  }
  std::vector<uint8_t> Write(const std::vector<int>& maps, int version) {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(Path("records.bin")), 0), 0);
    mapwriini(version < 20 ? 1 : 0, version);
    for (int map : maps) mapwri(mJob, &file, map);
    mapwriexi();
    EXPECT_EQ(file.Close(), 0);
    return ReadAll(Path("records.bin"));
  }
  // Reads `count` records; a file error ends the list with -3.
  std::vector<int> Read(const std::vector<uint8_t>& bytes, int version, int count,
                        long* end = nullptr) {
    WriteAll(Path("read.bin"), bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("read.bin"))), 0);
    std::vector<int> maps;
    mapreaini();
    try {
      for (int i = 0; i < count; ++i) maps.push_back(maprea(mJob, &file, version));
      if (end) *end = QorSys::filpos(&file);
    } catch (const QorSys::FileError&) {
      maps.push_back(-3);
    }
    mapreaexi();
    file.Close();
    return maps;
  }

  int mPositions = 0;
  int mChannel = -1;
  int mOpacity = -1;
};

// Each layout read gives the map; the written targets give the fixture bytes
// (10 and 13 are read only).
TEST_F(MapRecordsTest, EachLayoutReadsAndWrites) {
  const int expected = ExpectedMap();
  struct LayoutCase {
    int version;
    bool written;
  };
  for (const LayoutCase& c :
       {LayoutCase{10, false}, {13, false}, {14, true}, {15, true}, {20, true}}) {
    SCOPED_TRACE(c.version);
    const MapRecordBytes fixture = Fixture(c.version);
    if (c.version < 12) {
      // Without mix values the map has none: its own map.
      const std::vector<int> maps = Read(fixture.b, c.version, 1);
      ASSERT_EQ(maps.size(), 1U);
      ASSERT_GE(maps[0], 0);
      const Map::Data& d = mStore->maps[static_cast<size_t>(maps[0])];
      const Map::List& list = mStore->lists[static_cast<size_t>(d.list)];
      EXPECT_EQ(list.elements[Slot(1)], mChannel);
      EXPECT_EQ(list.opacityElement, mOpacity);
      EXPECT_EQ(list.opacityInversion, 1);
      EXPECT_EQ(colsep(mJob, d.alphaColor)[Slot(0)], 60);
    } else {
      EXPECT_EQ(Read(fixture.b, c.version, 1), std::vector<int>{expected});
    }
    if (c.written) {
      EXPECT_EQ(Write({expected}, c.version), fixture.b);
    }
  }
  // The full name survives; the short name field holds 31 bytes.
  EXPECT_EQ(mStore->elements[static_cast<size_t>(mChannel)].name, kMapRecordLongName);
}

// A map of two paints is written once; the second record is its number and
// reads as the same map. A reference to a record not read is -1 with the
// message.
TEST_F(MapRecordsTest, SecondPaintOfAMapIsARecordNumber) {
  const int map = ExpectedMap();
  const std::vector<uint8_t> bytes = Write({map, map}, 20);
  MapRecordBytes expected = Fixture(20);
  expected.u16(1);
  EXPECT_EQ(bytes, expected.b);
  EXPECT_EQ(Read(bytes, 20, 2), (std::vector<int>{map, map}));
  EXPECT_EQ(Read(MapRecordBytes().u16(3).b, 20, 1), std::vector<int>{-1});
  EXPECT_TRUE(Said("Mapped TIFF read : can not find map data"));
}

// Damaged and unexpected records: reads stay inside each element record's
// length, unknown slots are dropped, channels past the job's elements give
// the message and no element, records that cannot be understood stop.
TEST_F(MapRecordsTest, DamagedRecords) {
  const std::string unexpected =
      TivaneCore::GetLocalizedUTF8String("MAPPIC/UNEXPECTED NUMBER OF CHANNELS");
  struct DamagedCase {
    const char* name;
    MapRecordBytes bytes;
    int version;
    bool map;      // a map is made
    bool channel;  // the channel sits at output position 1
    bool message;  // the unexpected-channels message
    long end;      // where reading stops (-1: not checked)
  };
  MapRecordBytes tail;
  for (int list = 0; list < 3; ++list) {
    for (int i = 0; i < mPositions; ++i) tail.u8(list == 0 && i == 1 ? 100 : 0);
  }
  // A record whose length ends inside the names: the names are cut there.
  MapRecordBytes shortLength;
  shortLength.u8(2).u16(0).u8(0).u8(0).u32(0).u32(0).text("AB").u8(0).text("AB").u8(0).u16(9);
  MapRecordBytes unknownKind;
  unknownKind.u8(9).u16(0).u16(0);
  std::vector<DamagedCase> cases;
  cases.push_back(
      {"channel past the elements",
       MapRecordBytes().u16(0).u8(1).add(InternalRecord(2, 40, "X", true)).u8(255).add(tail), 20,
       true, false, true, -1});
  cases.push_back({"slot 100 is read and dropped",
                   MapRecordBytes()
                       .u16(0)
                       .u8(100)
                       .add(InternalRecord(2, 0, "X", true))
                       .u8(1)
                       .add(InternalRecord(2, 0, kMapRecordLongName, true))
                       .u8(255)
                       .add(tail),
                   20, true, true, false, -1});
  cases.push_back({"length inside the names",
                   MapRecordBytes().u16(0).u8(1).add(shortLength.framed()).u8(255).add(tail), 20,
                   true, true, false, -1});
  cases.push_back({"unknown kind skipped by its length",
                   MapRecordBytes().u16(0).u8(1).add(unknownKind.framed()).u8(255).add(tail), 20,
                   true, false, false, -1});
  cases.push_back({"unknown kind without lengths",
                   MapRecordBytes().u16(0).u8(1).u8(9).u16(0).u8(255).add(tail), 14, false, false,
                   false, -1});
  cases.push_back({"no end byte",
                   MapRecordBytes().u16(0).u8(1).add(InternalRecord(2, 0, "AB", true)), 20, false,
                   false, false, -1});
  cases.push_back({"length past the file", MapRecordBytes().u16(0).u8(1).u16(5000).u8(2), 20, false,
                   false, false, -1});
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    mMessages.Clear();
    const size_t names = mStore->elements.size();
    const std::vector<int> maps = Read(c.bytes.b, c.version, 1);
    ASSERT_EQ(maps.size(), 1U);
    EXPECT_EQ(maps[0] >= 0, c.map) << maps[0];
    EXPECT_EQ(mStore->elements.size(), names);
    if (maps[0] >= 0) {
      const Map::Data& d = mStore->maps[static_cast<size_t>(maps[0])];
      const Map::List& list = mStore->lists[static_cast<size_t>(d.list)];
      EXPECT_EQ(list.elements[Slot(1)] == mChannel, c.channel);
    }
    EXPECT_EQ(Said(unexpected), c.message);
  }
  // The record's length cut the full name off: the short name is taken.
  EXPECT_EQ(mStore->elements[static_cast<size_t>(mChannel)].name, "AB");
}

// A CMYK TIFF of 20 x 30 pixels, written by libtiff; at `ppi` when it is
// above 0, else without a resolution.
void WriteMapRecordsTiff(const std::string& path, double ppi = 0.0) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  if (ppi > 0.0) {
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, ppi);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ppi);
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 30);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 20);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<unsigned char> row(30 * 4, 90);
  for (uint32_t y = 0; y < 20; ++y) ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
  TIFFClose(tiff);
}

// Map records of channels of picture files, written and read in passes of
// picture references as the job file does, the reading into jobs of their
// own.
class MapRecordsExternalTest : public MapRecordsTest {
 protected:
  void TearDown() override {
    for (jobstr* job : mOthers) {
      mapstrcle(mapGetStore(job));
      job->slots[jobstr::kSlotMaps] = nullptr;
      jobClose(job);
    }
    gMakeImageNamesSMBCompatible = 0;
    ClearMissingPictures();
    MapRecordsTest::TearDown();
  }
  // A job of the fixture's separations with a store of its own.
  jobstr* OtherJob() {
    jobstr* job = jobnew(false);
    EXPECT_NE(job, nullptr);
    mapstr* store = NewStore();
    store->job = job;
    mapjobclo(job);
    job->slots[jobstr::kSlotMaps] = store;
    StartNew(store, "other" + std::to_string(mOthers.size()) + ".ct");
    for (const char* name : {"Cyan", "Magenta", "Yellow", "Black"}) {
      EXPECT_GE(TivaneLib::AddSeparation(job, name, -360.0F, 0, 0, 0, 100), 0);
    }
    initSeperationMap(job);
    mOthers.push_back(job);
    return job;
  }
  // The map records of `maps` written into `path` at `version`.
  void WriteRecords(const std::string& path, const std::vector<int>& maps, int version) {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    const int older = version < 20 ? 1 : 0;
    BeginReferenceWritePass(&file, older != 0, 0, version);
    mapwriini(older, version);
    for (int map : maps) mapwri(mJob, &file, map);
    mapwriexi();
    EndReferenceWritePass();
    ASSERT_EQ(file.Close(), 0);
  }
  // Reads `count` records of `path` into `job`.
  std::vector<int> ReadRecords(jobstr* job, const std::string& path, int version, int count,
                               bool search = true) {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    std::vector<int> maps;
    BeginReferenceReadPass(&file, version);
    mapreaini(search);
    for (int i = 0; i < count; ++i) maps.push_back(maprea(job, &file, version));
    mapreaexi();
    EndReferenceReadPass();
    file.Close();
    return maps;
  }
  // The picture file and channel of the slot of output position `position`
  // in a map of `job` ("" for none).
  static std::string ChannelOf(jobstr* job, int map, int position) {
    const mapstr* store = mapGetStore(job);
    const int element = mapelenum(job, map, jobSeparationMap(job)[position]);
    if (element < 2) return "";
    const Map::Element& e = store->elements[static_cast<size_t>(element)];
    const Map::File& f = store->files[static_cast<size_t>(e.getfilnum())];
    return f.GetFilRef().getFullPathAsUtf8() + "#" + std::to_string(e.channel) + " " + e.name;
  }

  // A map of the four channels of picture file `name` on the output
  // positions 0 to 3 at 100; -1 when the file cannot be registered.
  int PictureMap(const std::string& name) {
    const int first = mapAddChannelsIfNeeded(mJob, mStore, Ref(name), {});
    return first < 0 ? -1 : FourChannelMap(first);
  }
  // A map of elements `first` to `first` + 3 on the output positions 0 to 3
  // at 100.
  int FourChannelMap(int first) {
    uint8_t colours[kMapSlotCount] = {};
    uint8_t zeros[kMapSlotCount] = {};
    const int parameters[kMapSlotCount] = {};
    mapdatbeg(mJob);
    for (int position = 0; position < 4; ++position) {
      mapdatdo(mJob, first + position, Slot(position), 0);
      colours[Slot(position)] = 100;
    }
    return mapdatend(mJob, colours, zeros, zeros, parameters);
  }

  // The paint records of `paints` written into `path` for `target` (20 the
  // current version); the file's bytes.
  std::vector<uint8_t> WritePaints(const std::string& path, const std::vector<uint16_t>& paints,
                                   int target = 20) {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    paiwriini(mJob, &file, target < 20 ? 1 : 0, 0, target);
    for (uint16_t paint : paints) paintWrite(mJob, &file, paint, nullptr);
    paiwriexi();
    scrwriexi(mJob);
    EXPECT_EQ(file.Close(), 0);
    return ReadAll(path);
  }
  // Reads `count` paint records of `path` (a file of `version`) into `job`.
  std::vector<uint16_t> ReadPaints(jobstr* job, const std::string& path, int version, int count) {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    SetReadVersion(version);
    ReadOptions options;
    paireaini(job, &file, version, options);
    std::vector<uint16_t> paints;
    for (int i = 0; i < count; ++i)
      paints.push_back(paintRead(job, nullptr, &file, options, nullptr));
    paireaexi();
    file.Close();
    return paints;
  }
  // A map over the four placeholder channels of picture file `name`,
  // registered while the file is missing, on output positions 0 to 3; the
  // file is then written with `bytes`.
  int PlaceholderMap(const std::string& name, const std::string& bytes) {
    const int fileIndex = mapfilnew(mJob, Ref(name), 4);
    if (fileIndex < 0) return -1;
    const int map = FourChannelMap(mStore->files[static_cast<size_t>(fileIndex)].firstElement);
    std::ofstream(Path(name), std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
    ResetPictureTypeCache();
    return map;
  }

  std::vector<jobstr*> mOthers;
};

const int kMapPaintGeometry[6] = {1000, 2000, 1000, 12000, 11000, 2000};

// The first bytes of a contone file and a Photoshop EPS file.
const std::string kMapPaintContoneBytes("I1\0\0\0\0\0\0", 8);
const std::string kMapPaintPhotoshopEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%Creator: Adobe Photoshop\n"
    "%BeginPhotoshop: 2\n% 0000\n%EndPhotoshop\n%%EOF\n";

// A map of a picture file's channels reads back into another job with the
// same channels of the same file, names and values; written again from there
// it gives the same bytes, at versions 15 (no names) and 20.
TEST_F(MapRecordsExternalTest, PictureChannelsRoundTrip) {
  std::filesystem::create_directories(Path("pics"));
  WriteMapRecordsTiff(Path("pics/cmyk.tif"));
  const int map = PictureMap("pics/cmyk.tif");
  ASSERT_GE(map, 0);
  for (int version : {15, 20}) {
    SCOPED_TRACE(version);
    const std::string path = Path("records" + std::to_string(version) + ".bin");
    WriteRecords(path, {map, map}, version);
    jobstr* other = OtherJob();
    const std::vector<int> read = ReadRecords(other, path, version, 2);
    ASSERT_EQ(read.size(), 2U);
    ASSERT_GE(read[0], 0);
    EXPECT_EQ(read[1], read[0]);
    for (int position = 0; position < 4; ++position) {
      const std::string channel = ChannelOf(mJob, map, position);
      EXPECT_NE(channel, "");
      EXPECT_EQ(ChannelOf(other, read[0], position), channel);
    }
    EXPECT_EQ(mapmiscou(), 0);
    // Written again from the job that read it: the same bytes.
    const std::vector<uint8_t> first = ReadAll(path);
    jobstr* keep = mJob;
    mJob = other;
    WriteRecords(path + ".again", {read[0], read[0]}, version);
    mJob = keep;
    EXPECT_EQ(ReadAll(path + ".again"), first);
  }
}

// The search for a picture file that is not where the record says: beside
// the job file read, by its name with "_" for "#" (renamed so with the
// setting on), and a file found nowhere or no longer readable counted
// missing and kept as placeholder channels that are written again.
TEST_F(MapRecordsExternalTest, PictureSearch) {
  struct SearchCase {
    const char* name;
    const char* stored;  // where the picture was when the record was written
    const char* now;     // where it is when the record is read ("" gone)
    const char* found;   // the file the channels come from
    bool rename;
    int missing;
    bool damaged = false;  // the file is there but no longer a picture
  };
  const SearchCase cases[] = {
      {"moved beside the job file", "pics/a.tif", "jobs/a.tif", "jobs/a.tif", false, 0},
      {"# found as _", "pics/b#1.tif", "pics/b_1.tif", "pics/b_1.tif", false, 0},
      {"# renamed to _", "pics/c#1.tif", "pics/c#1.tif", "pics/c_1.tif", true, 0},
      {"found nowhere", "pics/d.tif", "", "pics/d.tif", false, 1},
      {"there but unreadable", "pics/f.tif", "pics/f.tif", "pics/f.tif", false, 1, true},
  };
  std::filesystem::create_directories(Path("pics"));
  std::filesystem::create_directories(Path("jobs"));
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteMapRecordsTiff(Path(c.stored));
    const int map = PictureMap(c.stored);
    ASSERT_GE(map, 0);
    const std::string records = Path(std::string("jobs/") + c.name + ".bin");
    WriteRecords(records, {map}, 20);
    if (std::string(c.now).empty()) {
      std::filesystem::remove(Path(c.stored));
    } else if (std::string(c.now) != c.stored) {
      std::filesystem::rename(Path(c.stored), Path(c.now));
    }
    if (c.damaged) {
      std::ofstream(Path(c.now), std::ios::binary | std::ios::trunc) << "no longer a picture";
      ResetPictureTypeCache();
    }
    gMakeImageNamesSMBCompatible = c.rename ? 1 : 0;
    jobstr* other = OtherJob();
    const std::vector<int> read = ReadRecords(other, records, 20, 1);
    ASSERT_EQ(read.size(), 1U);
    ASSERT_GE(read[0], 0);
    const std::string channel = ChannelOf(other, read[0], 0);
    EXPECT_EQ(channel.substr(0, channel.find('#', Path("").size())), Path(c.found));
    EXPECT_EQ(mapmiscou(), c.missing);
    if (c.rename) {
      EXPECT_TRUE(std::filesystem::exists(Path(c.found)));
      EXPECT_FALSE(std::filesystem::exists(Path(c.stored)));
    }
    if (c.missing) {
      // The placeholder channels keep the picture's record.
      jobstr* keep = mJob;
      mJob = other;
      WriteRecords(records + ".again", {read[0]}, 20);
      mJob = keep;
      EXPECT_EQ(ReadAll(records + ".again"), ReadAll(records));
    }
  }
  // Without searching nothing is counted missing.
  jobstr* other = OtherJob();
  WriteMapRecordsTiff(Path("pics/e.tif"));
  const int map = PictureMap("pics/e.tif");
  WriteRecords(Path("jobs/e.bin"), {map}, 20);
  std::filesystem::remove(Path("pics/e.tif"));
  EXPECT_GE(ReadRecords(other, Path("jobs/e.bin"), 20, 1, false)[0], 0);
  EXPECT_EQ(mapmiscou(), 0);
}

// A job with a map of a picture file's channels and the same map made
// internal saves with its contone file and opens with both maps: the
// external one over the picture file, the internal one over channels of the
// contone file holding the picture's pixels.
TEST_F(MapRecordsExternalTest, JobWithExternalAndInternalMapsSavesAndOpens) {
  std::filesystem::create_directories(Path("pics"));
  std::filesystem::create_directories(Path("jobs"));
  WriteMapRecordsTiff(Path("pics/cmyk.tif"));
  const int external = PictureMap("pics/cmyk.tif");
  ASSERT_GE(external, 0);
  const int internal = mapintern(mJob, external, -1);
  ASSERT_GE(internal, 0);
  ASSERT_TRUE(mapisint(mJob, internal));
  QorDB::Layer* layer = laynew(mJob, "Pictures", 0, nullptr);
  const int geometry[6] = {0, 0, 0, 10000, 10000, 0};
  for (int map : {external, internal}) {
    QorDB::Path* box = QorDB::rec2pat(0, 0, 300, 200);
    box->setPaint(painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                            kNoSoftMask, kPaintNoScreen));
    QorDB::objins(layer, box);
  }
  mJob->fileState->ctFlags = 0x4;  // working in its scratch contone file
  mJob->fileState->ctRef = Ref("job.ct");
  SaveTivaneFileOptions save;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path("jobs/job.qor")), nullptr, save, nullptr), 0);

  jobstr* read = jobnew(false);
  mapstr* store = NewStore();
  store->job = read;
  mapjobclo(read);
  read->slots[jobstr::kSlotMaps] = store;
  mOthers.push_back(read);
  ReadOptions open;
  open.keepLayers = 1;
  ASSERT_EQ(filstr::OpenFile(read, QorSys::FileSpec(Path("jobs/job.qor")), open, nullptr), 0);
  QorDB::SpatialTree* tree = jobGetSpahan(read);
  ASSERT_NE(tree, nullptr);
  auto* readLayer = static_cast<QorDB::List*>(tree->getHeader());
  ASSERT_NE(readLayer, nullptr);
  std::vector<int> maps;
  for (QorDB::Object* o = readLayer->getHeader(); o; o = o->getNext()) {
    const paityp* paint = paipoi(read, o->getPaint());
    ASSERT_NE(paint, nullptr);
    ASSERT_EQ(paint->fla, kPaintMapped);
    maps.push_back(paint->ref);
  }
  ASSERT_EQ(maps.size(), 2U);
  for (int position = 0; position < 4; ++position) {
    SCOPED_TRACE(position);
    EXPECT_EQ(ChannelOf(read, maps[0], position), ChannelOf(mJob, external, position));
    const int element = mapelenum(read, maps[1], jobSeparationMap(read)[position]);
    ASSERT_GE(element, 2);
    EXPECT_TRUE(mapeleisint(read, element));
    const int written = mapelenum(mJob, internal, jobSeparationMap(mJob)[position]);
    const unsigned char* before = Pixels(mStore, written, 0);
    const unsigned char* after = Pixels(store, element, 0);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after[0], before[0]);
  }
  EXPECT_FALSE(mapisint(read, maps[0]));
  EXPECT_TRUE(mapisint(read, maps[1]));
}

// The kind code of a mapped paint follows its map's first picture file: 8
// for a TIFF file, 18 for a contone file, and over a Photoshop EPS file the
// placed-file body of that picture (code 4) comes first. Each reads back as
// the same mapped paint.
TEST_F(MapRecordsExternalTest, MappedKindCodesFollowTheSourceFile) {
  std::filesystem::create_directories(Path("pics"));
  WriteMapRecordsTiff(Path("pics/cmyk.tif"));
  struct KindCase {
    const char* name;
    int map;
    int firstCode;
  };
  const KindCase cases[] = {
      {"TIFF", PictureMap("pics/cmyk.tif"), kRecordMapped},
      {"contone file", PlaceholderMap("pics/pic.ct", kMapPaintContoneBytes), kRecordMappedType10},
      {"Photoshop EPS", PlaceholderMap("pics/pic.eps", kMapPaintPhotoshopEps), kRecordPlaced},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.map, 0);
    const uint16_t paint = painewmap(mJob, 0, static_cast<uint16_t>(c.map), kMapPaintGeometry,
                                     kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
    const std::string path = Path(std::string("jobs-") + c.name + ".bin");
    const std::vector<uint8_t> bytes = WritePaints(path, {paint});
    ASSERT_GT(bytes.size(), 5U);
    EXPECT_EQ(bytes[4], c.firstCode);
    // Read back where the channels are registered: the same map.
    const std::vector<uint16_t> read = ReadPaints(mJob, path, 20, 1);
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read[0], paint);
  }
}

// The bytes of a placed body before a mapped body: the placed-file record of
// the same picture, then code 17 (8 with the default mapping and values);
// another code there gives paint 0.
TEST_F(MapRecordsExternalTest, PlacedBodyBeforeTheMappedBodyOfAPhotoshopEps) {
  std::filesystem::create_directories(Path("pics"));
  const int map = PlaceholderMap("pics/pic.eps", kMapPaintPhotoshopEps);
  ASSERT_GE(map, 0);
  const uint16_t mapped = painewmap(mJob, 0, static_cast<uint16_t>(map), kMapPaintGeometry, kOpaque,
                                    Normal, kNoSoftMask, kPaintNoScreen);
  std::vector<uint8_t> bytes = WritePaints(Path("mapped.bin"), {mapped});
  const int picture = picFind(mJob, Ref("pics/pic.eps"));
  ASSERT_GE(picture, 0) << "the picture was placed for the record";
  const uint16_t placed = painewepsf(mJob, 0, static_cast<uint16_t>(picture), kMapPaintGeometry, 0,
                                     kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 4);
  const std::vector<uint8_t> alone = WritePaints(Path("placed.bin"), {placed});
  ASSERT_GT(alone.size(), 4U);
  // The placed body is the whole record of the placed paint.
  const size_t body = alone.size() - 4;
  ASSERT_GT(bytes.size(), 4 + body);
  EXPECT_TRUE(std::equal(alone.begin() + 4, alone.end(), bytes.begin() + 4));
  EXPECT_EQ(bytes[4 + body], kRecordMappedAfterPlaced);

  bytes[4 + body] = kRecordPattern;
  WriteAll(Path("damaged.bin"), bytes);
  EXPECT_EQ(ReadPaints(OtherJob(), Path("damaged.bin"), 20, 1), std::vector<uint16_t>{0});
}

// A hand-made record of code 18 (the contone-file code) reads like code 8.
TEST_F(MapRecordsTest, ContoneFileCodeReadsAsAMappedPaint) {
  const int expected = ExpectedMap();
  MapRecordBytes body;
  body.u8(kRecordMappedType10);
  for (int value : {0, 0, 0, 10000, 10000, 0}) body.u32(static_cast<uint32_t>(value));
  body.add(Fixture(20));
  MapRecordBytes record;
  record.u32(static_cast<uint32_t>(body.b.size())).add(body);
  WriteAll(Path("code18.bin"), record.b);
  QorSys::fil file;
  QorSys::filerrrec error;
  ASSERT_GE(QorSys::openFile(&file, &error, QorSys::FileSpec(Path("code18.bin"))), 0);
  SetReadVersion(20);
  ReadOptions options;
  paireaini(mJob, &file, 20, options);
  const uint16_t paint = paintRead(mJob, nullptr, &file, options, nullptr);
  paireaexi();
  file.Close();
  const paityp* r = paipoi(mJob, paint);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->fla, kPaintMapped);
  EXPECT_EQ(r->ref, expected);
}

// Files of version 16 and older were written for 300 pixels per inch: a
// mapped image over a picture file of another resolution is scaled by
// (x / y) / 300 about its first point on reading; an image at 300, a later
// version and an internal map are not.
TEST_F(MapRecordsExternalTest, OlderFilesScaleMapSourceGeometryByResolution) {
  std::filesystem::create_directories(Path("pics"));
  WriteMapRecordsTiff(Path("pics/at600.tif"), 600.0);
  WriteMapRecordsTiff(Path("pics/at300.tif"), 300.0);
  const int at600 = PictureMap("pics/at600.tif");
  const int at300 = PictureMap("pics/at300.tif");
  ASSERT_GE(at600, 0);
  ASSERT_GE(at300, 0);
  const int internal = mapintern(mJob, at600, -1);
  ASSERT_GE(internal, 0);
  struct ScaleCase {
    const char* name;
    int map;
    int version;
    double factor;
  };
  const ScaleCase cases[] = {
      {"600 ppi, version 16", at600, 16, 2.0},     {"300 ppi, version 16", at300, 16, 1.0},
      {"600 ppi, version 15", at600, 15, 2.0},     {"600 ppi, version 20", at600, 20, 1.0},
      {"internal, version 16", internal, 16, 1.0},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    int x = 0;
    int y = 0;
    mapppi(mJob, c.map, &x, &y);
    const uint16_t paint = painewmap(mJob, 0, static_cast<uint16_t>(c.map), kMapPaintGeometry,
                                     kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
    const std::string path = Path(std::string("scaled ") + c.name + ".bin");
    WritePaints(path, {paint}, c.version);
    jobstr* other = OtherJob();
    const std::vector<uint16_t> read = ReadPaints(other, path, c.version, 1);
    ASSERT_EQ(read.size(), 1U);
    const paityp* r = paipoi(other, read[0]);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->fla, kPaintMapped);
    EXPECT_EQ(r->mat[0], kMapPaintGeometry[0]);
    EXPECT_EQ(r->mat[1], kMapPaintGeometry[1]);
    for (int i = 2; i < 6; ++i) {
      const double written = kMapPaintGeometry[i] - kMapPaintGeometry[i % 2];
      EXPECT_EQ(r->mat[i] - r->mat[i % 2], static_cast<int>(written * c.factor)) << i;
    }
  }
}

}  // namespace
