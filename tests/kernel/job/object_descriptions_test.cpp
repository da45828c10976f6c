// Object, paint and CAD line descriptions: which localised key each object,
// creator, flag and paint gives.
#include <kernel/creator/cad_data_services.h>
#include <kernel/job/object_descriptions.h>

#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/creator/creator.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_create.h>

#include <appcore/callback_manager.h>
#include <appcore/localization.h>
#include <objectdb/objectdb.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Checks the texts that describe objects, paints, CAD line types and gradations. Wanted texts are
// mostly looked up by key under "OBJECTINFO/", as localised strings, so the tests pin which key is
// chosen and not the wording of a language. Object cases each build their object in a lambda, and
// one loop describes it and compares; paints, line types and gradations are asked for directly by
// number or record. The barcode test also registers a name callback, which the fixture clears
// again after each test.
std::string DescribedAs(const std::string& key) {
  return TivaneCore::GetLocalizedUTF8String(("OBJECTINFO/" + key).c_str());
}

class ObjectDescriptionsTest : public TestJobFile::JobFixture {
 protected:
  // The barcode test registers a lambda that refers to one of its local variables. Registering an
  // empty callback here keeps a later test from calling into that dead stack frame.
  void TearDown() override {
    TivaneCore::CallBackManager::Instance().RegisterNameCallBack("GetBarCodeTypeName", {});
    TestJobFile::JobFixture::TearDown();
  }

 public:
  // Public, like NewPath and Give, because the case lambdas go through an ObjectDescriptionsTest
  // reference, and a derived test class cannot reach protected members that way.
  jobstr* Job() const { return mJob; }
  // Both forms run (0, 0), (0, 100), (100, 100). The closed one is finished by patendclo; the open
  // one needs patend and then the open-path flag set by hand. The caller owns the result.
  QorDB::Path* NewPath(bool open) {
    QorDB::Path* p = QorDB::patbeg(0, 0);
    QorDB::patlin(p, 0, 100);
    QorDB::patlin(p, 100, 100);
    if (!open) return QorDB::patendclo(p);
    QorDB::patend(p);
    QorDB::flaset(p, QorDB::kPropOpenPath);
    return p;
  }
  void Give(QorDB::Object* object, uint32_t creatorId) {
    QorDB::setObjectCreator(object, new Creator(mJob, creatorId));
  }
};

TEST_F(ObjectDescriptionsTest, ObjectsByCreatorFlagsAndTextLevels) {
  struct Case {
    const char* name;
    // Returns the object to describe and leaves the owner in the second argument. The two differ
    // when the described object is a member of a group.
    std::function<QorDB::Object*(ObjectDescriptionsTest&, std::unique_ptr<QorDB::Object>&)> make;
    std::string want;
  };
  const Case cases[] = {
      {"open path", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(true));
         return keep.get();
       }, DescribedAs("OPEN PATH")},
      {"closed path", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(false));
         return keep.get();
       }, DescribedAs("CLOSED PATH")},
      {"rounded box creator", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(false));
         t.Give(keep.get(), kCreatorRoundBox);
         return keep.get();
       }, DescribedAs("ROUNDED BOX")},
      {"thin part fixes", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(false));
         t.Give(keep.get(), kCreatorThinPartFixes);
         return keep.get();
       }, DescribedAs("THIN PART FIXES")},
      {"barcode without a type name", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(QorDB::gronew());
         // The barcode type sits above the low byte of the id, here 2. With no name to be had for
         // it, the text stays without brackets.
         t.Give(keep.get(), kCreatorBarcodeModule | 0x200);
         return keep.get();
       }, DescribedAs("BAR CODE")},
      {"cut line", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(true));
         // The path is open as well, so this case also shows that the CAD creator goes before the
         // open-path flag.
         TivaneLib::CADLineCreator::Add(keep.get(), t.Job(), 1, false);
         return keep.get();
       }, DescribedAs("CAD/CUT LINE")},
      {"3D slice", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(QorDB::gronew());
         t.Give(keep.get(), kCreatorSlice);
         return keep.get();
       }, DescribedAs("3D SLICE")},  // its module names no key: the flags decide
      {"group", [](ObjectDescriptionsTest&, auto& keep) {
         keep.reset(QorDB::gronew());
         return keep.get();
       }, DescribedAs("GROUP")},
      {"trap before path", [](ObjectDescriptionsTest& t, auto& keep) {
         keep.reset(t.NewPath(true));
         // The open-path flag stays set beside this bit, so the case fails if the path flags are
         // looked at first.
         QorDB::flaset(keep.get(), 0x1000000);
         return keep.get();
       }, DescribedAs("TRAP OBJECT")},
      {"open path in a group of a text creator", [](ObjectDescriptionsTest& t, auto& keep) {
         QorDB::Sequence* group = QorDB::gronew();
         // The group is what gets owned. The path returned below is its member and must not get a
         // second owner.
         keep.reset(group);
         t.Give(group, kCreatorText);
         QorDB::Path* p = t.NewPath(true);
         QorDB::objins(group, p);
         return static_cast<QorDB::Object*>(p);
       }, DescribedAs("OPEN PATH") + " (" + DescribedAs("TEXT") + ")"},
      {"none", [](ObjectDescriptionsTest&, auto&) { return static_cast<QorDB::Object*>(nullptr); },
       ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QorDB::Object> keep;
    QorDB::Object* object = c.make(*this, keep);
    EXPECT_EQ(TivaneLib::GetObjectDescription(object), c.want) << c.name;
  }
}

TEST_F(ObjectDescriptionsTest, BarcodeTypeNameFollowsInBrackets) {
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  Give(group.get(), kCreatorBarcodeModule | 0x700);
  // No barcode type is negative here, so -1 left in place would show that the callback was not
  // called.
  int asked = -1;
  TivaneCore::CallBackManager::Instance().RegisterNameCallBack("GetBarCodeTypeName", [&](int type) {
    asked = type;
    return std::string("EAN 13");
  });
  EXPECT_EQ(TivaneLib::GetObjectDescription(group.get()), DescribedAs("BAR CODE") + " (EAN 13)");
  // The callback gets the type number alone: 0x700 shifted down by 8 bits is 7.
  EXPECT_EQ(asked, 7);
}

TEST_F(ObjectDescriptionsTest, PaintsAndLineTypes) {
  // With true as second argument a flat paint gives an empty text, while a circular gradation is
  // still named. Kind 4 has no text even with false.
  EXPECT_EQ(TivaneLib::GetPaintDescription(0, false), DescribedAs("FLAT PAINT"));
  EXPECT_EQ(TivaneLib::GetPaintDescription(0, true), "");
  EXPECT_EQ(TivaneLib::GetPaintDescription(2, true), DescribedAs("CIRCULAR GRADATION"));
  EXPECT_EQ(TivaneLib::GetPaintDescription(4, false), "");
  uint8_t values[64] = {};
  const uint16_t flat = painewflat(mJob, 0, values, kOpaque, Normal, kNoSoftMask, 0xFFFE, false);
  EXPECT_EQ(TivaneLib::GetPaintDescription(mJob, flat, false), DescribedAs("FLAT PAINT"));
  EXPECT_EQ(TivaneLib::GetPaintDescription(nullptr, flat, false), "");
  // A number without a paint in the job, too high or negative, gives an empty text, as a null job
  // does.
  EXPECT_EQ(TivaneLib::GetPaintDescription(mJob, 60000, false), "");
  EXPECT_EQ(TivaneLib::GetPaintDescription(mJob, -1, false), "");

  EXPECT_EQ(TivaneLib::GetStringForCADLineType(12), DescribedAs("CAD/CAD LINE"));
  // A line type without a text of its own gives the unknown line, not an empty string.
  EXPECT_EQ(TivaneLib::GetStringForCADLineType(65535), DescribedAs("CAD/UNKNOWNLINE"));
  EXPECT_EQ(TivaneLib::GetStringForCADLineType(209), DescribedAs("CAD/ANNOTATION"));
  EXPECT_EQ(TivaneLib::GetStringForCADLineType(42), DescribedAs("CAD/CFF2 CUT CREASE"));

  degtyp gradation;
  gradation.shapekind = 3;
  EXPECT_EQ(TivaneLib::GetGradationInfo(&gradation), DescribedAs("CIRCULAR MULTISTEP WITH HIGHLIGHT"));
  // Unlike paints, an unknown gradation shape and a null pointer both give a text, and it is the
  // same one.
  gradation.shapekind = 9;
  EXPECT_EQ(TivaneLib::GetGradationInfo(&gradation), DescribedAs("UNKNOWN MULTISTEP"));
  EXPECT_EQ(TivaneLib::GetGradationInfo(nullptr), DescribedAs("UNKNOWN MULTISTEP"));
}

}  // namespace
