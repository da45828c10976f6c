// Pixel maps: sizes, row addresses and the refusal of sizes that cannot be.
#include <sysio/drapix.h>
#include <sysio/file_error.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using namespace QorSys;

TEST(PixelMaps, ThirtyTwoAndEightBitMapsLayOutRowsWithoutGaps) {
  struct Case {
    DrapixPtr pix;
    int bits;
  };
  // Height comes before width: 3 rows of 5 pixels.
  Case cases[] = {{DrapixPtr(drapixall(3, 5)), 32}, {DrapixPtr(drapix8all(3, 5)), 8}};
  // Taken by reference, as each Case holds the owner of its map.
  for (Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ASSERT_NE(c.pix, nullptr);
    drapix* pix = c.pix.get();
    EXPECT_EQ(pix->GetHeight(), 3);
    EXPECT_EQ(pix->GetWidth(), 5);
    EXPECT_EQ(pix->GetBitsPerPixel(), c.bits);
    const int bytes = c.bits / 8;
    // 60 bytes at 32 bits and 15 at 8 bits, so there is no padding at the row ends.
    EXPECT_EQ(pix->GetByteCount(), static_cast<size_t>(3 * 5 * bytes));
    for (size_t i = 0; i < pix->GetByteCount(); ++i) ASSERT_EQ(pix->GetPixels()[i], 0);

    uint8_t* base = nullptr;
    int stride = 0;
    EXPECT_EQ(drabufloc(pix, &base, &stride), 0);
    EXPECT_EQ(base, pix->GetPixels());
    // The stride counts pixels, not bytes: it is 5 for both maps, although a 32-bit row takes 20
    // bytes.
    EXPECT_EQ(stride, 5);

    uint8_t* first = drabuf(pix);
    EXPECT_EQ(first, base);
    EXPECT_EQ(drabufbas(pix, 0), base);
    EXPECT_EQ(drabufbas(pix, 2), base + 2 * 5 * bytes);
    // Valid rows are 0 to 2. The row just past the end gives nullptr, not an end address to
    // compare with.
    EXPECT_EQ(drabufbas(pix, 3), nullptr);
    EXPECT_EQ(drabufbas(pix, -1), nullptr);
    // The last pixel of the last row is the last bytes of the map.
    std::memset(drabufbas(pix, 2) + 4 * bytes, 0xEE, static_cast<size_t>(bytes));
    drabufend(pix);
    // At 32 bits the write starts at 40 + 16 = 56 and ends at byte 59; at 8 bits it is byte 10 + 4
    // = 14.
    EXPECT_EQ(pix->GetPixels()[pix->GetByteCount() - 1], 0xEE);
  }
}

// A 1 x 1 map written between drabuf and drabufend as 0, r, g, b.
TEST(PixelMaps, OnePixelWrittenThroughTheDrawAccess) {
  DrapixPtr pix(drapixall(1, 1));
  ASSERT_NE(pix, nullptr);
  uint8_t* p = drabuf(pix.get());
  EXPECT_EQ(drabuf(pix.get()), p);  // accesses nest
  EXPECT_EQ(pix->GetOpenAccesses(), 2);
  const uint8_t pixel[4] = {0, 128, 128, 128};
  std::memcpy(p, pixel, 4);
  drabufend(pix.get());
  drabufend(pix.get());
  drabufend(pix.get());  // one end too many is harmless
  // Three ends against two starts leave 0 and not -1, so a later drabuf counts from 0 again.
  EXPECT_EQ(pix->GetOpenAccesses(), 0);
  EXPECT_EQ(std::memcmp(pix->GetPixels(), pixel, 4), 0);
}

TEST(PixelMaps, ImpossibleSizesGiveNoMap) {
  // Besides zero and negative sides, the list has products that overflow: 65536 x 65536 is 2^32,
  // which wraps to 0 in 32 bits.
  const int sizes[][2] = {
      {0, 1},         {1, 0},      {-1, 5}, {5, -1}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX},
      {65536, 65536}, {1, INT_MAX}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    EXPECT_EQ(drapixall(size[0], size[1]), nullptr);
    EXPECT_EQ(drapix8all(size[0], size[1]), nullptr);
  }
  // Just beyond the limit of bytes, for each pixel size.
  EXPECT_EQ(drapixall(1 << 14, (1 << 14) + 1), nullptr);
  // Both sizes are one column past 2^30 bytes: 2^14 x 2^14 pixels of four bytes, or 2^14 x 2^16 of
  // one.
  EXPECT_EQ(drapix8all(1 << 14, (1 << 16) + 1), nullptr);
}

TEST(PixelMaps, NullMapsAreHarmless) {
  // Neither start value is what the call should leave, so the checks below show that a failing
  // drabufloc clears both outputs. The pointer is never dereferenced.
  uint8_t* base = reinterpret_cast<uint8_t*>(1);
  int stride = 7;
  EXPECT_EQ(drabufloc(nullptr, &base, &stride), kFilErrParam);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(stride, 0);
  EXPECT_EQ(drabuf(nullptr), nullptr);
  // drabufbas also takes a draenv, so a bare nullptr would not tell the compiler which overload to
  // call.
  EXPECT_EQ(drabufbas(static_cast<drapix*>(nullptr), 0), nullptr);
  drabufend(nullptr);
  drapixdea(nullptr);
}

// One bit per pixel, rows rounded up to whole bytes.
TEST(PixelMaps, MasksHoldOneBitPerPixel) {
  DraenvPtr mask(draall(3, 9));
  ASSERT_NE(mask, nullptr);
  // (9 + 7) / 8 = 2 bytes a row, and 3 rows make 6.
  EXPECT_EQ(mask->GetRowBytes(), 2);
  EXPECT_EQ(mask->GetByteCount(), 6u);
  EXPECT_EQ(drabufbas(mask.get(), 1), mask->GetBits() + 2);
  EXPECT_EQ(drabufbas(mask.get(), 3), nullptr);
  EXPECT_EQ(drabufbas(static_cast<draenv*>(nullptr), 0), nullptr);
  for (size_t i = 0; i < mask->GetByteCount(); ++i) EXPECT_EQ(mask->GetBits()[i], 0);
  EXPECT_EQ(draall(0, 5), nullptr);
  EXPECT_EQ(draall(1 << 17, 1 << 17), nullptr);  // 2 GB of bits
  dradea(nullptr);
}

// The hook is a plain function without a context argument, so its calls are counted in a global.
int gHookCalls = 0;
int RecordingHook(const FileSpec& file, const drapix* picture, int resolution, const draenv* mask) {
  ++gHookCalls;
  EXPECT_EQ(file.GetNameAsUtf8(), "out.tif");
  EXPECT_EQ(picture->GetWidth(), 2);
  EXPECT_EQ(resolution, 72);
  EXPECT_EQ(mask, nullptr);
  // A value other than the 0 returned without a hook shows that filpictpreview passes the hook's
  // result on.
  return -7;
}

TEST(PixelMaps, PreviewHookIsCalledOnlyWhenInstalled) {
  DrapixPtr pix(drapixall(1, 2));
  const FileSpec location = FileSpec::FromUtf8("/tmp/out.tif");
  EXPECT_EQ(filpictpreview(location, pix.get(), 72, nullptr), 0);
  EXPECT_EQ(SetPictPreviewHook(&RecordingHook), nullptr);
  EXPECT_EQ(filpictpreview(location, pix.get(), 72, nullptr), -7);
  EXPECT_EQ(gHookCalls, 1);
  // The hook outlives the test unless it is removed, and later previews in the same process would
  // then call it.
  EXPECT_EQ(SetPictPreviewHook(nullptr), &RecordingHook);
  EXPECT_EQ(filpictpreview(location, pix.get(), 72, nullptr), 0);
  EXPECT_EQ(gHookCalls, 1);
}

}  // namespace
