// Layers: finding and creating, the current layer, the layers controller
// and the layer record of every version.

#include <kernel/job/layers.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>

#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace TestJobFile;

namespace {

class LayersTest : public JobFixture {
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

  QorDB::Layer* Read(const Bytes& bytes, int kindFlag, int version, const ReadOptions& options) {
    const auto path = mFolder / "read.bin";
    WriteBytes(path, bytes.data());
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    QorDB::Layer* layer = nullptr;
    try {
      layer = readLayer(mJob, &file, kindFlag, version, options);
      mEnd = QorSys::filpos(&file);
    } catch (const QorSys::FileError& error) {
      mError = error.code();
    }
    file.Close();
    return layer;
  }

  static ReadOptions WithLayers() {
    ReadOptions options;
    options.keepLayers = 1;
    options.applyLayerFlags = 1;
    return options;
  }

  long mEnd = -1;
  int mError = 0;
};

TEST_F(LayersTest, FindOrCreateBySelector) {
  const int before = LayersController::Instance().GetLayersCount(mJob);
  QorDB::Layer* a = laynew(mJob, "Same", 0, nullptr);
  QorDB::Layer* b = laynew(mJob, "Same", 0, nullptr);
  ASSERT_NE(a, b);
  EXPECT_EQ(QorDB::objpaiget(b), QorDB::objpaiget(a) + 1);
  EXPECT_EQ(laynew(mJob, "Same", 1, nullptr), b);  // topmost of that name
  EXPECT_EQ(LayersController::Instance().GetLayersCount(mJob), before + 2);
  EXPECT_EQ(laycur(mJob), b);
  EXPECT_EQ(TivaneLib::FindLayer(mJob, "Same"), b);
  EXPECT_EQ(TivaneLib::FindLayer(mJob, "Other"), nullptr);
  const int count = LayersController::Instance().GetLayersCount(mJob);
  EXPECT_EQ(LayersController::Instance().GetNthLayer(mJob, count - 1), b);
  EXPECT_EQ(LayersController::Instance().GetNthLayer(mJob, count), nullptr);
}

TEST_F(LayersTest, LineFeedsInNamesBecomeSpaces) {
  QorDB::Layer* layer = laynew(mJob, "two\nlines\r", 0, nullptr);
  EXPECT_EQ(layer->getName(), "two lines ");
}

TEST_F(LayersTest, LockingMakesThePreviousPlainLayerCurrent) {
  QorDB::Layer* a = laynew(mJob, "A", 0, nullptr);
  QorDB::Layer* b = laynew(mJob, "B", 0, nullptr);
  ASSERT_EQ(laycur(mJob), b);
  LayersController::Instance().SetLayerLocked(mJob, b, true, true);
  EXPECT_EQ(laycur(mJob), a);
  EXPECT_TRUE(b->hasProperties(QorDB::kPropLocked, true));
}

TEST_F(LayersTest, TrapLayer) {
  QorDB::Layer* layer = laynew(mJob, "Traps", 0, nullptr);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
  path->setProperties(QorDB::kPropOverprint, true);
  QorDB::objins(layer, path);
  EXPECT_TRUE(TivaneLib::IsTrapLayer(layer));
  QorDB::objins(layer, QorDB::texnew());
  EXPECT_FALSE(TivaneLib::IsTrapLayer(layer));
}

TEST_F(LayersTest, DeleteUnusedLayersKeepsTheLastOne) {
  // Start from a job whose only layer is empty.
  while (QorDB::Object* object = jobGetSpahan(mJob)->getHeader()) QorDB::objrem(object);
  layrecalc(mJob, nullptr);
  QorDB::Layer* only = laynew(mJob, "Only", 0, nullptr);
  deleteUnusedLayers(mJob);
  EXPECT_FALSE(only->hasProperties(QorDB::kPropDeleted, true));
  ASSERT_EQ(mMessages.Records().size(), 1u) << ::testing::PrintToString(mMessages.Texts());

  QorDB::Layer* used = laynew(mJob, "Used", 0, nullptr);
  QorDB::objins(used, QorDB::rec2pat(0, 0, 10, 10));
  deleteUnusedLayers(mJob);
  EXPECT_TRUE(only->hasProperties(QorDB::kPropDeleted, true));
  EXPECT_EQ(LayersController::Instance().GetLayersCount(mJob), 1);
  EXPECT_EQ(laycur(mJob), used);
}

TEST_F(LayersTest, MoveSelectionToLayer) {
  QorDB::Layer* from = laynew(mJob, "From", 0, nullptr);
  QorDB::Path* path = QorDB::rec2pat(0, 0, 10, 10);
  QorDB::objins(from, path);
  QorDB::select(path);
  QorDB::Layer* to = laynew(mJob, "To", 0, nullptr);
  moveSelectionsToLayer(mJob, to);
  ASSERT_EQ(to->getCount(), 1);
  EXPECT_TRUE(to->getHeader()->isPath());
  EXPECT_EQ(to->getHeader()->getBoundingBox().bottom, 10);
  EXPECT_TRUE(path->hasProperties(QorDB::kPropDeleted, true));
}

// The record of each version: length from 18, flags unless older below 18.
TEST_F(LayersTest, RecordPerVersion) {
  QorDB::Layer* layer = laynew(mJob, "Ink", 0, nullptr);
  layer->setProperties(QorDB::kPropHidden | QorDB::kPropNonPrinting, true);
  EXPECT_EQ(Written(layer, 0, 20), Bytes().u16(11).text("Ink").u8(0).u8(1).u8(0).i32(0).data());
  EXPECT_EQ(Written(layer, 1, 18), Bytes().u16(11).text("Ink").u8(0).u8(1).u8(0).i32(0).data());
  EXPECT_EQ(Written(layer, 1, 17), Bytes().text("Ink").u8(0).data());
}

TEST_F(LayersTest, LongNamesAreCutAtACharacterBoundary) {
  std::string name(254, 'a');
  name += "\xC3\xA9\xC3\xA9";  // two two-byte characters cross the limit
  QorDB::Layer* layer = laynew(mJob, name.c_str(), 0, nullptr);
  const std::vector<uint8_t> bytes = Written(layer, 0, 20);
  // Length, 254 + 0 bytes of name (the first é would end at byte 256), NUL.
  const std::string stored(bytes.begin() + 2, bytes.begin() + 2 + 254);
  EXPECT_EQ(stored, std::string(254, 'a'));
  EXPECT_EQ(bytes[2 + 254], 0);
}

TEST_F(LayersTest, ReadNonPrintingHiddenLayer) {
  const Bytes record = Bytes().u16(11).text("Ink").u8(0).u8(1).u8(0).i32(0);
  QorDB::Layer* layer = Read(record, 1, 20, WithLayers());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getName(), "Ink");
  EXPECT_TRUE(layer->hasProperties(QorDB::kPropNonPrinting, true));
  EXPECT_TRUE(layer->hasProperties(QorDB::kPropHidden, true));
  EXPECT_EQ(mMessages.Records().size(), 2u);
  EXPECT_EQ(mEnd, record.size());
}

TEST_F(LayersTest, ReadWithoutLayersMakesNone) {
  const Bytes record = Bytes().u16(11).text("Ink").u8(1).u8(0).u8(0).i32(0);
  const int before = LayersController::Instance().GetLayersCount(mJob);
  EXPECT_EQ(Read(record, 1, 20, ReadOptions::AllClear()), nullptr);
  EXPECT_EQ(LayersController::Instance().GetLayersCount(mJob), before);
  EXPECT_EQ(mEnd, record.size());
}

TEST_F(LayersTest, DamagedRecords) {
  // A length past the end, a name without its NUL within 256 bytes.
  Read(Bytes().u16(500).text("Ink").u8(1), 1, 20, WithLayers());
  EXPECT_EQ(mError, QorSys::kFilErrDamagedJob);
  mError = 0;
  Read(Bytes().text(std::string(300, 'x'), false), 1, 17, WithLayers());
  EXPECT_EQ(mError, QorSys::kFilErrDamagedJob);
}

}  // namespace
