// Greeking of texts: a rectangle over the text's box in its paint.
#include <appcore/text_greeking.h>

#include <objectdb/path.h>
#include <objectdb/text.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

TEST(TextGreekingTest, RectangleOverTheBoxInTheTextsPaint) {
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  // The box runs top, left, bottom, right: the height expected below is 15 - 10 = 5.
  text->setBoundingBox({10, 20, 15, 60});
  text->setPaint(10007);
  int height = -1;
  // The caller owns the returned object, hence the smart pointer around it.
  std::unique_ptr<QorDB::Object> greeking(TivaneCore::GetTextGreekingObjects(nullptr, text.get(), height));
  ASSERT_NE(greeking, nullptr);
  EXPECT_EQ(height, 5);
  EXPECT_TRUE(QorDB::patisbox(greeking.get()));
  EXPECT_EQ(greeking->getBoundingBox(), (QorSys::tn_rectangle<int>{10, 20, 15, 60}));
  EXPECT_EQ(greeking->getPaint(), 10007);
  EXPECT_EQ(greeking->getParent(), nullptr);
}

TEST(TextGreekingTest, NothingForTextsWithoutABox) {
  std::unique_ptr<QorDB::Text> text(QorDB::texnew());
  // Starting from -1 shows that the call itself sets the height to 0, even when it returns null.
  int height = -1;
  EXPECT_EQ(TivaneCore::GetTextGreekingObjects(nullptr, text.get(), height), nullptr);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(TivaneCore::GetTextGreekingObjects(nullptr, nullptr, height), nullptr);
  text->setBoundingBox({INT_MIN, 0, INT_MAX, 10});  // a height beyond the int range is clamped
  std::unique_ptr<QorDB::Object> greeking(TivaneCore::GetTextGreekingObjects(nullptr, text.get(), height));
  // The true height, INT_MAX - INT_MIN = 4294967295, does not fit an int, so a plain int
  // subtraction would overflow.
  EXPECT_EQ(height, INT_MAX);
}

}  // namespace
