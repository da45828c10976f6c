// Map records of mapped-image paints: hand-made records of each layout read
// into maps, the written bytes of each target version, references to a map
// written before, and damaged records.
#include "kernel/contone/map_records_pending_p.h"

#include "contone_file_support.h"

#include <kernel/contone/map_store.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/separation/separation_file_p.h"

#include <appcore/localization.h>
#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <cstdint>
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
  for (const LayoutCase& c : {LayoutCase{10, false}, {13, false}, {14, true}, {15, true},
                              {20, true}}) {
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
    bool map;           // a map is made
    bool channel;       // the channel sits at output position 1
    bool message;       // the unexpected-channels message
    long end;           // where reading stops (-1: not checked)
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
  cases.push_back({"channel past the elements",
                   MapRecordBytes().u16(0).u8(1).add(InternalRecord(2, 40, "X", true)).u8(255)
                       .add(tail),
                   20, true, false, true, -1});
  cases.push_back({"slot 100 is read and dropped",
                   MapRecordBytes().u16(0).u8(100).add(InternalRecord(2, 0, "X", true))
                       .u8(1).add(InternalRecord(2, 0, kMapRecordLongName, true)).u8(255)
                       .add(tail),
                   20, true, true, false, -1});
  cases.push_back({"length inside the names",
                   MapRecordBytes().u16(0).u8(1).add(shortLength.framed()).u8(255).add(tail),
                   20, true, true, false, -1});
  cases.push_back({"unknown kind skipped by its length",
                   MapRecordBytes().u16(0).u8(1).add(unknownKind.framed()).u8(255).add(tail),
                   20, true, false, false, -1});
  cases.push_back({"unknown kind without lengths",
                   MapRecordBytes().u16(0).u8(1).u8(9).u16(0).u8(255).add(tail), 14, false, false,
                   false, -1});
  cases.push_back({"no end byte", MapRecordBytes().u16(0).u8(1).add(InternalRecord(2, 0, "AB", true)),
                   20, false, false, false, -1});
  cases.push_back({"length past the file", MapRecordBytes().u16(0).u8(1).u16(5000).u8(2), 20,
                   false, false, false, -1});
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

}  // namespace
