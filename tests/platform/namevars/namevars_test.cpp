/*
 * Checks the settable result and call counter behind the namevars initialization function, then
 * the TName table of named entries. The first test works on state shared through free functions,
 * so it resets that state before counting. The second carries one table through adding, replacing
 * and clearing, so its later checks depend on the earlier additions.
 */
#include <namevars/namevars.h>
#include <namevars/varitags.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(NamevarsStandInTest, ResultIsSettableAndCallsAreCounted) {
  ZRStandIn::ResetNamevarsStandIn();
  const bool results[] = {true, false, true};
  for (bool result : results) {
    ZRStandIn::SetNamevarsInitResult(result);
    EXPECT_EQ(__ZR_INITIALIZATION_FUNCTION_namevars__(), result);
  }
  EXPECT_EQ(ZRStandIn::NamevarsInitCallCount(), 3);
  // The loop ended on true, so without this false the last check could not show that the reset
  // restores the result.
  ZRStandIn::SetNamevarsInitResult(false);
  ZRStandIn::ResetNamevarsStandIn();
  // Read before the next call, which would itself be counted.
  EXPECT_EQ(ZRStandIn::NamevarsInitCallCount(), 0);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_namevars__());
}

// Definitions keep their first position when a later one of the same name
// replaces them; every look-up (category, visibility, value) finds the
// latest, also among many names, and an undefined name is found by none.
TEST(TNameTest, LaterDefinitionsReplaceInPlaceAndEveryLookUpFindsThem) {
  TName names;
  names.Add({"a", "job", "1", "first"});
  names.Add({"b", "global", "0", "bee"});
  names.Add({"a", "jp", "", "second"});
  for (int i = 0; i < 5000; ++i) names.Add({"n" + std::to_string(i), "global", "", "v"});
  names.Add({"n4999", "prodparams", "0", "last"});

  const std::vector<std::string> all = names.GetTNames();
  // a, b and n0 to n4999 make 5002; the second a and the second n4999 add no entry.
  ASSERT_EQ(all.size(), 5002u);
  EXPECT_EQ(all[0], "a");
  EXPECT_EQ(all[1], "b");
  EXPECT_EQ(all.back(), "n4999");

  struct Case {
    const char* name;
    const char* category;
    const char* visibility;
    const char* value;
  } cases[] = {{"a", "jp", "", "second"},
               {"b", "global", "0", "bee"},
               {"n0", "global", "", "v"},
               {"n4999", "prodparams", "0", "last"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TName::Entry* entry = names.Lookup(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->category, c.category);
    EXPECT_EQ(names.GetCategory(c.name), c.category);
    EXPECT_EQ(names.GetVisibility(c.name), c.visibility);
    std::string value;
    EXPECT_TRUE(names.ResolveTokenEx(c.name, value));
    EXPECT_EQ(value, c.value);
  }

  // Look-ups are case-sensitive, and n5000 is one past the last name added.
  for (const char* unknown : {"A", "n5000", ""}) {
    SCOPED_TRACE(unknown);
    EXPECT_EQ(names.Lookup(unknown), nullptr);
    EXPECT_THROW(names.GetCategory(unknown), std::out_of_range);
    EXPECT_THROW(names.GetVisibility(unknown), std::out_of_range);
    // A failed resolve must leave the caller's string untouched.
    std::string value = "kept";
    EXPECT_FALSE(names.ResolveTokenEx(unknown, value));
    EXPECT_EQ(value, "kept");
  }

  names.Clear();
  EXPECT_TRUE(names.GetTNames().empty());
  EXPECT_EQ(names.Lookup("a"), nullptr);
  // Adding a cleared name again must yield the new value, not "second" from before.
  names.Add({"a", "job", "", "again"});
  ASSERT_NE(names.Lookup("a"), nullptr);
  EXPECT_EQ(names.Lookup("a")->value, "again");
}

}  // namespace
