// Named properties in the job file: pinned bytes, every value type, which
// objects are written, how reading applies them, damaged input.
#include <appcore/named_properties_io.h>

#include <appcore/object_file_id_map.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/appcore/job_file_test_util.h"

namespace {

using JobFileTest::ByteBuilder;
using JobFileTest::Bytes;
using JobFileTest::ReadFromBytes;
using JobFileTest::WriteToBytes;
using QorDB::NamedProperties;
using TivaneCore::ObjectFileIDMap;

// Trees are released through spadel, not delete. The tests release only the tree, not the layers
// and paths they inserted into it.
struct TreeDeleter {
  void operator()(QorDB::SpatialTree* tree) const { QorDB::spadel(tree); }
};
using TreePtr = std::unique_ptr<QorDB::SpatialTree, TreeDeleter>;

// The returned pointer is the inserted object itself, so a test can set properties on it and add
// it to a map.
QorDB::Path* AddPath(QorDB::List* list) {
  QorDB::Path* path = QorDB::patend(QorDB::patlin(QorDB::patbeg(0, 0), 10, 10));
  QorDB::objins(list, path);
  return path;
}

QorDB::Layer* AddLayer(QorDB::List* tree) {
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree, layer);
  return layer;
}

// Both tree and map may be null, which the tests below use to pin the empty block.
Bytes Write(QorDB::SpatialTree* tree, ObjectFileIDMap* map, bool includeHidden) {
  return WriteToBytes(
      [&](QorSys::fil* f) { TivaneCore::WriteNamedProperties(f, tree, map, includeHidden); });
}

// The expected bytes read: one entry, object number 7, one property, the key Kind, type 1 for an
// integer, value 2. The layer has no properties and so gets no entry, which keeps the first count
// at 1.
TEST(NamedPropertiesIoTest, PinnedBytesUseTheMapNumbers) {
  TreePtr tree(QorDB::spanew());
  QorDB::Path* path = AddPath(AddLayer(tree.get()));
  path->namedProperties().set("Kind", int32_t{2});
  ObjectFileIDMap map;
  // The six null entries take numbers 1 to 6. The path then gets 7, which shows that the file
  // holds the number from the map and not a position in the tree.
  for (int i = 0; i < 6; ++i) map.AddObject(nullptr);  // records that made no object
  ASSERT_EQ(map.AddObject(path), 7);

  const Bytes expected = ByteBuilder().I32(1).I32(7).I32(1).Text("Kind").U8(1).I32(2).Build();
  EXPECT_EQ(Write(tree.get(), &map, false), expected);
}

// A layer with one property of each type over a path with one, numbered as
// the object records number them (members first).
class AllTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mTree.reset(QorDB::spanew());
    mLayer = AddLayer(mTree.get());
    mPath = AddPath(mLayer);
    NamedProperties& layer = mLayer->namedProperties();
    layer.set("Count", int32_t{-3});
    layer.set("Data", std::vector<uint8_t>{0x00, 0x01, 0xFF});
    layer.set("Name", std::string("Ink layer"));
    layer.set("Scale", 0.5);
    mPath->namedProperties().set("Kind", int32_t{2});
    // The path gets number 1 and the layer 2, while the block lists the layer first. The order of
    // entries therefore follows the tree and not the numbers.
    mMap.AddObject(mPath);
    mMap.AddObject(mLayer);
  }

  // The byte after each key is the type: 1 integer, 2 real, 3 text, 4 bytes. Text and bytes carry
  // their length first, 9 for "Ink layer". The real 0.5 is 0x3FE0000000000000 as an IEEE 754
  // double, written as two 32-bit halves with the high one first.
  static Bytes Expected() {
    // clang-format off
    return ByteBuilder()
        .I32(2)
        .I32(2).I32(4)  // the layer, before its members
        .Text("Count").U8(1).I32(-3)
        .Text("Data").U8(4).I32(3).Raw({0x00, 0x01, 0xFF})
        .Text("Name").U8(3).I32(9).Raw("Ink layer")
        .Text("Scale").U8(2).I32(0x3FE00000).I32(0)
        .I32(1).I32(1)
        .Text("Kind").U8(1).I32(2)
        .Build();
    // clang-format on
  }

  TreePtr mTree;
  QorDB::Layer* mLayer = nullptr;
  QorDB::Path* mPath = nullptr;
  ObjectFileIDMap mMap;
};

TEST_F(AllTypesTest, PinnedBytes) { EXPECT_EQ(Write(mTree.get(), &mMap, false), Expected()); }

// The numbers are resolved through the map passed to the reader, so 1 and 2 reach the new path and
// layer. The position must end exactly at the size of the block, since a reader that stopped early
// or late would misplace whatever is read next.
TEST_F(AllTypesTest, ReadOntoTheObjectsOfAnotherMap) {
  // A second job read from the same records: same numbering, other objects.
  TreePtr tree(QorDB::spanew());
  QorDB::Layer* layer = AddLayer(tree.get());
  QorDB::Path* path = AddPath(layer);
  ObjectFileIDMap map;
  map.AddObject(path);
  map.AddObject(layer);

  const Bytes bytes = Expected();
  const auto outcome =
      ReadFromBytes(bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &map); });
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.position, static_cast<long>(bytes.size()));
  EXPECT_EQ(layer->namedProperties(), mLayer->namedProperties());
  EXPECT_EQ(path->namedProperties(), mPath->namedProperties());
}

// Reading merges key by key instead of replacing the whole set: Kind changes from a text to the
// integer 2, and Keep, which the block does not mention, stays.
TEST_F(AllTypesTest, ReadingKeepsOtherPropertiesAndReplacesEqualKeys) {
  mPath->namedProperties().clear();
  mPath->namedProperties().set("Kind", std::string("old"));
  mPath->namedProperties().set("Keep", 1.25);
  ReadFromBytes(Expected(), [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
  ASSERT_NE(mPath->namedProperties().getInt("Kind"), nullptr);
  EXPECT_EQ(*mPath->namedProperties().getInt("Kind"), 2);
  ASSERT_NE(mPath->namedProperties().getDouble("Keep"), nullptr);
  EXPECT_EQ(*mPath->namedProperties().getDouble("Keep"), 1.25);
}

TEST_F(AllTypesTest, TextsWithNulBytesRoundTripKeysWithNulBytesAreLeftOut) {
  // The explicit length is needed, as a std::string built from the bare literal would stop at the
  // first NUL.
  const std::string text("x\0y", 3);
  mPath->namedProperties().set("Text", text);
  mPath->namedProperties().set(std::string("a\0b", 3), int32_t{1});
  const Bytes bytes = Write(mTree.get(), &mMap, false);
  mPath->namedProperties().clear();
  ReadFromBytes(bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
  // Kind and Text come back. A text value has a length in front and may contain NUL, but a key
  // ends at its first NUL, so "a\0b" would be read as "a" with the remaining bytes taken for type
  // and value. The writer drops that property instead.
  EXPECT_EQ(mPath->namedProperties().size(), 2u);
  ASSERT_NE(mPath->namedProperties().getString("Text"), nullptr);
  EXPECT_EQ(*mPath->namedProperties().getString("Text"), text);
}

TEST_F(AllTypesTest, ADroppedObjectsEntryIsSkipped) {
  // Number 3 was given to an object the reader dropped: it names no object.
  mMap.AddObject(nullptr);
  // clang-format off
  const Bytes bytes = ByteBuilder()
                          .I32(2)
                          .I32(3).I32(1).Text("Lost").U8(3).I32(2).Raw("ab")
                          .I32(1).I32(1).Text("Found").U8(1).I32(8)
                          .Build();
  // clang-format on
  mPath->namedProperties().clear();
  // Number 3 lies within the map but holds null, so even kDamage accepts it. Its property still
  // has to be parsed to reach the entry for number 1 behind it.
  const auto outcome = ReadFromBytes(bytes, [&](QorSys::fil* f) {
    TivaneCore::ReadNamedProperties(f, &mMap, TivaneCore::UnknownNumbers::kDamage);
  });
  EXPECT_EQ(outcome.code, 0) << "a number the reader dropped is no damage";
  EXPECT_EQ(outcome.position, static_cast<long>(bytes.size()));
  ASSERT_NE(mPath->namedProperties().getInt("Found"), nullptr);
  EXPECT_FALSE(mPath->namedProperties().has("Lost"));

  // Without a map everything is read and dropped.
  const auto noMap =
      ReadFromBytes(bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, nullptr); });
  EXPECT_EQ(noMap.code, 0);
  EXPECT_EQ(noMap.position, static_cast<long>(bytes.size()));
}

TEST_F(AllTypesTest, ANumberTheFileNeverGaveIsDamageOfTheBlock) {
  // The map holds numbers 1 and 2, so 3 is the first one past its end. The same 3 is accepted in
  // the test above, where a null entry had been added for it; being known to the map decides, not
  // being null.
  for (const int32_t id : {99, 3, 0, -5}) {
    SCOPED_TRACE(id);
    // clang-format off
    const Bytes bytes = ByteBuilder()
                            .I32(2)
                            .I32(1).I32(1).Text("First").U8(1).I32(8)
                            .I32(id).I32(1).Text("Lost").U8(1).I32(1)
                            .Build();
    // clang-format on
    mPath->namedProperties().clear();
    const auto outcome =
        ReadFromBytes(bytes, [&](QorSys::fil* f) {
          TivaneCore::ReadNamedProperties(f, &mMap, TivaneCore::UnknownNumbers::kDamage);
        });
    EXPECT_EQ(outcome.code, QorSys::kFilErrDamagedJob);
    EXPECT_TRUE(mPath->namedProperties().has("First")) << "entries before the damage stay";
    // A record of one object's own properties drops entries of other numbers.
    mPath->namedProperties().clear();
    // Without the third argument the reader skips such an entry and goes on, so the same bytes
    // give no error.
    const auto dropped =
        ReadFromBytes(bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
    EXPECT_EQ(dropped.code, 0);
    EXPECT_TRUE(mPath->namedProperties().has("First"));
  }
}

// A visible layer, a hidden layer and a guide layer, each with a path; every
// object has a property and a number.
class LayerChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mTree.reset(QorDB::spanew());
    mVisible = AddLayer(mTree.get());
    mHidden = AddLayer(mTree.get());
    mGuides = AddLayer(mTree.get());
    QorDB::flaset(mHidden, QorDB::kPropHidden);
    // In each pair the path is numbered before its layer, giving 1 and 2, 3 and 4, 5 and 6,
    // whereas mObjects holds the layer first. Indices into mObjects are therefore not map numbers.
    for (QorDB::Layer* layer : {mVisible, mHidden, mGuides}) {
      QorDB::Path* path = AddPath(layer);
      mMap.AddObject(path);
      mMap.AddObject(layer);
      mObjects.push_back(layer);
      mObjects.push_back(path);
    }
  }

  // The objects that got properties back after writing and reading.
  std::vector<QorDB::Object*> WrittenWith(bool includeHidden) {
    for (QorDB::Object* object : mObjects) object->namedProperties().set("P", int32_t{1});
    // This property is what marks the guide layer for the writer. It is set on each call because
    // the clearing below removes it again.
    mGuides->namedProperties().set("GuideLayer", int32_t{1});
    const Bytes bytes = Write(mTree.get(), &mMap, includeHidden);
    // Properties are cleared after writing, so one that is present at the end can only have come
    // from the bytes.
    for (QorDB::Object* object : mObjects) object->namedProperties().clear();
    ReadFromBytes(bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
    std::vector<QorDB::Object*> written;
    for (QorDB::Object* object : mObjects) {
      if (object->hasNamedProperties()) written.push_back(object);
    }
    return written;
  }

  TreePtr mTree;
  QorDB::Layer* mVisible = nullptr;
  QorDB::Layer* mHidden = nullptr;
  QorDB::Layer* mGuides = nullptr;
  std::vector<QorDB::Object*> mObjects;  // layer, path, layer, path, ...
  ObjectFileIDMap mMap;
};

TEST_F(LayerChoiceTest, HiddenLayersOnlyOnRequestGuideLayersNever) {
  // A layer that is left out takes its path with it: the guide pair, entries 4 and 5, is missing
  // from both results, and the hidden pair, 2 and 3, from the first.
  EXPECT_EQ(WrittenWith(false), (std::vector<QorDB::Object*>{mObjects[0], mObjects[1]}));
  EXPECT_EQ(WrittenWith(true),
            (std::vector<QorDB::Object*>{mObjects[0], mObjects[1], mObjects[2], mObjects[3]}));
}

TEST_F(LayerChoiceTest, ObjectsTheMapDoesNotKnowAreNotWritten) {
  for (QorDB::Object* object : mObjects) object->namedProperties().set("P", int32_t{1});
  ObjectFileIDMap partial;
  // The other objects have the property too, and hidden layers are asked for, so only the missing
  // numbers keep them out. The object count must be 1, covering just the entries written.
  partial.AddObject(mObjects[1]);  // only the visible layer's path
  const Bytes bytes = Write(mTree.get(), &partial, true);
  EXPECT_EQ(bytes, ByteBuilder().I32(1).I32(1).I32(1).Text("P").U8(1).I32(1).Build());
  // With no tree or no map the block is still written, as a count of 0. Writing nothing would not
  // do, because the reader reports an empty block as end of file.
  EXPECT_EQ(Write(nullptr, &partial, true), ByteBuilder().I32(0).Build());
  EXPECT_EQ(Write(mTree.get(), nullptr, true), ByteBuilder().I32(0).Build());
}

struct DamagedCase {
  std::string name;
  Bytes bytes;
  int code;
};

TEST_F(AllTypesTest, DamagedInputKeepsCompleteEntriesAndRaisesAFileError) {
  // Two kinds of failure are told apart. A count, length, type or key that cannot be valid is
  // damage, such as a length of 1000 with 3 bytes left. Data that simply runs out is end of file,
  // such as an integer with 2 of its 4 bytes.
  const int bad = QorSys::kFilErrDamagedJob;
  const int eof = QorSys::kFilErrEOF;
  // Entry for the path (number 1), complete; the damage is in the entry for
  // the layer (number 2) that follows.
  const Bytes good = ByteBuilder().I32(1).I32(1).Text("Kind").U8(1).I32(5).Build();
  // Each case continues right after the layer's number, so what it appends first is the property
  // count, or that count as the damage itself.
  auto start = [&]() { return ByteBuilder().I32(2).Raw(good).I32(2); };
  // clang-format off
  const std::vector<DamagedCase> cases = {
      {"unknown type", start().I32(1).Text("K").U8(9).I32(0).Build(), bad},
      {"key without NUL within the maximum",
       start().I32(1).Raw(std::string(TivaneCore::kMaxNamedPropertyKeyBytes, 'k')).U8(0).U8(1)
           .I32(0).Build(),
       bad},
      {"negative property count", start().I32(-1).Build(), bad},
      {"property count above the bytes left", start().I32(50).Text("K").U8(1).I32(0).Build(), bad},
      {"text length above the maximum",
       start().I32(1).Text("K").U8(3).I32(TivaneCore::kMaxNamedValueBytes + 1).Build(), bad},
      {"bytes length above the bytes left", start().I32(1).Text("K").U8(4).I32(1000).Raw("abc")
           .Build(), bad},
      {"negative bytes length", start().I32(1).Text("K").U8(4).I32(-1).Raw("abc").Build(), bad},
      {"integer cut off", start().I32(1).Text("Kx").U8(1).U16(0).Build(), eof},
      {"real cut off", start().I32(1).Text("K").U8(2).I32(0).Build(), eof},
      {"key cut off", start().I32(1).Raw("Kindxx").Build(), eof},
      {"entry missing", ByteBuilder().I32(3).Raw(good).I32(2).I32(0).Build(), eof},
  };
  // clang-format on
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects still hold properties from SetUp or the previous case, which would hide a value
    // that was not read.
    mPath->namedProperties().clear();
    mLayer->namedProperties().clear();
    const auto outcome =
        ReadFromBytes(c.bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
    EXPECT_EQ(outcome.code, c.code);
    ASSERT_NE(mPath->namedProperties().getInt("Kind"), nullptr);
    EXPECT_EQ(*mPath->namedProperties().getInt("Kind"), 5);
    EXPECT_FALSE(mLayer->hasNamedProperties());

    // With false as the last argument the outcome's own code stays 0 and the error is found only
    // in the handle's code. A caller working that way has to look there, since nothing else tells
    // it that reading stopped.
    const auto quiet = ReadFromBytes(
        c.bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); }, false);
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.handleCode, c.code);
  }
  // Here the damage lies in the object count or before it, so there is no complete entry to keep
  // and only the code is checked.
  const std::vector<DamagedCase> counts = {
      {"object count above the bytes left", ByteBuilder().I32(100).Raw(good).Build(), bad},
      {"negative object count", ByteBuilder().I32(-1).Build(), bad},
      {"empty block", {}, eof},
  };
  for (const DamagedCase& c : counts) {
    SCOPED_TRACE(c.name);
    const auto outcome =
        ReadFromBytes(c.bytes, [&](QorSys::fil* f) { TivaneCore::ReadNamedProperties(f, &mMap); });
    EXPECT_EQ(outcome.code, c.code);
  }
}

TEST_F(AllTypesTest, KeyTooLongToReadBackIsRefusedWhenWriting) {
  // The key has exactly the maximum number of bytes, and its closing NUL would be one more. The
  // reader looks for the NUL within the maximum and would report such a key as damage, so the
  // writer must refuse it.
  mPath->namedProperties().set(std::string(TivaneCore::kMaxNamedPropertyKeyBytes, 'k'), 1.0);
  JobFileTest::ScratchPath scratch;
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_EQ(QorSys::filsav(&file, &record, scratch.Ref(), QorSys::kFileTypeJob), 0);
  try {
    TivaneCore::WriteNamedProperties(&file, mTree.get(), &mMap, false);
    ADD_FAILURE() << "no file error";
  } catch (const QorSys::FileError& error) {
    EXPECT_EQ(error.code(), QorSys::kFilErrParam);
  }
  // The refusal comes before the first byte, even before the object count, although the layer's
  // properties are valid. A check made while writing would leave half a block in the file.
  EXPECT_EQ(QorSys::filpos(&file), 0);
  file.Discard();
}

}  // namespace
