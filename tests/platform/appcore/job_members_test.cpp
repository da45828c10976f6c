/*
 * Pins how the small containers around a job behave: the map that numbers objects, values kept by
 * context and key, the edit history with its areas, the set of colour profiles and the font
 * tables. The tests typically add entries, look them up by number, index or key, and then clear or
 * remove them, with misses expected as null, 0, -1, an empty value or a fallback. The temporary
 * values and the disk font list are global, so their tests must also leave them empty for whatever
 * runs next in the process.
 */
#include <appcore/collection.h>
#include <appcore/color_profile.h>
#include <appcore/color_sync.h>
#include <appcore/edit_history.h>
#include <appcore/font_caching.h>
#include <appcore/object_file_id_map.h>
#include <appcore/temporary_value_storage.h>
#include <objectdb/list.h>
#include <objectdb/path.h>

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Rect = QorSys::tn_rectangle<int>;

// Stand-ins for objects of the object database: the map only stores and
// compares their addresses.
QorDB::Object* FakeObject(int n) {
  // Different numbers give different non-null addresses, such as 0x1010 for 1 and 0x1020 for 2. No
  // object lives there, so an entry must not be dereferenced.
  return reinterpret_cast<QorDB::Object*>(static_cast<uintptr_t>(0x1000 + 16 * n));
}

TEST(ObjectFileIDMapTest, NumbersFromOneWithNullEntries) {
  TivaneCore::ObjectFileIDMap map;
  // As a reader adds them: a null entry stands for a layer record.
  const std::vector<QorDB::Object*> added = {FakeObject(1), nullptr, FakeObject(2), FakeObject(3),
                                             nullptr};
  for (size_t i = 0; i < added.size(); ++i) {
    // Null entries use up numbers too: FakeObject(2) sits at position 2 of the vector and gets 3,
    // because the null before it got 2.
    EXPECT_EQ(map.AddObject(added[i]), static_cast<int>(i) + 1);
  }
  EXPECT_EQ(map.GetCount(), 5);

  struct Case {
    int id;
    QorDB::Object* object;
  };
  // Numbers 2 and 5 were given to null entries and 6 was not given at all, yet all three look up
  // as null. Only the count, here 5, tells the two situations apart.
  const Case cases[] = {
      {-1, nullptr},      {0, nullptr}, {1, FakeObject(1)}, {2, nullptr},       {3, FakeObject(2)},
      {4, FakeObject(3)}, {5, nullptr}, {6, nullptr},       {1 << 30, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.GetObject(c.id), c.object) << c.id;
    EXPECT_EQ(map.FindObject(c.id), c.object) << c.id;
  }
  EXPECT_EQ(map.GetID(FakeObject(1)), 1);
  EXPECT_EQ(map.GetID(FakeObject(3)), 4);
  EXPECT_EQ(map.GetID(FakeObject(9)), 0);
  EXPECT_EQ(map.GetID(nullptr), 0);
  // The index is the one-based number that AddObject returned, 3 and not the vector position 2. A
  // miss is -1 here, where GetID gives 0.
  EXPECT_EQ(map.FindObjectIndex(FakeObject(2)), 3);
  EXPECT_EQ(map.FindObjectIndex(FakeObject(9)), -1);
  EXPECT_EQ(map.FindObjectIndex(nullptr), -1);
}

TEST(ObjectFileIDMapTest, LookupsInterleavedWithAdditionsStayCorrect) {
  TivaneCore::ObjectFileIDMap map;
  map.AddObject(FakeObject(1));
  EXPECT_EQ(map.GetID(FakeObject(1)), 1);
  // This miss must not stick: the same object is looked up again once it has been added, and then
  // has number 2.
  EXPECT_EQ(map.GetID(FakeObject(2)), 0);  // not added yet
  map.AddObject(FakeObject(2));
  map.AddObject(FakeObject(1));  // added twice: keeps its first number
  EXPECT_EQ(map.GetID(FakeObject(2)), 2);
  EXPECT_EQ(map.GetID(FakeObject(1)), 1);
  // The second adding still took number 3, so numbers 1 and 3 both lead to FakeObject(1) while
  // GetID answers with the first.
  EXPECT_EQ(map.GetObject(3), FakeObject(1));
  map.Clear();
  EXPECT_EQ(map.GetCount(), 0);
  EXPECT_EQ(map.GetID(FakeObject(1)), 0);
  // Numbering starts over after Clear: FakeObject(2) had number 2 and now gets 1, so numbers kept
  // from before no longer fit.
  EXPECT_EQ(map.AddObject(FakeObject(2)), 1);
  EXPECT_EQ(map.GetID(FakeObject(2)), 1);
}

// A job numbers an object for every record: numbers stay right past many
// thousands of entries, also after Clear.
TEST(ObjectFileIDMapTest, ManyEntries) {
  constexpr int kCount = 20000;
  // Numbers divisible by 7 are null entries. Of the numbers probed below, 4095 (7 * 585) and 19999
  // (7 * 2857) are such entries, so GetID must give 0 for them and the number itself for the
  // others.
  auto entry = [](int id) { return id % 7 == 0 ? nullptr : FakeObject(id); };
  TivaneCore::ObjectFileIDMap map;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int id = 1; id <= kCount; ++id) ASSERT_EQ(map.AddObject(entry(id)), id);
    EXPECT_EQ(map.GetCount(), kCount);
    for (const int id : {1, 4095, 4096, 4097, 8192, 8193, 13999, 19999, kCount}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(map.GetObject(id), entry(id));
      EXPECT_EQ(map.GetID(entry(id)), entry(id) ? id : 0);
    }
    EXPECT_EQ(map.GetObject(kCount + 1), nullptr);
    map.Clear();
    EXPECT_EQ(map.GetObject(1), nullptr);
  }
}

class TemporaryValueStorageTest : public ::testing::Test {
 protected:
  // The storage is static and outlives a test. The first test expects the context psExport to be
  // absent at its start, and the second uses the same name, so neither may leave anything behind.
  void TearDown() override { TivaneCore::TemporaryValueStorage::Clear(); }
  using Storage = TivaneCore::TemporaryValueStorage;
};

TEST_F(TemporaryValueStorageTest, ValuesLiveInTheirContext) {
  EXPECT_FALSE(Storage::HasContext("psExport"));
  Storage::SetValue("psExport", "processedMissingFonts", std::map<int, int>{{3, 7}});
  EXPECT_TRUE(Storage::HasContext("psExport"));
  EXPECT_TRUE(Storage::HasValue("psExport", "processedMissingFonts"));
  EXPECT_FALSE(Storage::HasValue("other", "processedMissingFonts"));

  auto fonts = Storage::GetValueAs<std::map<int, int>>("psExport", "processedMissingFonts");
  EXPECT_EQ(fonts, (std::map<int, int>{{3, 7}}));
  // Another type or a missing key gives the fallback.
  EXPECT_EQ(Storage::GetValueAs<int>("psExport", "processedMissingFonts", -5), -5);
  using FontMap = std::map<int, int>;
  // Without a fallback argument a miss gives a default-constructed value, here an empty map.
  EXPECT_TRUE(Storage::GetValueAs<FontMap>("psExport", "missing").empty());
  EXPECT_FALSE(Storage::GetValue("nowhere", "processedMissingFonts").has_value());

  // Setting an existing key replaces the value together with its type, here a map by a text.
  Storage::SetValue("psExport", "processedMissingFonts", std::string("replaced"));
  EXPECT_EQ(Storage::GetValueAs<std::string>("psExport", "processedMissingFonts"), "replaced");
  Storage::RemoveValue("psExport", "processedMissingFonts");
  EXPECT_FALSE(Storage::HasValue("psExport", "processedMissingFonts"));
  EXPECT_TRUE(Storage::HasContext("psExport"));  // an empty context stays
  Storage::RemoveContext("psExport");
  EXPECT_FALSE(Storage::HasContext("psExport"));
}

TEST_F(TemporaryValueStorageTest, ScopedContextRemovesItsValues) {
  {
    // The context exists as soon as this object does, before a value is set. Its destructor at the
    // closing brace removes the context with the values set through the static calls.
    Storage::ScopedContext scope("psExport");
    EXPECT_TRUE(Storage::HasContext("psExport"));
    Storage::SetValue("psExport", "key", 1);
  }
  EXPECT_FALSE(Storage::HasContext("psExport"));
  EXPECT_FALSE(Storage::GetValue("psExport", "key").has_value());
}

BoundingBoxList Boxes(std::initializer_list<Rect> rects) {
  BoundingBoxList list;
  for (const Rect& r : rects) {
    list.AddRectangle(r);
  }
  return list;
}

TEST(EditHistoryListTest, EntriesKeepIdTextAndAreasInOrder) {
  EditHistoryList history;
  // The second box lies inside the first and both are expected back, so areas are not merged.
  BoundingBoxList changed = Boxes({{0, 0, 10, 20}, {5, 5, 6, 6}});
  history.AddEntry(17, changed);
  history.AddEntry(16);
  history.AddEntry(19, "Separation \"Cyan\" renamed", nullptr);
  history.AddEntry(54, "note added", &changed);
  // The cast picks the overload that takes a pointer to a list; null there means an entry without
  // areas.
  history.AddEntry(31, static_cast<const BoundingBoxList*>(nullptr));
  changed.Clear();  // entries keep their own copies

  struct Expected {
    int id;
    std::string description;
    std::vector<Rect> boxes;
  };
  const std::vector<Expected> expected = {
      {17, "", {{0, 0, 10, 20}, {5, 5, 6, 6}}},
      {16, "", {}},
      {19, "Separation \"Cyan\" renamed", {}},
      {54, "note added", {{0, 0, 10, 20}, {5, 5, 6, 6}}},
      {31, "", {}},
  };
  // This has to be an ASSERT: the loop runs up to NumEntries and indexes expected with it, so a
  // longer history would read past the end.
  ASSERT_EQ(history.NumEntries(), static_cast<int>(expected.size()));
  for (int i = 0; i < history.NumEntries(); ++i) {
    const EditHistoryEntry* entry = history.GetEntry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetID(), expected[static_cast<size_t>(i)].id);
    EXPECT_EQ(entry->GetDescription(), expected[static_cast<size_t>(i)].description);
    EXPECT_EQ(entry->GetBBoxes(), expected[static_cast<size_t>(i)].boxes);
  }
  EXPECT_EQ(history.GetEntry(-1), nullptr);
  EXPECT_EQ(history.GetEntry(5), nullptr);
  history.Clear();
  EXPECT_EQ(history.NumEntries(), 0);
  EXPECT_EQ(history.GetEntry(0), nullptr);
}

TEST(BoundingBoxListTest, ObjectsAddTheirBoxes) {
  // The line runs from (10, 20) to (30, 5), and its box comes back as {10, 5, 30, 20}, with the
  // smaller x and y first.
  std::unique_ptr<QorDB::Object> path(
      QorDB::patendclo(QorDB::patlin(QorDB::patbeg(10, 20), 30, 5)));
  std::unique_ptr<QorDB::Object> emptyGroup(QorDB::gronew());
  BoundingBoxList list;
  list.AddObject(path.get());
  list.AddObject(nullptr);
  list.AddObject(emptyGroup.get());  // no extent, no area
  list.AddRectangle({1, 2, 3, 4});
  EXPECT_EQ(list.GetBoxes(), (std::vector<Rect>{{10, 5, 30, 20}, {1, 2, 3, 4}}));
  BoundingBoxList copy = list;
  list.Clear();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(copy.Count(), 2u);
}

TEST(ColorProfileSetTest, ProfilesByIndexAndSaveIndices) {
  TivaneCore::ColorProfileSet set;
  EXPECT_EQ(set.GetProfileCount(), 0);
  EXPECT_EQ(set.AddProfile(std::make_unique<TivaneCore::ColorProfile>(0xAD01, "Press")), 0);
  // A refused null profile takes no index: the next one added gets 1.
  EXPECT_EQ(set.AddProfile(nullptr), -1);
  const uint8_t data[] = {1, 2, 3, 4};
  const int embedded = set.AddProfile(sizeof data, data, 0x52474220u);
  EXPECT_EQ(embedded, 1);
  EXPECT_EQ(set.AddProfile(sizeof data, data, 0x52474220u), 1);  // the same data again
  // Data counts as already present only if bytes and signature both agree, so the same four bytes
  // under another signature become a profile of their own.
  EXPECT_EQ(set.AddProfile(sizeof data, data, 0x434D594Bu), 2);  // another signature
  EXPECT_EQ(set.AddProfile(4, nullptr, 1), -1);
  EXPECT_EQ(set.GetProfileCount(), 3);

  ASSERT_NE(set.GetProfileByIndex(0), nullptr);
  EXPECT_EQ(set.GetProfileByIndex(0)->GetIdentifier(), 0xAD01u);
  EXPECT_EQ(set.GetProfileByIndex(0)->GetName(), "Press");
  EXPECT_EQ(set.GetProfileByIndex(1)->GetData(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(set.GetProfileByIndex(3), nullptr);
  EXPECT_EQ(set.GetProfileByIndex(-1), nullptr);

  set.GetProfileByIndex(0)->SetSaveIndex(4);
  set.GetProfileByIndex(2)->SetSaveIndex(5);
  set.ResetSaveIndices();
  for (int i = 0; i < set.GetProfileCount(); ++i) {
    EXPECT_EQ(set.GetProfileByIndex(i)->GetSaveIndex(), TivaneCore::ColorProfile::kNoSaveIndex);
  }
}

// Pictures without a profile of their own take the source profile of their
// colour space from the settings, added to the set once.
TEST(ColorProfileSetTest, ImageProfilesComeFromTheSourceSlots) {
  TivaneCore::ColorSyncManager manager;
  const uint8_t rgb[] = {9, 8, 7, 6};
  manager.GetProfileWithIdentifier(TivaneCore::kProfileRGBSource)
      ->SetData(std::vector<uint8_t>(rgb, rgb + sizeof rgb));
  QorSys::filref cmykFile;
  cmykFile.SetPath("/profiles/press.icc");
  manager.GetProfileWithIdentifier(TivaneCore::kProfileCMYKSource)->SetFileRef(cmykFile);
  TivaneCore::ColorProfileSet set;
  set.AddProfile(std::make_unique<TivaneCore::ColorProfile>(0xAD07, "Working"));
  struct Case {
    const char* name;
    uint32_t signature;
    int index;
  };
  // The rows share one set and depend on their order. Working holds index 0, the first row adds
  // index 1, the second finds it again, the third adds index 2. The last two add nothing, so the
  // count ends at 3.
  const Case cases[] = {
      {"RGB from the data of its slot", 0x52474220u, 1},
      {"asked again: the same profile", 0x52474220u, 1},
      {"CMYK from the file of its slot", 0x434D594Bu, 2},
      {"grey: an empty slot", 0x47524159u, -1},
      {"Lab: no slot", 0x4C616220u, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set.GetImageProfileIndex(manager, c.signature), c.index) << c.name;
  }
  ASSERT_EQ(set.GetProfileCount(), 3);
  EXPECT_EQ(set.GetProfileByIndex(1)->GetData(), std::vector<uint8_t>(rgb, rgb + sizeof rgb));
  // The added profile carries the signature that was asked for as its identifier.
  EXPECT_EQ(set.GetProfileByIndex(1)->GetIdentifier(), 0x52474220u);
  EXPECT_EQ(set.GetProfileByIndex(2)->GetFileRef(), cmykFile);
}

TEST(FontCachingTest, UsedFlagsFollowFontNumbers) {
  FontCaching cache;
  const int helvetica = cache.AddFont("Helvetica");
  const int times = cache.AddFont("Times-Roman");
  EXPECT_EQ(cache.AddFont("Helvetica"), helvetica);
  EXPECT_EQ(cache.FindFont("Courier"), -1);
  EXPECT_EQ(cache.GetFontName(times), "Times-Roman");
  EXPECT_EQ(cache.GetFontName(99), "");

  cache.SetUsedFlags(times);
  cache.SetUsedFlags(-1);   // ignored
  cache.SetUsedFlags(100);  // ignored
  EXPECT_FALSE(cache.IsUsed(helvetica));
  EXPECT_TRUE(cache.IsUsed(times));
  // Only the flags are cleared; the fonts keep their numbers and the count stays 2.
  cache.ClearUsedFlags();
  EXPECT_FALSE(cache.IsUsed(times));
  EXPECT_EQ(cache.GetFontCount(), 2);
}

TEST(DiskFontListTest, ResetEmptiesTheGlobalList) {
  gFontList.AddFont({"Helvetica", "/fonts/Helvetica.otf"});
  // The list is global, so a count of 1 also relies on no earlier test having left a font in it.
  ASSERT_EQ(gFontList.GetFontCount(), 1);
  EXPECT_EQ(gFontList.GetFont(0)->filePath, "/fonts/Helvetica.otf");
  EXPECT_EQ(gFontList.GetFont(1), nullptr);
  // The reset goes through the qualified name and is checked through the plain one, so both must
  // lead to the same list.
  TivaneCore::gFontList.reset();
  EXPECT_EQ(gFontList.GetFontCount(), 0);
}

TEST(CollectionTest, IsHeldThroughASharedPointer) {
  std::shared_ptr<TivaneCore::Collection> collection = std::make_shared<TivaneCore::Collection>();
  std::shared_ptr<TivaneCore::Collection> copy = collection;
  EXPECT_EQ(copy.use_count(), 2);
}

}  // namespace
