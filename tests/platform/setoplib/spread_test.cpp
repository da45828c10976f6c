/*
 * Measures the outlines that SpreadChoke builds around simple paths and compares them with areas
 * worked out by hand. Each test initialises the object database, builds a square or a line, passes
 * it by address as the source and sums the rings of the result with SpreadTestArea. Sources and
 * results are held by SpreadTestOwned, so an ASSERT that leaves a test early still frees them.
 */
#include <setoplib/spread.h>

#include <gtest/gtest.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <cmath>
#include <memory>

namespace {

// unique_ptr skips the deleter for a null pointer, so a nullptr result from SpreadChoke does not
// reach objrem.
struct SpreadTestDeleter {
  void operator()(QorDB::Object* o) const { QorDB::objrem(o); }
};
using SpreadTestOwned = std::unique_ptr<QorDB::Object, SpreadTestDeleter>;

// The area of a compound filled even-odd (shoelace over every member).
double SpreadTestArea(const QorDB::Object* compound) {
  double total = 0;
  for (const QorDB::Object* m = compound->asList()->getHeader(); m; m = m->getNext()) {
    QorDB::scan walk;
    walk.scabeg(m);
    int v = 0, h = 0, v0 = 0, h0 = 0, pv = 0, ph = 0;
    bool first = true;
    double a = 0;
    while (walk.scanex(v, h) >= 0) {
      // The first point only starts the ring; from the second on, each point adds the cross
      // product of the edge that leads to it.
      if (first) {
        v0 = v;
        h0 = h;
        first = false;
      } else {
        a += double(ph) * v - double(h) * pv;
      }
      pv = v;
      ph = h;
    }
    // The closing edge runs from the last point back to the first. It adds 0 if the path already
    // repeats its start point.
    a += double(ph) * v0 - double(h0) * pv;
    // The sum is signed, so a ring that runs the other way is subtracted: 1010 x 1010 minus 980 x
    // 980 leaves 59700.
    total += a / 2;
  }
  return std::fabs(total);
}

QorDB::Path* SpreadTestSquare(int size, bool counterClockwise) {
  // v grows downwards: (0,0) (0,size) (size,size) (size,0) turns clockwise
  // on the page.
  QorDB::Path* p = QorDB::patbeg(0, 0);
  if (counterClockwise) {
    QorDB::patlin(p, size, 0);
    QorDB::patlin(p, size, size);
    QorDB::patlin(p, 0, size);
  } else {
    QorDB::patlin(p, 0, size);
    QorDB::patlin(p, size, size);
    QorDB::patlin(p, size, 0);
  }
  // Only three sides are drawn; the fourth is the closing side back to (0,0).
  return QorDB::patendclo(p);
}

TEST(CSpread, ClosedBandTakesEachSide) {
  QorDB::objini();
  struct Case {
    bool counterClockwise;
    // -1 takes the turn from the path itself, 1 treats it as counter-clockwise and 0 as clockwise.
    int orientation;
    // With 10 inside and 5 outside, the outer side is 1000 + 2 * 5 = 1010 and the inner 1000 - 2 *
    // 10 = 980. With the sides swapped they are 1020 and 990.
    double area;
  } cases[] = {
      // left 10, right 5: the left of a counter-clockwise outline is inside
      {true, -1, 1010.0 * 1010 - 980.0 * 980},
      {false, -1, 1020.0 * 1020 - 990.0 * 990},
      {false, 1, 1010.0 * 1010 - 980.0 * 980},  // the caller's turn wins
      {true, 0, 1020.0 * 1020 - 990.0 * 990},
  };
  for (const Case& c : cases) {
    SpreadTestOwned square(SpreadTestSquare(1000, c.counterClockwise));
    QorDB::Object* source = square.get();
    QorSetop::CSpread spread;
    SpreadTestOwned band(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprBoth, 10, 5,
                                            QorSetop::kCornerPointed3, QorSetop::kCapButt, 4.0,
                                            c.orientation, false, false, nullptr));
    ASSERT_NE(band, nullptr);
    // Swapping the sides changes the area from 59700 to 60300, so a tolerance of 20 still tells
    // the two apart.
    EXPECT_NEAR(SpreadTestArea(band.get()), c.area, 20) << c.counterClockwise << c.orientation;
    // The call must leave the caller's pointer alone, as square still owns that object.
    EXPECT_EQ(source, square.get());
  }
}

TEST(CSpread, OpenLineOneSidedAndCaps) {
  QorDB::objini();
  SpreadTestOwned line(QorDB::patend(QorDB::patlin(QorDB::patbeg(0, 0), 0, 1000)));
  line->setProperties(QorDB::kPropOpenPath, true);
  QorDB::Object* source = line.get();
  QorSetop::CSpread spread;
  // Left 10, right 0, butt: a band on the left only (upwards on the page).
  SpreadTestOwned left(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprBoth, 10, 0,
                                          QorSetop::kCornerPointed, QorSetop::kCapButt, 4.0, -1,
                                          false, false, nullptr));
  ASSERT_NE(left, nullptr);
  EXPECT_NEAR(SpreadTestArea(left.get()), 10000, 2);
  // A band below the line would also measure 10000, so only the box shows the side: v grows
  // downwards, and -10 to 0 lies above the line.
  const auto box = left->getBoundingBox();
  EXPECT_EQ(box.top, -10);
  EXPECT_EQ(box.bottom, 0);
  // Square caps add (10 + 4) / 2 at each end.
  SpreadTestOwned square(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprBoth, 10, 4,
                                            QorSetop::kCornerPointed, QorSetop::kCapSquare, 4.0,
                                            -1, false, false, nullptr));
  ASSERT_NE(square, nullptr);
  // The band is 10 + 4 = 14 wide and 1000 + 2 * 7 = 1014 long.
  EXPECT_NEAR(SpreadTestArea(square.get()), 14.0 * 1014, 2);
  // Choke and spread of an open path have no area.
  EXPECT_EQ(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprSpread, 10, 0,
                               QorSetop::kCornerPointed, QorSetop::kCapButt, 4.0, -1, false,
                               false, nullptr),
            nullptr);
}

TEST(CSpread, ChokeAndSpreadOfAnArea) {
  QorDB::objini();
  SpreadTestOwned square(SpreadTestSquare(1000, false));
  QorDB::Object* source = square.get();
  QorSetop::CSpread spread;
  SpreadTestOwned grown(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprSpread, 50, 0,
                                           QorSetop::kCornerPointed3, QorSetop::kCapButt, 4.0, -1,
                                           false, false, nullptr));
  SpreadTestOwned shrunk(spread.SpreadChoke(&source, 0, 0, QorSetop::kSprChoke, 50, 0,
                                            QorSetop::kCornerPointed3, QorSetop::kCapButt, 4.0,
                                            -1, false, false, nullptr));
  ASSERT_NE(grown, nullptr);
  ASSERT_NE(shrunk, nullptr);
  // The distance applies at each edge, so 50 changes the side by 100: 1100 when spread, 900 when
  // choked.
  EXPECT_NEAR(SpreadTestArea(grown.get()), 1100.0 * 1100, 20);
  EXPECT_NEAR(SpreadTestArea(shrunk.get()), 900.0 * 900, 20);
  // The distances are not zero here, so it is the null source that has to give the nullptr.
  EXPECT_EQ(spread.SpreadChoke(nullptr, 0, 0, QorSetop::kSprBoth, 1, 1, QorSetop::kCornerRound,
                               QorSetop::kCapButt, 4.0, -1, false, false, nullptr),
            nullptr);
}

}  // namespace
