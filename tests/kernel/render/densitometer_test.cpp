// The densitometer: mean channel bytes over an area, and the areas and
// tables it refuses.
#include <kernel/render/densitometer.h>

#include "render_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DensitoMeterTest : public ::testing::Test {
 protected:
  void SetUp() override { mBuilder.ProcessInks(); }

  // Finds the channel index of a separation slot, or -1 if the table has no such channel. The
  // callers index the reading with the result, so the slot has to be in the table.
  int ChannelOf(const SC::SP<SC::SeparationTable>& table, int slot) const {
    for (const auto& node : table->Channels()) {
      if (node.separation == slot) return node.index;
    }
    return -1;
  }
  SC::SP<SC::SeparationTable> Table() const {
    return SC::SeparationTableJobFactory(mBuilder.Job(), SC::AllPassSeparationFilter(), false,
                                         false, true);
  }

  RenderTest::JobBuilder mBuilder;
};

TEST_F(DensitoMeterTest, MeansOverTheArea) {
  const int cyan = sepgetcmyk(mBuilder.Job(), 0);
  const int black = sepgetcmyk(mBuilder.Job(), 3);
  // The left half full cyan.
  mBuilder.Rectangle(0, 0, 100, 50, mBuilder.Flat({{cyan, 100}}));
  auto table = Table();
  struct Case {
    int width, height, cyan;
  };
  // 2 x 2: two of four pixels at 255 give 510 / 4, truncated.
  for (const Case& c : {Case{2, 2, 127}, Case{1, 1, 255}, Case{4, 4, 127}}) {
    SCOPED_TRACE(c.width);
    auto meter =
        SC::DensitoMeterFactory(mBuilder.Job(), table, {0, 0, 100, 100}, c.width, c.height);
    // Prefilled with 99, a value none of the readings gives, so a channel that Measure left
    // unwritten would be noticed.
    std::vector<uint8_t> reading(static_cast<size_t>(table->GetChannelCount()), 99);
    ASSERT_TRUE(meter->Measure(reading.data()));
    // A single pixel for the whole area reads the cyan side only and gives 255, not a mean of both
    // halves. At 4 x 4, eight of sixteen pixels give 2040 / 16 = 127.5, cut to 127.
    EXPECT_EQ(reading[static_cast<size_t>(ChannelOf(table, cyan))], c.width == 1 ? 255 : c.cyan);
    EXPECT_EQ(reading[static_cast<size_t>(ChannelOf(table, black))], 0);
    // The render reads forward once: a second reading finds no lines.
    std::vector<uint8_t> again(reading.size(), 99);
    EXPECT_FALSE(meter->Measure(again.data()));
    // A refused reading leaves the caller's buffer untouched.
    EXPECT_EQ(again, std::vector<uint8_t>(reading.size(), 99));
  }
}

TEST_F(DensitoMeterTest, EmptyAreaMeasuresZero) {
  mBuilder.Rectangle(0, 0, 100, 50, mBuilder.Flat({{sepgetcmyk(mBuilder.Job(), 0), 100}}));
  auto table = Table();
  // The area lies wholly outside the rectangle. That is still a valid measurement: Measure
  // succeeds and overwrites the 99s with zeros.
  auto meter = SC::DensitoMeterFactory(mBuilder.Job(), table, {500, 500, 600, 600}, 3, 3);
  std::vector<uint8_t> reading(static_cast<size_t>(table->GetChannelCount()), 99);
  ASSERT_TRUE(meter->Measure(reading.data()));
  EXPECT_EQ(reading, std::vector<uint8_t>(reading.size(), 0));
}

TEST_F(DensitoMeterTest, RefusesEmptySizes) {
  auto table = Table();
  // Zero and negative sizes are tried for width and height in turn, each beside a valid size for
  // the other.
  for (auto [w, h] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-3, 2}, std::pair{2, -1}}) {
    // The factory returns a meter even for these sizes. The refusal comes from Measure, which
    // returns false.
    auto meter = SC::DensitoMeterFactory(mBuilder.Job(), table, {0, 0, 100, 100}, w, h);
    std::vector<uint8_t> reading(static_cast<size_t>(table->GetChannelCount()), 99);
    EXPECT_FALSE(meter->Measure(reading.data()));
    EXPECT_EQ(reading[0], 99);
  }
}

TEST(DensitoMeterExportTest, FactoryAddress) {
  // The exported getter must hand out the address of this very factory function.
  EXPECT_EQ(GetDensitoMeterFactory(), &SC::DensitoMeterFactory);
}

}  // namespace
