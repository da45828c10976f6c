// The screening dictionary cache: entries by name and key, copies out, and a
// reset that forgets them.
#include <screeningdb/screen_dictionary_cache.h>

#include <gtest/gtest.h>

namespace {

TEST(ScreenDictionaryCacheTest, StoresByNameAndKeyAndForgetsOnInitialize) {
  ExtendedVordoScreenDictonaryCache& cache = ExtendedVordoScreenDictonaryCache::Instance();
  EXPECT_EQ(&cache, &ExtendedVordoScreenDictonaryCache::Instance());
  cache.InitializeCache();
  ScreeningDictionary stored;
  stored.family = "Round";
  stored.angle = 15.0;
  cache.AddDictionary("a.job", 3 + 256 * 2, stored);
  stored.angle = 75.0;
  cache.AddDictionary("a.job", 4 + 256 * 2, stored);

  ScreeningDictionary found;
  found.family = "untouched";
  EXPECT_FALSE(cache.GetDictionary("b.job", 3 + 256 * 2, found));  // another job
  EXPECT_FALSE(cache.GetDictionary("a.job", 3 + 256 * 1, found));  // another screen
  EXPECT_EQ(found.family, "untouched");
  ASSERT_TRUE(cache.GetDictionary("a.job", 3 + 256 * 2, found));
  EXPECT_EQ(found.family, "Round");
  EXPECT_EQ(found.angle, 15.0);

  stored.angle = 45.0;  // a second add replaces
  cache.AddDictionary("a.job", 3 + 256 * 2, stored);
  ASSERT_TRUE(cache.GetDictionary("a.job", 3 + 256 * 2, found));
  EXPECT_EQ(found.angle, 45.0);

  cache.InitializeCache();
  EXPECT_FALSE(cache.GetDictionary("a.job", 3 + 256 * 2, found));
}

}  // namespace
