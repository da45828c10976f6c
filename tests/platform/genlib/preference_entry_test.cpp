// Preference tables are aggregate initialised by the subsystems that own
// them, so the order and types of the row's fields are fixed.
#include <genlib/preference_entry.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

int Section(QorSys::fil*, int reading, int length, TivaneCore::prfpartyp&) {
  return reading + length;
}

TEST(PreferenceEntryTest, RowsAreAggregatesInTheirDocumentedOrder) {
  static_assert(std::is_aggregate_v<QorGen::PreferenceEntry>);
  static_assert(std::is_trivially_copyable_v<QorGen::PreferenceEntry>);
  int owned = 0;
  const QorGen::PreferenceEntry table[] = {
      {2509, 1025, &Section, &owned},
      {0, 5, nullptr, nullptr},
  };
  EXPECT_EQ(table[0].id, 2509);
  EXPECT_EQ(table[0].value, 1025);
  EXPECT_EQ(table[0].callback, &Section);
  EXPECT_EQ(table[0].data, &owned);
  EXPECT_EQ(table[1].id, 0);
  EXPECT_EQ(table[1].value, 5);
  EXPECT_EQ(table[1].callback, nullptr);
}

}  // namespace
