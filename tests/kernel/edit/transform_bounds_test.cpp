// The workspace check callers make before a transform: moves, turns, scales
// and repeated steps that would take the selected objects beyond the job's
// limits are told apart from those that keep them inside.
#include <kernel/edit/transform_bounds.h>

#include "tests/kernel/edit/boxes_test_util.h"

#include <objectdb/objectdb.h>
#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace transform_bounds_test {
namespace {

using BoxesTest::AddRectangle;
using BoxesTest::JobFixture;
using BoxesTest::Rect;

class TransformBoundsTest : public JobFixture {};

TEST_F(TransformBoundsTest, TellsTransformsThatLeaveTheWorkspace) {
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(jobGetSpahan(mJob), layer);
  // A selected square 4,000,000 units wide around 5,000,000, 0 and an
  // unselected object far out that must not count.
  AddRectangle(layer, Rect{3000000, -2000000, 7000000, 2000000}, QorDB::kPropSelected);
  AddRectangle(layer, Rect{-9900000, -9900000, -9800000, -9800000});
  struct Row {
    std::string name;
    int steps;
    double dv, dh, a, b, c, d;
    bool inside;
  };
  const Row rows[] = {
      {"small move", 1, 1000000, 0, 1, 0, 0, 1, true},
      {"move to the edge", 1, 3000000, 0, 1, 0, 0, 1, true},
      {"move past the edge", 1, 3000001, 0, 1, 0, 0, 1, false},
      {"move 6,000,000 across", 1, 0, 6000000, 1, 0, 0, 1, true},
      {"move 8,000,001 across", 1, 0, 8000001, 1, 0, 0, 1, false},
      {"two steps of 2,000,000", 2, 1500000, 0, 1, 0, 0, 1, true},
      {"three steps of 1,500,000", 3, 1500000, 0, 1, 0, 0, 1, false},
      {"half turn about the centre", 1, 0, 0, -1, 0, 0, -1, true},
      {"scale by 3", 1, 0, 0, 3, 0, 0, 3, false},
      {"no steps", 0, 1e12, 0, 1, 0, 0, 1, true},
      {"not a number", 1, 0, 0, std::nan(""), 0, 0, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TivaneLib::TransformStaysInWorkspace(jobGetSpahan(mJob), row.steps, 5000000, 0,
                                                   row.dv, row.dh, row.a, row.b, row.c, row.d),
              row.inside);
  }
}

}  // namespace
}  // namespace transform_bounds_test
