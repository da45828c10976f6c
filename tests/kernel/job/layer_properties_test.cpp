// The named properties a layer record carries: written as a named-property
// record with the layer as its only entry, read back bounded by the record.

#include <kernel/job/layers.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <objectdb/named_properties.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TestJobFile;

namespace {

class LayerPropertiesTest : public JobFixture {
 protected:
  std::vector<uint8_t> Written(const QorDB::Layer* layer, int older, int version) {
    const auto path = mFolder / "layer.bin";
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    WriteLayer(mJob, &file, layer, older, version);
    EXPECT_EQ(file.Close(), 0);
    return ReadBytes(path);
  }

  // Reads `bytes` as one layer record (kind flag 1, version 20); `mEnd` is
  // where the reader stopped, `mError` the error it raised.
  QorDB::Layer* Read(const std::vector<uint8_t>& bytes) {
    const auto path = mFolder / "read.bin";
    WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    QorDB::Layer* layer = nullptr;
    ReadOptions options;
    options.keepLayers = 1;
    options.applyLayerFlags = 1;
    options.layersByName = 1;
    try {
      layer = readLayer(mJob, &file, 1, 20, options);
      mEnd = QorSys::filpos(&file);
    } catch (const QorSys::FileError& error) {
      mError = error.code();
    }
    file.Close();
    return layer;
  }

  long mEnd = -1;
  int mError = 0;
};

// "Ink" with the property "Kind" = 2: the record's bytes by hand.
Bytes KindRecord(int entryNumber, int recordLength) {
  return Bytes()
      .u16(recordLength)
      .text("Ink")
      .u8(1)
      .u8(0)
      .u8(1)
      .i32(1)  // entries
      .i32(entryNumber)
      .i32(1)  // properties
      .text("Kind")
      .u8(1)
      .i32(2);
}
constexpr int kKindRecordLength = 4 + 3 + 4 + 4 + 4 + 5 + 1 + 4;

TEST_F(LayerPropertiesTest, WrittenAsOneEntryRecord) {
  QorDB::Layer* layer = laynew(mJob, "Ink", 0, nullptr);
  layer->setProperties(QorDB::kPropLocked, true);
  layer->namedProperties().set("Kind", int32_t{2});
  EXPECT_EQ(Written(layer, 0, 20), KindRecord(1, kKindRecordLength).data());
  // A target below 18 has no room for them.
  EXPECT_EQ(Written(layer, 1, 17), Bytes().text("Ink").u8(1).data());
}

TEST_F(LayerPropertiesTest, HandMadeRecordMergesIntoTheLayer) {
  QorDB::Layer* existing = laynew(mJob, "Ink", 0, nullptr);
  existing->namedProperties().set("Kind", int32_t{7});
  existing->namedProperties().set("Keep", std::string("yes"));
  const Bytes record = KindRecord(1, kKindRecordLength);
  QorDB::Layer* layer = Read(record.data());
  ASSERT_EQ(layer, existing);  // found by name
  EXPECT_EQ(mError, 0);
  EXPECT_EQ(mEnd, record.size());
  ASSERT_NE(layer->namedProperties().getInt("Kind"), nullptr);
  EXPECT_EQ(*layer->namedProperties().getInt("Kind"), 2);
  ASSERT_NE(layer->namedProperties().getString("Keep"), nullptr);
  EXPECT_TRUE(layer->hasProperties(QorDB::kPropLocked, true));
}

TEST_F(LayerPropertiesTest, RoundTripOfEveryValueKind) {
  QorDB::Layer* layer = laynew(mJob, "Varnish", 0, nullptr);
  layer->setProperties(QorDB::kPropHidden, true);  // hidden layers keep theirs
  QorDB::NamedProperties& properties = layer->namedProperties();
  properties.set("Count", int32_t{-5});
  properties.set("Scale", 0.125);
  properties.set("Note", std::string("two words"));
  properties.set("Raw", std::vector<uint8_t>{0, 1, 255});
  const QorDB::NamedProperties expected = properties;
  const std::vector<uint8_t> bytes = Written(layer, 0, 20);

  QorDB::objrem(layer);
  layrecalc(mJob, nullptr);
  QorDB::Layer* read = Read(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(mError, 0);
  EXPECT_EQ(mEnd, static_cast<long>(bytes.size()));
  EXPECT_EQ(read->getName(), "Varnish");
  EXPECT_EQ(read->namedProperties(), expected);
}

// The record's length bounds the properties: a record that ends inside them
// is an error even when the bytes after it would complete them, and nothing
// of the cut entry is merged. Entries for another number are dropped.
TEST_F(LayerPropertiesTest, BoundedByTheRecord) {
  struct Case {
    const char* what;
    int entryNumber;
    int recordLength;
    bool fails;
  };
  const Case cases[] = {
      {"cut inside the value", 1, kKindRecordLength - 2, true},
      {"cut inside the key", 1, kKindRecordLength - 8, true},
      {"count beyond the record", 1, 4 + 3 + 4 + 2, true},
      {"another entry number", 2, kKindRecordLength, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorDB::Layer* layer = laynew(mJob, "Ink", 0, nullptr);
    mError = 0;
    Read(KindRecord(c.entryNumber, c.recordLength).data());
    EXPECT_EQ(mError != 0, c.fails);
    EXPECT_FALSE(layer->namedProperties().has("Kind"));
    QorDB::objrem(layer);
    layrecalc(mJob, nullptr);
  }
}

}  // namespace
