// Scan lines: backdrops, finishing of composed runs and the constant-buffer
// cache.
#include <kernel/render/scan_line.h>

#include <gtest/gtest.h>

namespace {

// Each case gets a fresh line of 3 columns and 2 channels and composes only column 1 by hand, so
// the neighbouring columns show whether finishing strays from that column.
TEST(ScanLineTest, ComposeOntoOpaqueBackdrop) {
  struct Case {
    uint8_t backdrop;
    uint8_t alpha;
    uint8_t colour;
    uint8_t expected;
  };
  const Case cases[] = {
      {0, 128, 200, 100},   // (200 x 128 + 127) / 255
      {255, 128, 200, 227},  // 100 + (127 x 255 + 127) / 255
      {255, 0, 200, 255},    // untouched: keeps the prepared backdrop
      {0, 255, 200, 200},    // untouched: keeps its composed value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.backdrop) * 1000 + c.alpha);
    auto line = SC::CreateTopBackdrop(3, 2, c.backdrop);
    EXPECT_TRUE(line->IsConstant());
    line->Prepare(0, 3);
    // Colour bytes are interleaved by column, at column x channels + channel: index 5 is 2 x 2 +
    // 1, the last byte of the line.
    EXPECT_EQ(line->GetBuffers().C[5], c.backdrop);
    auto colour = line->GetColourBuffers(1);
    auto alpha = line->GetAlphaBuffers(1);
    // A pixel with alpha 0 is skipped by Finish, so a colour written here would survive and hide
    // the backdrop that the third case expects.
    if (c.alpha != 0) colour.C[0] = colour.C[1] = c.colour;
    alpha.ag[0] = c.alpha;
    line->Finish(0, 3);
    EXPECT_EQ(line->GetBuffers().C[2], c.expected);
    EXPECT_EQ(line->GetBuffers().C[3], c.expected);
    EXPECT_EQ(line->GetBuffers().C[0], c.backdrop);
  }
}

// The group starts at parent column 1, so its column 1 lies over the parent's column 2, the one
// given a colour and an alpha here.
TEST(ScanLineTest, InheritedBackdropRemovesTheBackdropContribution) {
  auto parent = SC::CreateTopBackdrop(4, 1, 0);
  parent->Prepare(0, 4);
  SC::ScanLineImpl::Buffers& p = parent->GetBuffers();
  p.C[2] = 50;
  p.ag[2] = 100;
  auto group = SC::CreateGroupLine(2, parent, 1, false, false);
  EXPECT_FALSE(group->IsConstant());
  group->Prepare(0, 2);
  SC::ScanLineImpl::Buffers& g = group->GetBuffers();
  EXPECT_EQ(g.C[1], 50);   // its backdrop is the parent's colour at column 2
  EXPECT_EQ(g.a0[1], 100);  // the union of the parent's alpha and backdrop alpha
  struct Case {
    uint8_t colour;
    uint8_t expected;
  };
  // The expected values agree with c + (c - backdrop) x (e - a0) / 255, cut toward zero: 150 + 100
  // x 27 / 255 gives 160, and 40 - 10 x 27 / 255 gives 39. Finish works in place, so colour and
  // alpha are set anew for each case.
  for (const Case& c : {Case{150, 160}, Case{40, 39}}) {
    SCOPED_TRACE(static_cast<int>(c.colour));
    g.C[1] = c.colour;
    g.ag[1] = 200;  // e = 100 x 255 / 200 = 127
    group->Finish(0, 2);
    EXPECT_EQ(g.C[1], c.expected);
  }
  // The loop left 39 here, so the colour is set again. An alpha of 0 must be passed over before e
  // is worked out, as it would be the divisor.
  g.C[1] = 150;
  g.ag[1] = 0;  // nothing composed: left as it is
  group->Finish(0, 2);
  EXPECT_EQ(g.C[1], 150);
}

TEST(ScanLineTest, IsolatedGroupsStartFromZeroAndKnockoutParentsLendTheirBackdrop) {
  auto parent = SC::CreateConstantLine(4, 2, 77, true);
  parent->Prepare(0, 4);
  auto isolated = SC::CreateGroupLine(2, parent, 0, true, false);
  isolated->Prepare(0, 2);
  EXPECT_EQ(isolated->GetBuffers().C[3], 0);
  EXPECT_EQ(isolated->GetChannels(), 2);
  // From offset 2 the group's column 1 is the parent's column 3, and C[3] is its second channel.
  auto inherited = SC::CreateGroupLine(2, parent, 2, false, true);
  EXPECT_TRUE(inherited->IsKnockout());
  inherited->Prepare(0, 2);
  EXPECT_EQ(inherited->GetBuffers().C[3], 77);  // the parent's own backdrop
  EXPECT_TRUE(inherited->GetBuffers().ownA0.empty());
}

TEST(ScanLineTest, ReplicateFirstPixelSpreadsColourAlphaAndShape) {
  auto line = SC::CreateTopBackdrop(5, 2, 0);
  line->Prepare(0, 5);
  auto colour = line->GetColourBuffers(1);
  auto alpha = line->GetAlphaBuffers(1);
  colour.C[0] = 9;
  colour.C[1] = 8;
  alpha.ag[0] = 7;
  alpha.fg[0] = 6;
  // The range is half-open: column 1 is copied to columns 2 and 3, while columns 0 and 4 keep
  // their zeros.
  line->ReplicateFirstPixel(1, 4);
  const auto& b = line->GetBuffers();
  EXPECT_EQ(b.C, (std::vector<uint8_t>{0, 0, 9, 8, 9, 8, 9, 8, 0, 0}));
  EXPECT_EQ(b.ag, (std::vector<uint8_t>{0, 7, 7, 7, 0}));
  EXPECT_EQ(b.fg, (std::vector<uint8_t>{0, 6, 6, 6, 0}));
}

TEST(ScanLineTest, ConstantBuffersAreSharedWhileLinesExist) {
  // The counts below hold only if no line from elsewhere is still alive, so the test stops here
  // otherwise.
  ASSERT_EQ(SC::ConstantBufferCache::GetBufferCount(), 0U);
  const uint8_t* hundred = nullptr;
  {
    auto line = SC::CreateConstantLine(1, 1, 9, false);  // keeps the cache alive
    // The count is taken after the line is made and compared by difference, so buffers the line
    // itself may need do not matter.
    const std::size_t before = SC::ConstantBufferCache::GetBufferCount();
    hundred = SC::ConstantBufferCache::GetConstantBuffer(100, 0);
    const uint8_t* twoHundred = SC::ConstantBufferCache::GetConstantBuffer(200, 0);
    EXPECT_NE(hundred, twoHundred);
    EXPECT_EQ(SC::ConstantBufferCache::GetBufferCount(), before + 2);
    // The key is the value, and the length is a minimum: 150 zeros are served from the buffer of
    // 200, while another value needs a buffer of its own.
    EXPECT_EQ(SC::ConstantBufferCache::GetConstantBuffer(150, 0), twoHundred);
    EXPECT_EQ(SC::ConstantBufferCache::GetConstantBuffer(100, 0), hundred);
    EXPECT_EQ(SC::ConstantBufferCache::GetBufferCount(), before + 2);
    const uint8_t* ones = SC::ConstantBufferCache::GetConstantBuffer(150, 1);
    EXPECT_EQ(ones[149], 1);
    EXPECT_EQ(SC::ConstantBufferCache::GetBufferCount(), before + 3);
  }
  EXPECT_EQ(SC::ConstantBufferCache::GetBufferCount(), 0U);  // the last line took them along
  auto line = SC::CreateTopBackdrop(10, 1, 0);
  const std::size_t before = SC::ConstantBufferCache::GetBufferCount();
  SC::ConstantBufferCache::GetConstantBuffer(100, 0);
  EXPECT_EQ(SC::ConstantBufferCache::GetBufferCount(), before + 1);
}

TEST(ScanLineTest, LinesWithoutChannelsDoNothing) {
  auto line = SC::CreateTopBackdrop(4, 0, 255);
  line->Prepare(0, 4);
  // A pixel with alpha takes Finish past its skip for empty pixels, with no colour bytes to work
  // on.
  line->GetBuffers().ag[1] = 100;
  line->Finish(0, 4);
  EXPECT_TRUE(line->GetBuffers().C.empty());
  line->Prepare(-5, 50);  // ranges are limited to the line
  EXPECT_EQ(line->GetBuffers().ag[1], 0);
}

}  // namespace
