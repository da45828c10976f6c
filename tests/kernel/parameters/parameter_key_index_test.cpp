#include "kernel/parameters/parameter_key_index_p.h"

#include <kernel/parameters/parameters.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using TivaneLib::Parameters::UserKeyIndex;

// Keys that the case-insensitive comparison finds equal in awkward ways.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = {
      "", "Customer", "customer", "CUSTOMER", "Stra\xC3\x9F" "e", "STRASSE", "\xE2\x84\xAA",
      "k", "\xC3\xA9", "e\xCC\x81", "\xC3\x89", "\xFF", "\xFE", "\xEF\xAC\x81", "FI",
      "_KXPPP_Part"};
  return keys;
}

// The index answers as FindParameter(key, 0) on random groups: keys drawn
// from the awkward set, some children deleted, child 0 sometimes live,
// children appended and deleted or undeleted while the index is in use.
TEST(UserKeyIndex, AnswersAsFindParameterDoes) {
  uint32_t state = 20261212;
  auto next = [&](uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  const auto& keys = Keys();
  for (int round = 0; round < 200; ++round) {
    partyp group("Group");
    const int count = 1 + static_cast<int>(next(12));
    for (int i = 0; i < count; ++i) {
      auto child = std::make_unique<partyp>(keys[next(static_cast<uint32_t>(keys.size()))]);
      child->deleted = next(3) == 0 ? 1 : 0;
      group.AddChild(std::move(child));
    }
    UserKeyIndex index(&group);
    for (int step = 0; step < 3; ++step) {
      for (const std::string& key : keys) {
        ASSERT_EQ(index.Find(key), group.FindParameter(key, 0))
            << "round " << round << " step " << step << " key " << key;
      }
      // Appended children and changed deletion flags are followed.
      group.AddChild(std::make_unique<partyp>(keys[next(static_cast<uint32_t>(keys.size()))]));
      partyp* flipped = group.GetChild(static_cast<int>(next(
          static_cast<uint32_t>(group.GetChildCount()))));
      flipped->deleted = flipped->deleted ? 0 : 1;
    }
  }
}

TEST(UserKeyIndex, AMatchAtChildZeroIsNotFoundEvenWithALaterMatch) {
  partyp group("Group");
  group.AddChild(std::make_unique<partyp>("Name"));  // child 0, live
  group.AddChild(std::make_unique<partyp>("name"));
  group.AddChild(std::make_unique<partyp>("Other"));
  UserKeyIndex index(&group);
  EXPECT_EQ(index.Find("NAME"), 0);
  EXPECT_EQ(index.Find("name"), 0);  // the exact match at 1 comes later
  EXPECT_EQ(index.Find("other"), 2);
  group.GetChild(0)->deleted = 1;
  EXPECT_EQ(index.Find("NAME"), 1);
  EXPECT_EQ(UserKeyIndex(nullptr).Find("Name"), 0);
}

}  // namespace
