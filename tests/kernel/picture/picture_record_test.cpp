// The base picture record, the header record and a kind's table looked up
// by file.
#include <kernel/picture/picture_record.h>

#include "kernel/picture/picture_tables_p.h"

#include <sysio/drapix.h>
#include <sysio/filref.h>
#include <xmllib/element.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the first four bytes of the pixmap, which are its first pixel, so that a test can compare
// them by value with an array. The pointer must not be null.
std::array<uint8_t, 4> PixelOf(QorSys::drapix* pix) {
  const uint8_t* bytes = pix->GetPixels();
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

TEST(PictureRecord, DefaultColourPixelFollowsTheColour) {
  picturetyp record;
  ASSERT_NE(record.defaultColorPixel, nullptr);
  // Byte 0 of the pixel is 0 and the three colour values follow in bytes 1 to 3. A new record
  // starts with 128 in each of them.
  EXPECT_EQ(PixelOf(record.defaultColorPixel), (std::array<uint8_t, 4>{0, 128, 128, 128}));
  record.setdefaultcolor(10, 20, 30);
  // The pixel is fetched through the record again instead of through a pointer kept from before,
  // so the check holds whether the setter rewrites the pixmap or puts a new one in its place.
  EXPECT_EQ(PixelOf(record.defaultColorPixel), (std::array<uint8_t, 4>{0, 10, 20, 30}));
  uint8_t r = 0, g = 0, b = 0;
  record.getdefaultcolor(&r, &g, &b);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
}

// Copies own their buffers: destroying the source leaves the copy whole
// (the sanitizer build catches a buffer with two owners).
TEST(PictureRecord, CopiesOwnTheirPreviewsAndBoxes) {
  auto source = std::make_unique<picturetyp>();
  // The height comes first: 3 rows of 5 pixels, which the width of 5 checked below confirms.
  source->SetPreview(QorSys::drapixall(3, 5));
  // A marker value: finding 77 in a copy shows that the pixels were copied and not just a buffer
  // of the same size allocated.
  source->preview->GetPixels()[0] = 77;
  source->separationPreviews[4] = QorSys::drapix8all(2, 2);
  source->SetPageBox(1, PictureRect{1, 2, 3, 4});
  source->fileRef.SetPath("/tmp/a.pdf");

  picturetyp copy(*source);
  picturetyp assigned;
  // The source has no box 2, so an assignment that merely merged the source's boxes into the
  // target would leave this one behind.
  assigned.SetPageBox(2, PictureRect{9, 9, 9, 9});
  assigned = *source;
  for (picturetyp* record : {&copy, &assigned}) {
    EXPECT_NE(record->preview, source->preview);
    EXPECT_NE(record->pageBoxes[1], source->pageBoxes[1]);
    EXPECT_NE(record->separationPreviews[4], source->separationPreviews[4]);
    EXPECT_NE(record->defaultColorPixel, source->defaultColorPixel);
  }
  EXPECT_EQ(assigned.GetPageBox(2), nullptr) << "assignment replaces the old boxes";
  // From here on the source's buffers are gone. The checks that follow read pixels and boxes
  // through the copies alone, so a shared buffer would be read after it was freed.
  source.reset();
  for (picturetyp* record : {&copy, &assigned}) {
    ASSERT_NE(record->preview, nullptr);
    EXPECT_EQ(record->preview->GetPixels()[0], 77);
    EXPECT_EQ(record->preview->GetWidth(), 5);
    EXPECT_EQ(record->separationPreviews[4]->GetBitsPerPixel(), 8);
    EXPECT_EQ(*record->GetPageBox(1), (PictureRect{1, 2, 3, 4}));
    EXPECT_EQ(record->fileRef.getFullPathAsUtf8(), "/tmp/a.pdf");
  }
}

TEST(PictureRecord, RebuildPreviewFollowsTheCompositePreview) {
  picturetyp record;
  // Without a composite preview there is nothing to reduce, and the call must leave the reduced
  // preview null.
  record.RebuildPreview();
  EXPECT_EQ(record.reducedPreview, nullptr);
  record.SetPreview(QorSys::drapixall(256, 512));
  record.RebuildPreview();
  ASSERT_NE(record.reducedPreview, nullptr);
  // 256 rows by 512 columns become 45 by 91. The ratio of 2 to 1 is kept only as far as whole
  // pixels allow, since twice 45 is 90.
  EXPECT_EQ(record.reducedPreview->GetHeight(), 45);
  EXPECT_EQ(record.reducedPreview->GetWidth(), 91);
}

TEST(PictureHeader, DefaultPageBoxFollowsTheFallbacks) {
  PictureHeader header;
  // 0 is also the answer when the header has no box, so a result of 0 does not prove that box 0
  // exists.
  EXPECT_EQ(header.getDefaultPageBoxType(2), 0) << "no box at all";
  EXPECT_EQ(header.getDefaultPageBoxType(4), 0);
  header.setPageBox(1, PictureRect{0, 0, 10, 10});
  // With box 1 alone present, types 2, 3 and 4 all fall back to 1, while type 0 stays 0 although
  // no box 0 was set.
  EXPECT_EQ(header.getDefaultPageBoxType(2), 1);
  EXPECT_EQ(header.getDefaultPageBoxType(3), 1);
  EXPECT_EQ(header.getDefaultPageBoxType(4), 1);
  EXPECT_EQ(header.getDefaultPageBoxType(0), 0);
  header.setPageBox(4, PictureRect{1, 1, 9, 9});
  EXPECT_EQ(header.getDefaultPageBoxType(4), 4);
  // The fallback belongs to getDefaultPageBoxType alone: getPageBox returns an empty optional for
  // a box that was not set.
  EXPECT_FALSE(header.getPageBox(3).has_value());
}

TEST(PictureHeader, JobTicketIsHandedOverOnce) {
  PictureHeader header;
  header.setJobTicket(std::make_unique<Xml::Element>("JDF"));
  // The ticket is moved out to the caller, who owns it from now on, so a second call finds null.
  std::unique_ptr<Xml::Element> first = header.getJobTicket();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), "JDF");
  EXPECT_EQ(header.getJobTicket(), nullptr);
}

TEST(PictureHeader, SeparatedPreviewsByNameIgnoringCase) {
  PictureHeader header;
  // The test owns both pixmaps and the header hands back the very pointers it was given. They are
  // declared after the header and so destroyed before it, which means the header must not free or
  // use them in its destructor.
  QorSys::DrapixPtr cyan(QorSys::drapix8all(1, 1));
  QorSys::DrapixPtr spot(QorSys::drapix8all(1, 1));
  header.setSeparatedPreview(0, cyan.get(), "Cyan");
  header.setSeparatedPreview(5, spot.get(), "Pantone 485 C");
  // The slots run from 0 to 63, so slot 64 is ignored. The name is used nowhere else, so the
  // lookup below would find it if it had been stored.
  header.setSeparatedPreview(64, spot.get(), "out of range");
  EXPECT_EQ(header.getSeparatedPreview("CYAN"), cyan.get());
  EXPECT_EQ(header.getSeparatedPreview("pantone 485 c"), spot.get());
  EXPECT_EQ(header.getSeparatedPreview("out of range"), nullptr);
  EXPECT_EQ(header.getSeparatedPreview("Magenta"), nullptr);
}

TEST(PictureHeader, OriginShiftMovesBoxesAndVisibleBox) {
  PictureHeader header;
  // The arguments have the order of getSize below: height, width, then top, bottom, left and right
  // of the visible box.
  header.setSize(100, 200, 10, 90, 20, 180);
  header.setPageBox(0, PictureRect{0, 0, 100, 200});
  // With false as the last argument the boxes stay where they are; the same origin given with true
  // moves them.
  header.setOriginalOrigin(5, 7, false);
  EXPECT_EQ(*header.getPageBox(0), (PictureRect{0, 0, 100, 200}));
  header.setOriginalOrigin(5, 7, true);
  int v = 0, h = 0;
  header.getOriginalOrigin(&v, &h);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(h, 7);
  // The first and third values grow by v (0 + 5, 100 + 5), while the second and fourth shrink by h
  // (0 - 7, 200 - 7).
  EXPECT_EQ(*header.getPageBox(0), (PictureRect{5, -7, 105, 193}));
  int height = 0, width = 0, top = 0, bottom = 0, left = 0, right = 0;
  header.getSize(&height, &width, &top, &bottom, &left, &right);
  // The visible box moves by minus the origin on both axes: 10 - 5 and 90 - 5 for top and bottom,
  // 20 - 7 and 180 - 7 for left and right.
  EXPECT_EQ(top, 5);
  EXPECT_EQ(bottom, 85);
  EXPECT_EQ(left, 13);
  EXPECT_EQ(right, 173);
}

TEST(PictureHeader, MappingAndUsageCopies) {
  PictureHeader header;
  // Left uninitialised on purpose of the check: the getter has to fill the array itself, and both
  // ends are looked at.
  unsigned char usage[64];
  header.getSeparationUsage(usage);
  EXPECT_EQ(usage[0], 1);
  EXPECT_EQ(usage[63], 1);
  int mapping[64];
  // The reversed order sends 0 to 63, so a mapping left at identity would fail the checks.
  for (int i = 0; i < 64; ++i) mapping[i] = 63 - i;
  header.setSeparationMapping(mapping);
  EXPECT_EQ(header.getMappedSeparation(0), 63);
  EXPECT_EQ(header.getMappedSeparation(63), 0);
  // An index past the 64 entries gives -1 instead of reading beyond the table.
  EXPECT_EQ(header.getMappedSeparation(64), -1);
}

// The index answers what a search of the whole table from its end answers:
// the last record of the file, also after records are added, the last one
// is taken away, or a record's file changes.
TEST(PictureList, FindsTheLastRecordOfAFileThroughItsIndex) {
  PictureList table;
  const auto refOf = [](const std::string& path) {
    QorSys::filref ref;
    ref.SetPath(path);
    return ref;
  };
  // Appends to the records directly and does not tell the index, so the next lookup has to notice
  // by itself that the table has grown.
  const auto add = [&](const std::string& path) {
    auto record = std::make_unique<picturetyp>();
    record->fileRef = refOf(path);
    table.records.push_back(std::move(record));
  };
  // The plain search that the index is measured against. The test in the loop compares before it
  // decrements, so the unsigned counter ends after record 0 without an unwanted access.
  const auto scan = [&](const QorSys::filref& ref) {
    for (size_t i = table.records.size(); i-- > 0;) {
      if (table.records[i]->fileRef == ref) return static_cast<int>(i);
    }
    return -1;
  };
  // The list has two files of the same name in different folders, one path that is added only
  // late, and an empty one that is never added.
  const std::vector<std::string> paths = {"/p/a.tif", "/p/b.tif", "/p/c.tif", "/q/a.tif", ""};
  const auto expectLikeTheScan = [&](const char* when) {
    for (const std::string& path : paths) {
      EXPECT_EQ(FindPictureRecordByRef(table, refOf(path)), scan(refOf(path))) << when << " " << path;
    }
  };
  expectLikeTheScan("empty");
  add("/p/a.tif");
  add("/p/b.tif");
  expectLikeTheScan("two");
  add("/p/a.tif");  // the same file again: the later record
  add("/q/a.tif");
  EXPECT_EQ(FindPictureRecordByRef(table, refOf("/p/a.tif")), 2);
  expectLikeTheScan("four");
  // Leaves a.tif at 0 and b.tif at 1. The index must go back from 2 to 0 for a.tif, not forget the
  // file along with its later record.
  RemoveLastPictureRecord(table);
  RemoveLastPictureRecord(table);
  expectLikeTheScan("two taken away");
  add("/p/c.tif");  // in the place of a record taken away
  expectLikeTheScan("one added again");
  table.records[0]->fileRef = refOf("/p/c.tif");  // a converted copy replaces the file
  // The index is told after the reference has changed. Records 0 and 2 both name c.tif for a
  // moment; after the second change the table reads c.tif, b.tif, /q/a.tif.
  NotePictureRefChanged(table, 0);
  table.records[2]->fileRef = refOf("/q/a.tif");
  NotePictureRefChanged(table, 2);
  expectLikeTheScan("files changed");
  EXPECT_EQ(FindPictureRecordByRef(table, refOf("/p/a.tif")), -1);
  // A table emptied behind the index's back is indexed afresh.
  table.records.clear();
  // b.tif is now record 0, where the index last knew it as record 1.
  add("/p/b.tif");
  expectLikeTheScan("emptied");
}

}  // namespace
