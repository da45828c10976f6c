// Select by point and the fill helpers it runs on: the object stack, the
// numbering of paths, the clipping of edges, and the choice of object under
// a point over small hand-made jobs.

#include <kernel/edit/fill_segments.h>
#include <kernel/edit/select_by_point.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/filler.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/spatial_query.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using BoxesTest::Rect;

// Stand-ins for objects: the stack only keeps the pointers.
QorDB::Object* Tag(int i) {
  // The factor 16 gives distinct, aligned addresses, non-null from 1 upwards. They point at
  // nothing and must not be dereferenced.
  return reinterpret_cast<QorDB::Object*>(static_cast<intptr_t>(i) * 16);
}

// Lists the stack from the top down. Count() includes the sentinel at the bottom, hence the - 1.
std::vector<QorDB::Object*> Contents(const FillerObjectStack& stack) {
  std::vector<QorDB::Object*> out;
  for (int i = 0; i < stack.Count() - 1; ++i) out.push_back(stack.GetObject(i));
  return out;
}

TEST(FillerObjectStackTest, TogglesInOrderAndRefusesWhenFull) {
  FillerObjectStack stack;
  stack.Reset();
  EXPECT_EQ(stack.GetObject(), nullptr);  // the sentinel
  stack.UpdateObject(5, Tag(5));
  stack.UpdateObject(2, Tag(2));
  stack.UpdateObject(9, Tag(9));
  stack.UpdateObject(0, Tag(1));  // number 0 takes no part
  // The order comes from the numbers, not from the calls: 5, 2, 9 went in and 9, 5, 2 come out,
  // highest on top.
  EXPECT_EQ(Contents(stack), (std::vector<QorDB::Object*>{Tag(9), Tag(5), Tag(2)}));
  // With three objects, index 3 is the sentinel and index 4 lies past the end; both read as null.
  EXPECT_EQ(stack.GetObject(3), nullptr);
  EXPECT_EQ(stack.GetObject(4), nullptr);
  // The same number twice: in, then out again.
  stack.UpdateObject(7, Tag(7));
  // Number 7 sorts between 9 and 5, so it lands at index 1.
  EXPECT_EQ(stack.GetObject(1), Tag(7));
  // Removal goes by number alone: the different pointer passed here is neither compared nor
  // stored.
  stack.UpdateObject(7, Tag(70));
  EXPECT_EQ(Contents(stack), (std::vector<QorDB::Object*>{Tag(9), Tag(5), Tag(2)}));
  stack.UpdateObject(9, nullptr);
  EXPECT_EQ(stack.GetObject(), Tag(5));

  QorGen::RecordingMessageSink sink;
  // Messages go to the local recorder from here on. The previous sink is put back before the first
  // ASSERT, which could leave the test early and keep a pointer to a dead recorder.
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&sink);
  stack.Reset();
  // Puts in kCapacity - 1 objects; together with the sentinel they fill the stack exactly, still
  // without a message.
  for (int i = 1; i < FillerObjectStack::kCapacity; ++i) stack.UpdateObject(i, Tag(i));
  EXPECT_TRUE(sink.Records().empty());
  EXPECT_EQ(stack.Count(), FillerObjectStack::kCapacity);
  // One object too many is refused with a single warning and leaves the top as it was, although
  // its number is higher than all those stacked.
  stack.UpdateObject(FillerObjectStack::kCapacity + 3, Tag(1));
  QorGen::SetMessageSink(previous);
  ASSERT_EQ(sink.Records().size(), 1u);
  EXPECT_EQ(sink.Records()[0].number, 101);
  EXPECT_EQ(sink.Records()[0].severity, QorGen::kSeverityWarning);
  EXPECT_EQ(stack.GetObject(), Tag(FillerObjectStack::kCapacity - 1));
  // Taking one out still works on a full stack.
  stack.UpdateObject(1, nullptr);
  EXPECT_EQ(stack.Count(), FillerObjectStack::kCapacity - 1);
}

TEST(FillHelpersTest, GradationStepsStartAt24) {
  EXPECT_EQ(fillGetNumberOfStepsForGradation(), fildegstep);
  EXPECT_EQ(fildegstep, 24);
}

// Gives each test a job with the process inks and one open layer. The helpers build small objects
// in it, and At() runs one of the select functions at a point.
class SelectByPointTest : public BoxesTest::JobFixture {
 public:
  void SetUp() override {
    BoxesTest::JobFixture::SetUp();
    // The process inks must exist before Flat() can ask sepgetcmyk for their positions.
    sepnewcmyk(mJob, -1, true);
    mLayer = NewLayer();
  }
  QorDB::Layer* NewLayer(uint32_t flags = 0) {
    QorDB::Layer* layer = QorDB::laynew();
    if (flags) QorDB::flaset(layer, flags);
    QorDB::objins(jobGetSpahan(mJob), layer);
    return layer;
  }
  // A flat paint: percent per process ink (255 unpainted).
  uint16_t Flat(std::vector<int> cmyk) {
    // One entry per separation, preset to unpainted. The loop then overwrites the four process
    // inks at the positions the job gives them, so cmyk needs four entries.
    uint8_t values[64];
    std::fill(values, values + 64, uint8_t{255});
    for (int i = 0; i < 4; ++i)
      values[sepgetcmyk(mJob, i)] = static_cast<uint8_t>(cmyk[static_cast<size_t>(i)]);
    return painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  }
  uint16_t Ink() { return Flat({50, 0, 0, 0}); }
  // No ink is painted at all, which makes this the transparent paint of the tests.
  uint16_t Clear() { return Flat({255, 255, 255, 255}); }
  QorDB::Path* Square(QorDB::List* list, const Rect& r, uint16_t paint) {
    QorDB::Path* p = BoxesTest::AddRectangle(list, r);
    p->setPaint(paint, false);
    return p;
  }
  // A compound of an outer square with a square hole.
  QorDB::Sequence* Ring(const Rect& outer, const Rect& hole, uint16_t paint) {
    auto* compound = new QorDB::Sequence(QorDB::kPropCompound);
    QorDB::objins(mLayer, compound);
    Square(compound, outer, paint);
    Square(compound, hole, paint);
    // The compound carries the same paint as its two members.
    compound->setPaint(paint, false);
    return compound;
  }
  QorDB::Object* At(void (*select)(jobstr*, int, int, QorDB::Object**), int v, int h) {
    // Address 1 is neither null nor a real object, so a select function that forgets to write its
    // result is told apart from one that finds nothing.
    QorDB::Object* result = reinterpret_cast<QorDB::Object*>(1);
    select(mJob, v, h, &result);
    return result;
  }
  // The picture number of a small raster file written for the test.
  int RasterPicture() {
    // The process id in the name keeps test runs going on at the same time from sharing one file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("select_point_raster_" + std::to_string(::getpid()) + ".tif");
    const std::vector<uint8_t> bytes = RasterFixtureTiff(4, 2, 1, 0, 72);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is opened again below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    QorSys::filref ref;
    ref.SetPath(path.string());
    QorSys::fil file;
    EXPECT_EQ(QorSys::filope(&file, nullptr, ref), 0);
    const int index = tffget(mJob, &file, false, -1);
    std::filesystem::remove(path);
    EXPECT_GE(index, 0);
    // Picture numbers of raster files are the index from tffget counted from this base.
    return kRasterPictureBase + index;
  }
  QorDB::Layer* mLayer = nullptr;
};

TEST_F(SelectByPointTest, NumbersPathsMeetingTheRectangleInStackingOrder) {
  QorDB::Path* below = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  QorDB::Path* away = Square(mLayer, Rect{5000, 5000, 6000, 6000}, Ink());
  QorDB::Sequence* ring = Ring(Rect{0, 0, 2000, 2000}, Rect{500, 500, 900, 900}, Ink());
  QorDB::Path* locked = Square(NewLayer(QorDB::kPropLocked), Rect{0, 0, 1000, 1000}, Ink());
  QorDB::Path* top = Square(mLayer, Rect{100, 100, 300, 300}, Ink());
  // The rectangle is the single point 200, 200. From below to top the paths get 1, 2, 2, 3, so the
  // highest number is one less than the 4 returned. A path that misses the point or lies on a
  // locked layer keeps 0.
  EXPECT_EQ(filseqcalc(mJob, 200, 200, 200, 200, 0x8920000, 0, 0x8820000, 0), 4);
  EXPECT_EQ(QorDB::patseqget(below), 1);
  EXPECT_EQ(QorDB::patseqget(away), 0);
  const QorDB::List* members = ring->asList();
  // Both members of a compound share one number, although the point is outside the hole's own
  // square. On the object stack a number met a second time takes its object out again, which is
  // what opens the hole.
  EXPECT_EQ(QorDB::patseqget(members->getHeader()), 2);
  EXPECT_EQ(QorDB::patseqget(members->getTail()), 2);
  EXPECT_EQ(QorDB::patseqget(top), 3);
  EXPECT_EQ(QorDB::patseqget(locked), 0);
}

TEST_F(SelectByPointTest, EdgesBesideTheRectangleRunAlongItsSides) {
  QorDB::Path* square = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  // Numbers the square first, with bounds wide enough to take in everything.
  filseqcalc(mJob, -10000001, 10000001, -10000001, 10000001, 0, 0, 0, 0);
  QorDB::queryspa query(jobGetSpahan(mJob), QorDB::kQueryTopDown);
  // The fill reads its paths through this global, which points at a local query. It has to be
  // cleared before the query goes out of scope.
  filpatqp = &query;
  filtop = 0;
  filbot = 1000;
  // The square runs from 0 to 1000, so both its upright edges lie outside 400 to 700.
  fillef = 400;
  filrig = 700;
  std::vector<int> starts;
  std::vector<const void*> objects;
  Filler::FillContours(
      500,
      [this](envstr& env, filsegtyp& segment) {
        // Starts at -1 so that the check below proves the call has set the kind.
        int kind = -1;
        const bool more = FillGetSegmentClipped(mJob, -1, env, segment, kind);
        if (more) {
          EXPECT_EQ(kind, kFillQueuePath);
        }
        return more;
      },
      [&](envstr& env, int) {
        // Collects the runs of the scan line, each with its start and the object it belongs to.
        for (const filacttyp* run = env.runs; run; run = run->next) {
          starts.push_back(run->start);
          objects.push_back(run->object);
        }
        // Ends the fill after the one line at 500.
        return kFillerNoMoreLines;
      });
  filpatqp = nullptr;
  // Opens the global bounds wide again, so that later tests do not inherit this narrow rectangle.
  filtop = fillef = -10000001;
  filbot = filrig = 10000001;
  // The edge at 0 is moved to 399 and the edge at 1000 to 701, one unit beside the rectangle. They
  // are kept, not dropped, because the square still covers the whole width between them.
  EXPECT_EQ(starts, (std::vector<int>{399, 701}));
  EXPECT_EQ(objects, (std::vector<const void*>{square, square}));
}

TEST_F(SelectByPointTest, TransparentOverOpaqueGivesTheOpaqueOne) {
  QorDB::Path* opaque = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  QorDB::Path* clear = Square(mLayer, Rect{500, 500, 2000, 2000}, Clear());
  // Both squares cover this point. The transparent one is on top, but the search goes on to the
  // opaque one below it.
  EXPECT_EQ(At(selarea, 700, 700), opaque);
  EXPECT_EQ(At(selarea, 1500, 1500), clear);  // the transparent one alone
  EXPECT_EQ(At(selarea, 300, 300), opaque);
  EXPECT_EQ(At(selarea, 3000, 3000), nullptr);
  // Inside the box but outside the contour of a triangle.
  QorDB::Path* triangle = QorDB::patbeg(5000, 5000);
  QorDB::patlin(triangle, 5000, 6000);
  QorDB::patlin(triangle, 6000, 5000);
  QorDB::patendclo(triangle);
  triangle->setPaint(Ink(), false);
  QorDB::objins(mLayer, triangle);
  // The slanted side runs where the two coordinates add up to 11000. 5200 + 5200 = 10400 is
  // inside; 5900 + 5900 = 11800 is outside, though still within the bounding box.
  EXPECT_EQ(At(selarea, 5200, 5200), triangle);
  EXPECT_EQ(At(selarea, 5900, 5900), nullptr);
}

TEST_F(SelectByPointTest, CompoundHoleIsNotCoveredAndMembersGiveTheCompound) {
  QorDB::Path* below = Square(mLayer, Rect{0, 0, 3000, 3000}, Ink());
  QorDB::Sequence* ring = Ring(Rect{0, 0, 2000, 2000}, Rect{500, 500, 1500, 1500}, Ink());
  EXPECT_EQ(At(selarea, 1000, 1000), below);  // in the hole
  QorDB::Object* member = At(selarea, 200, 200);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(member->getParent(), ring);
  // For the same point selarea gives the member path and selareact2 the compound that holds it.
  EXPECT_EQ(At(selareact2, 200, 200), ring);
  EXPECT_EQ(At(selareact2, 1000, 1000), below);
}

TEST_F(SelectByPointTest, LockedLayerObjectsAreNotFound) {
  QorDB::Layer* locked = NewLayer(QorDB::kPropLocked);
  Square(locked, Rect{0, 0, 1000, 1000}, Ink());
  EXPECT_EQ(At(selarea, 500, 500), nullptr);
  QorDB::Path* open = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  // The open square is found although the locked one covers the same point.
  EXPECT_EQ(At(selarea, 500, 500), open);
}

TEST_F(SelectByPointTest, SelectedAndPictureVariants) {
  QorDB::Path* selected = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  QorDB::Path* above = Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());
  EXPECT_EQ(At(selareasel, 500, 500), nullptr);
  QorDB::flaset(selected, QorDB::kPropSelected);
  // The selected square is found although an unselected one lies over it; selarea below pays no
  // heed to the selection and gives the upper one.
  EXPECT_EQ(At(selareasel, 500, 500), selected);
  EXPECT_EQ(At(selarea, 500, 500), above);

  // Only flat paints so far, so the picture variant finds nothing.
  EXPECT_EQ(At(selareact, 500, 500), nullptr);
  const int geometry[6] = {0, 0, 1000, 0, 0, 1000};
  const uint16_t picture = painewepsf(mJob, 0, static_cast<uint16_t>(RasterPicture()), geometry, 0,
                                      kOpaque, Normal, kNoSoftMask, 0xFFFE, 0);
  EXPECT_GE(paitifget(mJob, picture), kRasterPictureBase);
  EXPECT_EQ(paitifget(mJob, Ink()), -1);
  auto* compound = new QorDB::Sequence(QorDB::kPropCompound);
  QorDB::objins(mLayer, compound);
  Square(compound, Rect{200, 200, 800, 800}, picture);
  compound->setPaint(picture, false);
  Square(mLayer, Rect{0, 0, 1000, 1000}, Ink());  // over the picture
  // The search passes the flat square on top and returns the compound, not the member path that
  // carries the picture.
  EXPECT_EQ(At(selareact, 500, 500), compound);
  // This point is outside the picture's 200 to 800 square, and the flat squares there do not
  // count.
  EXPECT_EQ(At(selareact, 100, 100), nullptr);
}

}  // namespace
