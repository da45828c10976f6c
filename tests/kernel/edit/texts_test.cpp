// Texts: building, outlines of the DejaVu and URW fonts, stream editing,
// the fonts controller and the check for wrongly encoded texts.

#include <kernel/edit/fonts_controller.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/texts.h>
#include <kernel/edit/transform.h>
#include <kernel/edit/transform_options.h>

#include "tests/kernel/edit/boxes_test_util.h"
#include "tests/support/kx_test_server.h"
#include "tests/support/test_fonts.h"

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <kernel/job/layers.h>
#include <kernel/job/system_info.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>
#include <kernel/paint/patterns.h>
#include <objectdb/objectdb.h>
#include <syslib/file_spec_url.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using TivaneCore::kTextFont;
using TivaneCore::kTextParameterCount;
using TivaneCore::kTextSize;
using TivaneCore::kTextVariable;

// Fixture for building texts on the job that JobFixture sets up. The font list belongs to the
// process and not to the job, so it is emptied before and after each test. A test may then reset
// the list itself, as some below do, without changing what the next one finds.
class TextsTest : public BoxesTest::JobFixture {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneCore::ResetFontList();
    BoxesTest::JobFixture::SetUp();
    // texbeg answers -1 while the font list is empty, so a failed load has to stop the test here
    // and not show up later as a missing text.
    ASSERT_EQ(texfonini(), 0);
  }
  void TearDown() override {
    BoxesTest::JobFixture::TearDown();
    TivaneCore::ResetFontList();
  }

  // The name parameter of the second separation in use, magenta once the
  // CMYK separations are in use.
  static constexpr int kMagentaParameter = 0x02010200;

  // A flat cyan paint made from the colour parameter of magenta, in a job
  // with the four CMYK separations in use.
  uint16_t CyanPaintLinkedToMagenta() {
    SeparationsController::Instance().AddCMYKSeparations(mJob);
    // kMagentaParameter counts the separations in use, so the first four records have to be marked
    // as used. Without these marks the parameter's second separation would not be magenta.
    for (int slot = 0; slot < 4; ++slot) mJob->separations->records[slot].usage = 1;
    std::array<uint8_t, 64> cyan{};
    cyan.fill(255);
    cyan[0] = 100;
    // The paint's own values are plain cyan although its parameter is magenta's. The mismatch is
    // what makes an update visible: a paint made again from the parameter cannot come out equal to
    // this one.
    cyan[1] = cyan[2] = cyan[3] = 0;
    return painewflatpar(mJob, 0, cyan.data(), kMagentaParameter, kOpaque, Normal, kNoSoftMask,
                         kPaintNoScreen, false);
  }

  // The parameter vector of a run in `font` at `size`.
  std::vector<int> Run(const char* font, int size) {
    // texparres writes through a bare pointer, so the vector must already have its full length.
    // Font and size are set after the reset because the reset would overwrite them.
    std::vector<int> parameters(kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    parameters[kTextFont] = texfon(mJob, font);
    parameters[kTextSize] = size;
    return parameters;
  }

  // A detached text of `characters`.
  std::unique_ptr<QorDB::Object> MakeText(const char* characters, const char* font = "DejaVuSans",
                                          int size = 2048) {
    // A text is built in three steps: texbeg with the origin (vertical 1000, horizontal 2000),
    // texadd for each run, then texend, which hands over the finished object. The check here is an
    // EXPECT because an ASSERT can only be used in a function returning void. The result may be
    // null, so callers test it before use.
    EXPECT_EQ(texbeg(1000, 2000), 0);
    const std::vector<int> run = Run(font, size);
    texadd(run.data(), characters);
    return std::unique_ptr<QorDB::Object>(texend(mJob));
  }
};

// Counts the paths below an object by recursion through nested lists. A null object and a leaf
// that is no path both count 0, so the result can be compared without checking the object first.
int TextsTestPathCount(const QorDB::Object* object) {
  if (!object) return 0;
  const QorDB::List* list = object->asList();
  if (!list) return object->hasProperties(QorDB::kPropPath, true) ? 1 : 0;
  int count = 0;
  for (QorDB::Object* member = list ? list->getHeader() : nullptr; member;
       member = member->getNext()) {
    count += TextsTestPathCount(member);
  }
  return count;
}

// Searches depth first and returns the first object that is not a list, whether or not it is a
// path. Empty lists are passed over; null comes back for a null object or when there are only
// empty lists.
QorDB::Object* TextsTestFirstPath(QorDB::Object* object) {
  const QorDB::List* list = object ? object->asList() : nullptr;
  if (!list) return object;
  for (QorDB::Object* member = list ? list->getHeader() : nullptr; member;
       member = member->getNext()) {
    if (QorDB::Object* path = TextsTestFirstPath(member)) return path;
  }
  return nullptr;
}

// A layer of the job to put objects in.
QorDB::Layer* TextsTestLayer(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  // Only the tree's direct members are looked at. The first layer found is used again, so repeated
  // calls within a test put their objects into the same layer.
  for (QorDB::Object* o = tree->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropLayer, true)) return static_cast<QorDB::Layer*>(o);
  }
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::addontop(tree, layer);
  return layer;
}

// Answers -1 for null or for an object that is no list, which keeps those cases apart from an
// empty group with its 0 members.
int TextsTestMemberCount(const QorDB::Object* object) {
  const QorDB::List* list = object ? object->asList() : nullptr;
  return list ? list->getCount() : -1;
}

TEST_F(TextsTest, OutlinesOfDejaVuSans) {
  struct Case {
    const char* characters;
    int compounds;
    int paths;
  };
  // Each visible glyph gives one compound and each of its contours one path. "Hello" has 1 + 2 + 1
  // + 1 + 2 = 7 contours in 5 compounds, and "%" has two rings of two contours plus the stroke, 5
  // in one. Blanks still give a group, but an empty one.
  const Case cases[] = {{"Hello", 5, 7}, {"%", 1, 5}, {"   ", 0, 0}, {"I", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    std::unique_ptr<QorDB::Object> text = MakeText(c.characters);
    ASSERT_TRUE(text && text->isText());
    QorDB::Object* outlines = texvecvhswa(text->asText(), false);
    ASSERT_NE(outlines, nullptr);
    EXPECT_EQ(TextsTestMemberCount(outlines), c.compounds);
    EXPECT_EQ(TextsTestPathCount(outlines), c.paths);
    EXPECT_EQ(texvecvhswa(text->asText(), false), outlines) << "the group is cached";
  }
  // At size 2048 one database unit is one font unit: "I" is 1493 x 202.
  std::unique_ptr<QorDB::Object> letter = MakeText("I");
  const QorSys::tn_rectangle<int> box = QorDB::objrec(texvecvhswa(letter->asText(), false));
  EXPECT_EQ(box.Height(), 1493);
  EXPECT_EQ(box.Width(), 202);
  // Vertical values grow downwards, so the baseline at 1000 is the bottom of the box and the
  // letter reaches up towards smaller values.
  EXPECT_EQ(box.bottom, 1000) << "standing on the baseline at the origin";
  EXPECT_EQ(box.left, 2000 + 201) << "after the left side bearing";

  // Swapped outlines are transposed and not cached.
  QorDB::Object* cached = letter->asText()->getPaths();
  // With true the call hands out a new group that the caller has to free. With false the group
  // stays with the text and must not be put into a unique_ptr.
  std::unique_ptr<QorDB::Object> swapped(texvecvhswa(letter->asText(), true));
  ASSERT_NE(swapped, nullptr);
  EXPECT_NE(swapped.get(), cached);
  EXPECT_EQ(letter->asText()->getPaths(), cached);
  const QorSys::tn_rectangle<int> turned = QorDB::objrec(swapped.get());
  EXPECT_EQ(turned.Height(), 202);
  EXPECT_EQ(turned.Width(), 1493);
  // texvectorize builds a new group even though the text already holds one. It has to cover the
  // same box as the cached group, and it too belongs to the caller.
  std::unique_ptr<QorDB::Object> fresh(texvectorize(letter->asText()));
  EXPECT_NE(fresh.get(), cached);
  EXPECT_EQ(QorDB::objrec(fresh.get()), box);
  EXPECT_EQ(texvecvhswa(nullptr, false), nullptr);
}

TEST_F(TextsTest, OutlinesAreTaggedOnRequestAndTextsBecomeTheirOutlines) {
  std::unique_ptr<QorDB::Object> text = MakeText("Hi");
  QorDB::Sequence* tagged = texhivecget(mJob, text.get(), true);
  ASSERT_NE(tagged, nullptr);
  EXPECT_TRUE(TextOutlineCreator::Has(TextsTestFirstPath(tagged)));
  EXPECT_EQ(gettexvec(mJob, text.get()), tagged);
  // The tags are taken off the group the text already holds, not off a copy. The same pointer
  // comes back, so anyone still holding the tagged group sees its tags disappear.
  QorDB::Sequence* untagged = texhivecget(mJob, text.get(), false);
  EXPECT_EQ(untagged, tagged);
  EXPECT_FALSE(TextOutlineCreator::Has(TextsTestFirstPath(tagged)));

  // A text along a path: texvec leaves the path's copy, then the outlines.
  QorDB::Path* path = QorDB::rec2pat(0, 0, 100, 100);
  QorDB::mattyp identity;
  QorDB::matone(identity);
  ASSERT_EQ(texbeg(path, identity, 500, 500, 0, 0), 0);
  const std::vector<int> run = Run("DejaVuSans", 2048);
  texadd(run.data(), "Hi");
  QorDB::Object* group = texend(mJob);
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->hasProperties(0x4400000, true));
  // The paint serves as a marker: only the group gets 7, the path itself is given none here.
  // Finding 7 on the path that texvec leaves shows that the group's paint was handed on.
  group->setPaint(7);
  QorDB::Layer* layer = TextsTestLayer(mJob);
  QorDB::addontop(layer, group);
  // texvec is given the layer and not the group, so the group has to be flagged as selected before
  // the call.
  QorDB::flaset(group, QorDB::kPropSelected);
  texvec(mJob, layer, false);
  std::vector<QorDB::Object*> shown;
  for (QorDB::Object* o = layer->getHeader(); o; o = o->getNext()) {
    // Objects flagged as deleted can stay linked in their layer, so the members have to be
    // filtered before they are counted.
    if (!o->hasProperties(QorDB::kPropDeleted, true)) shown.push_back(o);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0]->hasProperties(QorDB::kPropPath, true));
  EXPECT_EQ(shown[0]->getPaint(), 7);
  EXPECT_EQ(TextsTestPathCount(shown[1]), 3);  // "H" one contour, "i" two
}

// The characters of a stream, two-byte ones as one code each.
std::vector<int> TextsTestCharacters(const QorDB::textyp& stream, int script = 0) {
  std::vector<int> out;
  const uint8_t* p = stream.GetBufferStart();
  const uint8_t* end = stream.GetBufferEnd();
  // A stream mixes characters with parameter changes of six bytes: a 0, the code and a four-byte
  // value. A change is skipped whole because its code and value bytes may themselves be 0 or 31
  // and would otherwise be taken for another change or for the end marker.
  while (p < end && *p != 31) {
    if (*p == 0) {
      p += 6;
      continue;
    }
    int code = *p++;
    // The script's table tells which bytes open a two-byte character: 0x82 followed by 0x41
    // becomes 0x82 * 256 + 0x41 = 0x8241. Such a byte at the very end of the buffer has no partner
    // and stands as a code of its own.
    if (QorDB::scriptTable(script)[static_cast<size_t>(code)] && p < end) code = code * 256 + *p++;
    out.push_back(code);
  }
  return out;
}

// Lists the parameter changes of a stream in order as pairs of code and value. A 0 with fewer than
// six bytes left is a cut change: it is stepped over byte by byte and not reported.
std::vector<std::pair<int, int>> TextsTestParameters(const QorDB::textyp& stream) {
  std::vector<std::pair<int, int>> out;
  const uint8_t* p = stream.GetBufferStart();
  const uint8_t* end = stream.GetBufferEnd();
  while (p < end && *p != 31) {
    if (*p == 0 && end - p >= 6) {
      out.emplace_back(p[1], QorDB::texparvalue(p, end));
      p += 6;
    } else {
      ++p;
    }
  }
  return out;
}

TEST_F(TextsTest, BuildingNeedsFonts) {
  std::unique_ptr<QorDB::Object> text = MakeText("Hello");
  ASSERT_TRUE(text && text->isText());
  EXPECT_NE(GetTextJob(text.get()), nullptr);
  EXPECT_EQ(QorDB::getValidObjectCreator(text.get())->getID(), kCreatorText);
  // Nothing to lay out: no text.
  EXPECT_EQ(texbeg(0, 0), 0);
  // Beginning and ending a text without any run gives null and not an empty text object, so
  // callers of texend have to expect null even after a successful texbeg.
  EXPECT_EQ(texend(mJob), nullptr);

  TivaneCore::ResetFontList();
  // After texbeg has refused, the other two steps are still called on purpose. texadd must not
  // touch its null run, and texend must answer null and not return something left from an earlier
  // text.
  EXPECT_EQ(texbeg(0, 0), -1);
  texadd(nullptr, "abc");
  EXPECT_EQ(texend(mJob), nullptr);

  // Making sure of the fonts loads the emptied list again (the controller
  // still counted the families it had loaded before the reset).
  ASSERT_EQ(texfonini(), 0);
  EXPECT_GT(TivaneCore::gFontList.GetFontCount(), 0);
  EXPECT_EQ(texbeg(0, 0), 0);
  EXPECT_EQ(texend(mJob), nullptr);
}

TEST_F(TextsTest, DeletingAndInsertingCharacters) {
  // "ab", a variable run of parameter 5 holding "cd", then "e".
  auto* stream = new QorDB::textyp();
  // Selections count characters only, parameter changes take no index: a is 0, b 1, c 2, d 3 and e
  // 4. Deleting 2 to 3 therefore removes exactly the contents of the run.
  stream->AddChar('a');
  stream->AddChar('b');
  stream->AddParameterValue(kTextVariable, 5);
  stream->AddChar('c');
  stream->AddChar('d');
  stream->AddParameterValue(kTextVariable, 0);
  stream->AddChar('e');
  stream->AddEndMarker();
  // `last` goes in as the index of the last selected character and comes back as -1, which stands
  // for no selection. The call returns the stream to go on with, so the result has to replace the
  // old pointer.
  int last = 3;
  stream = TextDeleteSelected(stream, 2, last);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(TextsTestCharacters(*stream), (std::vector<int>{'a', 'b', 'e'}));
  EXPECT_EQ(TextsTestParameters(*stream),
            (std::vector<std::pair<int, int>>{{kTextVariable, 5}, {kTextVariable, 0}}))
      << "the emptied run keeps its marker";

  // The empty run of parameter 5 receives inserted characters.
  int inserted = -1;
  const unsigned char xy[] = "XY";
  // Index 2 is both the place of the empty run and the place before 'e'. The last argument names
  // parameter 5 and so asks for the characters to go into that run.
  stream = TextInsertString(stream, 2, inserted, nullptr, xy, 2, 5);
  EXPECT_EQ(TextsTestCharacters(*stream), (std::vector<int>{'a', 'b', 'X', 'Y', 'e'}));
  // The output is the index of the last character put in: two characters inserted at 2 end at 2 +
  // 2 - 1 = 3.
  EXPECT_EQ(inserted, 3);
  const unsigned char empty[] = "";
  // Inserting nothing has to give back the very same stream. That also matters for the clean-up,
  // where the stream is deleted once through the old pointer.
  QorDB::textyp* same = TextInsertString(stream, 0, inserted, nullptr, empty, 0, 0);
  EXPECT_EQ(same, stream);
  last = -1;
  EXPECT_EQ(TextDeleteSelected(stream, 0, last), stream) << "no selection";
  delete stream;
}

TEST_F(TextsTest, TwoByteCharactersCountOnceAndCutStreamsEnd) {
  const int font = texfon(mJob, "DejaVuSans");
  // The script belongs to the font in the job's cache, and the stream names only the font number.
  // The font change at the start of the stream is thus what tells the editing functions to read
  // two-byte characters.
  mJob->fontCache->SetFontScript(font, 1);
  auto* stream = new QorDB::textyp();
  stream->AddParameterValue(kTextFont, font);
  // These six bytes are four characters: a, 0x8241, b and 0x8342. The second bytes 0x41 and 0x42
  // would be the letters A and B if read alone, so an editor that counted bytes would cut a
  // character in half.
  for (int b : {int{'a'}, 0x82, 0x41, int{'b'}, 0x83, 0x42})
    stream->AddChar(static_cast<uint8_t>(b));
  stream->AddEndMarker();
  int last = 1;
  stream = TextDeleteSelected(stream, 1, last);
  EXPECT_EQ(TextsTestCharacters(*stream, 1), (std::vector<int>{'a', 'b', 0x8342}))
      << "character 1 is both bytes 0x82 0x41";
  int inserted = -1;
  const unsigned char two[] = {0x84, 0x43, 0x85};  // the cut second character is left out
  stream = TextInsertString(stream, 1, inserted, nullptr, two, 3, 0);
  EXPECT_EQ(TextsTestCharacters(*stream, 1), (std::vector<int>{'a', 0x8443, 'b', 0x8342}));
  // Three bytes went in but only one whole character, 0x8443, so the last inserted index equals
  // the insertion index 1.
  EXPECT_EQ(inserted, 1);

  // A stream cut inside a parameter change, without its end marker.
  stream->buffer.resize(stream->buffer.size() - 1);
  stream->AddParameterValue(kTextSize, 100);
  // The first resize took off the end marker. Of the six bytes of the size change this one leaves
  // three: the 0, the code and a single value byte. Deleting character 0 must still remove 'a' and
  // stop at the end of the buffer.
  stream->buffer.resize(stream->buffer.size() - 3);
  last = 0;
  stream = TextDeleteSelected(stream, 0, last);
  EXPECT_EQ(TextsTestCharacters(*stream, 1), (std::vector<int>{0x8443, 'b', 0x8342}));
  delete stream;
}

TEST_F(TextsTest, CopiesMoveTransformAndKeepTheirPaints) {
  std::unique_ptr<QorDB::Object> text = MakeText("I");
  text->setPaint(3);
  QorDB::Object* outlines = texvecvhswa(text->asText(), false);
  const QorSys::tn_rectangle<int> box = QorDB::objrec(outlines);
  std::unique_ptr<QorDB::Text> moved(texmov(mJob, text->asText(), 10, 20, true));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->getStreamHeader().originV, 1010);
  EXPECT_EQ(moved->getPaint(), 3);
  // The copy was never asked for its outlines, so they can only have come along from the original,
  // moved by the same 10 down.
  ASSERT_NE(moved->getPaths(), nullptr);
  EXPECT_EQ(QorDB::objrec(moved->getPaths()).top, box.top + 10);
  texsca scan(moved.get());
  // texsca hands out the paint codes of a text one by one and answers -1 when none is left. A text
  // with a single paint gives that paint exactly once.
  EXPECT_EQ(scan.getNextPaintCode(), 3);
  EXPECT_EQ(scan.getNextPaintCode(), -1);

  // A quarter turn about the origin.
  std::unique_ptr<QorDB::Object> turned(
      texlintra(mJob, text.get(), 1000, 2000, 1000, 2000, 0, 1, -1, 0, TransformOptions()));
  ASSERT_TRUE(turned && turned->isText());
  const QorDB::Text::Header& header = turned->asText()->getStreamHeader();
  // The text's own origin was passed both as the point to carry and as the place to carry it to,
  // so it stays at 1000. Only the matrix changes, and the box of the letter swaps its sides from
  // 1493 x 202 to 202 x 1493.
  EXPECT_EQ(header.originV, 1000);
  EXPECT_EQ(header.b, 1.0);
  EXPECT_EQ(header.c, -1.0);
  const QorSys::tn_rectangle<int> turnedBox = QorDB::objrec(texvecvhswa(turned->asText(), false));
  EXPECT_EQ(turnedBox.Height(), 202);
  EXPECT_EQ(turnedBox.Width(), 1493);
}

// Transformed with its paints kept, a text keeps its paint but the paint's
// opacity mask follows the text; with the masks kept too, nothing changes.
TEST_F(TextsTest, AKeptPaintStillTakesItsMaskAlong) {
  QorDB::Sequence* contents = QorDB::gronew();
  QorDB::objins(contents, QorDB::rec2pat(1000, 2000, 1100, 2300));
  const uint16_t mask = masknew(mJob, contents, 0);
  ASSERT_NE(mask, kNoPattern);
  // The result is the number of a paint like paint 3 that refers to the mask. The text is then
  // given this number through texmappai, which builds a new text with the paints the callback
  // returns.
  const uint16_t masked = paintAdjustSoftMask(mJob, 3, mask);
  ASSERT_NE(paipoi(mJob, masked)->maskref, kNoSoftMask);
  std::unique_ptr<QorDB::Object> text = MakeText("I");
  std::unique_ptr<QorDB::Object> painted(texmappai(text->asText(), [&](int) { return masked; }));
  ASSERT_TRUE(painted && painted->isText());
  // Follows the chain from the text's first paint code to its record, to the mask's object and to
  // the top of that object's box. A missing record or mask gives -1, so a lost mask fails the
  // comparison and does not crash the test.
  const auto maskTop = [&](const QorDB::Object* object) {
    texsca scan(object->asText());
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(scan.getNextPaintCode()));
    const QorDB::Object* held = record ? maskGetObject(mJob, record->maskref) : nullptr;
    return held ? QorDB::objrec(held).top : -1;
  };
  ASSERT_EQ(maskTop(painted.get()), 1000);
  // Moved down by 500, the paint kept: the mask moves with it.
  const TransformOptions keepPaint(false, true, false, true, false, true, false);
  std::unique_ptr<QorDB::Object> moved(
      texlintra(mJob, painted.get(), 0, 0, 500, 0, 1, 0, 0, 1, keepPaint));
  ASSERT_TRUE(moved && moved->isText());
  EXPECT_EQ(maskTop(moved.get()), 1500);
  texsca scan(moved->asText());
  const paityp* record = paipoi(mJob, static_cast<uint16_t>(scan.getNextPaintCode()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->fla, paipoi(mJob, masked)->fla);
  // These options differ from keepPaint in the third flag only, so the mask staying at 1000, where
  // it moved to 1500 before, is due to that flag alone.
  const TransformOptions keepBoth(false, true, true, true, false, true, false);
  std::unique_ptr<QorDB::Object> still(
      texlintra(mJob, painted.get(), 0, 0, 500, 0, 1, 0, 0, 1, keepBoth));
  ASSERT_TRUE(still && still->isText());
  EXPECT_EQ(maskTop(still.get()), 1000);
}

// Transformed with paints kept and moved by the centre's displacement, a
// text's runs and outlines (their group and compounds too) take their paints
// moved along: a vignette's points follow the text.
TEST_F(TextsTest, MovedPaintsOfATextFollowItsCentre) {
  std::array<uint8_t, 64> black{};
  black.fill(255);
  black[0] = 100;
  std::array<uint8_t, 64> white = black;
  white[0] = 0;
  const uint16_t vignette =
      painewlincirpar(mJob, kPaintCircular, 0, black.data(), 0, white.data(), 0, 1000, 2000, 1000,
                      3000, 0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
  ASSERT_EQ(paipoi(mJob, vignette)->fla, kPaintCircular);
  // The starting point is read back from the stored record and not taken from the numbers passed
  // in, so the checks below measure the displacement only.
  const int startV = paipoi(mJob, vignette)->mat[0];
  const int startH = paipoi(mJob, vignette)->mat[1];
  std::unique_ptr<QorDB::Object> made = MakeText("I");
  std::unique_ptr<QorDB::Object> painted(texmappai(made->asText(), [&](int) { return vignette; }));
  ASSERT_TRUE(painted && painted->isText());
  // The text is about to be linked into the job's tree, so the unique_ptr has to give it up.
  // Otherwise it would be freed here while the tree still points to it.
  QorDB::Text* text = painted.release()->asText();
  QorDB::objins(laynew(mJob, "Art", 0, nullptr), text);
  // The outlines have to exist before the move. They are cached with the text, and only outlines
  // already there can show that their paints are moved along.
  texvecvhswa(text, false);
  QorDB::select(text, true);
  // Compared with the options that keep paint and mask in the test above, only the fifth flag
  // differs.
  const TransformOptions movePaints(false, true, true, true, true, true, false);
  transformgro(mJob, jobGetSpahan(mJob), nullptr, false, true, false, 1, 0, 0, 500, 0, 1, 0, 0, 1,
               movePaints, 0x8820000, 0);
  QorDB::Text* moved = nullptr;
  QorDB::ListScan scan(jobGetSpahan(mJob), QorDB::kPropText);
  while (QorDB::Object* o = scan.next()) {
    // The transformation puts a new text into the tree, while the old one may still be found there
    // flagged as deleted. The flag, not the position, tells which is the result.
    if (!o->hasProperties(QorDB::kPropDeleted, true)) moved = o->asText();
  }
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved, text);
  texsca codes(moved);
  const paityp* record = paipoi(mJob, static_cast<uint16_t>(codes.getNextPaintCode()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->fla, kPaintCircular);
  EXPECT_EQ(record->mat[0], startV + 500) << "the vignette's centre moved with the text";
  EXPECT_EQ(record->mat[1], startH);
  // The text's own paint is kept apart from the paint codes in its stream, so it is checked
  // separately: moving one does not show that the other moved.
  const paityp* own = paipoi(mJob, moved->getPaint());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->mat[0], startV + 500);
  // So do those of its outlines: the group, the glyphs' compounds (whose
  // paint their paths take once saved) and the paths.
  ASSERT_NE(moved->getPaths(), nullptr);
  // An explicit stack visits the group itself, then whatever its lists hold. Lists are checked for
  // their own paint as well as opened, so a compound left with the old paint is noticed.
  std::vector<const QorDB::Object*> pending{moved->getPaths()};
  int outlines = 0;
  while (!pending.empty()) {
    const QorDB::Object* object = pending.back();
    pending.pop_back();
    if (const QorDB::List* list = object->asList()) {
      for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) pending.push_back(m);
    }
    const paityp* paint = paipoi(mJob, object->getPaint());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->mat[0], startV + 500) << "outline object " << outlines;
    ++outlines;
  }
  // One letter gives at least three objects: the group, the compound and its path. A smaller count
  // would mean that the loop had passed without reaching the paths.
  EXPECT_GT(outlines, 2);
}

TEST_F(TextsTest, FontsControllerIdentifiersAndDefaults) {
  FontsController& controller = FontsController::Instance();
  const unsigned long count = controller.GetNumberOfDefaultFontIdentifiers();
  // Identifier 0 is the blank entry, so the fonts are shifted by one: font 0 of the list is
  // identifier 1. The index equal to the count is past the end and gives an empty string.
  EXPECT_EQ(count, static_cast<unsigned long>(gFontList.GetFontCount()) + 1);
  EXPECT_EQ(controller.GetDefaultFontIdentifier(0), " ");
  EXPECT_EQ(controller.GetDefaultFontIdentifier(1), gFontList.GetFont(0)->name);
  EXPECT_EQ(controller.GetDefaultFontIdentifier(count), "");

  struct Receiver : TivaneCore::EventReceiver {
    void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                      const TivaneCore::EventParameter*) override {
      codes.push_back(code);
    }
    std::vector<uint32_t> codes;
  } receiver;
  controller.AddReceiver(&receiver);
  controller.SetCurrentDefaultFont(controller.GetCurrentDefaultFont());
  EXPECT_TRUE(receiver.codes.empty()) << "the same default dispatches nothing";
  controller.SetCurrentDefaultFont("DejaVuSerif");
  // The order is part of the check: the general change of the font setup is announced first, then
  // the change of the default font.
  EXPECT_EQ(receiver.codes, (std::vector<uint32_t>{kFontsSetupChanged, kDefaultFontChanged}));
  receiver.codes.clear();
  controller.SetCurrentDefaultFont("No Such Font");
  EXPECT_EQ(controller.GetCurrentDefaultFont(), " ") << "falls back to the default default";
  controller.SetCurrentDefaultFont(" ");
  // The controller outlives the test and the receiver is a local object. It has to be taken off
  // the list before it goes out of scope, or a later event would be sent to a dead object.
  controller.RemoveReceiver(&receiver);

  TivaneCore::ResetFontList();
  EXPECT_EQ(controller.GetNumberOfDefaultFontIdentifiers(), 1u);
  EXPECT_EQ(controller.GetDefaultFontIdentifier(0), " ");
}

TEST_F(TextsTest, BadFontsOfSixteenZeroBeforeBuild111) {
  // The job caches "Helvetica"; its family is read from the cached name.
  const int helvetica = mJob->fontCache->AddFont("Helvetica");
  const int other = mJob->fontCache->AddFont("DejaVuSans");
  const int whitelisted = mJob->fontCache->AddFont("DejaVuSerif");
  // Builds the smallest text that can be judged, one font change and one character, and puts it
  // into a layer because the check is given the whole job and not a text.
  const auto addText = [&](int font, uint8_t character) {
    auto* stream = new QorDB::textyp();
    stream->AddParameterValue(kTextFont, font);
    stream->AddChar(character);
    stream->AddEndMarker();
    QorDB::Text* text = createText(mJob, stream, nullptr);
    QorDB::addontop(TextsTestLayer(mJob), text);
    return text;
  };
  // A whitelist file in the current folder naming DejaVuSerif, with a line
  // longer than 256 bytes that stays one entry.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("texts_whitelist_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The current folder belongs to the whole process, so it is remembered here and put back before
  // the temporary folder is removed.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  // The first line ends in a carriage return and a line feed. The name must match without the
  // carriage return, or the whitelisted case below would count as bad.
  std::ofstream(folder / "WhitelistedFontsTivane160.txt") << "DejaVuSerif\r\n"
                                                          << std::string(300, 'x') << "\n";

  struct Case {
    const char* name;
    int major, minor, build;
    int font;
    uint8_t character;
    bool useWhitelist;
    bool bad;
  };
  // The second row is the bad case: version 16.0, a build below 111, a character above 127 and a
  // family that is not Helvetica. The other rows vary from it, by font, character, version or use
  // of the whitelist, to show what clears a text and what does not.
  const Case cases[] = {
      {"Helvetica 200", 16, 0, 50, helvetica, 200, false, false},
      {"other family 200", 16, 0, 50, other, 200, false, true},
      {"codes 28 to 127", 16, 0, 50, other, 'a', false, false},
      {"build 111", 16, 0, 111, other, 200, false, false},
      {"15.x", 15, 2, 50, other, 200, false, false},
      {"whitelisted", 16, 0, 50, whitelisted, 200, true, false},
      {"not whitelisted", 16, 0, 50, other, 200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QorDB::Text* text = addText(c.font, c.character);
    // The job holds its writer information by a bare pointer, so the old object is deleted before
    // each replacement. At the end the pointer is also set to null, which stops the job's teardown
    // from meeting a deleted object.
    delete mJob->systemInfo;
    mJob->systemInfo = new TnLib::SystemInfo("", c.major, c.minor, 0, c.build, 0,
                                             TnLib::Application::kInteractive);
    EXPECT_EQ(HasBadTivane16Fonts(mJob, c.useWhitelist), c.bad);
    // The check looks at the whole job, so each text has to go before the next case. A bad text
    // left behind would make the later good cases look bad.
    QorDB::objrem(text);
  }
  EXPECT_EQ(FontsController::Instance().GetWhitelist().count(std::string(300, 'x')), 1u);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  delete mJob->systemInfo;
  mJob->systemInfo = nullptr;
  EXPECT_FALSE(HasBadTivane16Fonts(mJob, false)) << "no writer information";
}

TEST_F(TextsTest, AMissingWhitelistIsReportedOncePerProcess) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("texts_nowhitelist_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  // An empty folder becomes the current one, so the whitelist file cannot be found there.
  std::filesystem::current_path(folder);
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* old = QorGen::SetMessageSink(&sink);
  FontsController::Instance().SetupFontListWithCorrectEncoding();
  FontsController::Instance().SetupFontListWithCorrectEncoding();
  // The sink is a local object, so the previous one goes back as soon as the calls are done.
  QorGen::SetMessageSink(old);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  // Two calls leave one record because the report is made once per process. The count therefore
  // holds only if no earlier call in the same process has already reported a missing whitelist.
  EXPECT_EQ(sink.Records().size(), 1u);
  // These three names remain when there is no file. Comparing the whole set also shows that names
  // read by an earlier test are dropped: the list is built anew and not added to.
  EXPECT_EQ(FontsController::Instance().GetWhitelist(),
            (std::set<std::string>{"Courier", "Helvetica", "Times"}));
}

// With a workflow server named by "ZR_SERVER", the whitelist is read from
// the action lists of the server's custom data, where the server's share is
// mounted.
TEST_F(TextsTest, TheWhitelistComesFromTheServersCustomData) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("texts_server_whitelist_" + std::to_string(getpid()));
  const std::filesystem::path lists = folder / "custom" / "dat" / "Tivane Action Lists";
  std::filesystem::create_directories(lists);
  std::ofstream(lists / "WhitelistedFontsTivane160.txt") << "ServerFont\n";
  std::ofstream(folder / "mounts") << "//fileserver/data " << folder.string() << " cifs rw 0 0\n";
  const std::string previousTable = QorSys::SetMountTableForTesting((folder / "mounts").string());
  KXTestServer server;
  std::string asked;
  server.On("DXN", "Expand", [&](const ZR_TDict& request) {
    asked = request.at("A").AsArray().at(0).AsString();
    return ZR_TAny(ZR_TURL("file://fileserver/data/custom"));
  });
  // The variable is set only around the one call. The server ends with this test, so leaving it
  // set would send later tests to an address where nobody answers.
  setenv("ZR_SERVER", server.Address().c_str(), 1);
  FontsController::Instance().SetupFontListWithCorrectEncoding();
  unsetenv("ZR_SERVER");
  QorSys::SetMountTableForTesting(previousTable);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(asked, "/Resources/zr_data_custom_v010/RootDirectory");
  EXPECT_EQ(FontsController::Instance().GetWhitelist(),
            (std::set<std::string>{"Courier", "Helvetica", "ServerFont", "Times"}));
}

// A workflow-server parameter.
class TextsTestServerParameter : public partyp {
 public:
  explicit TextsTestServerParameter(std::string key) : partyp(std::move(key)) {}
  // This answer is all that distinguishes the class from its base, and it is what makes an empty
  // value show as two blanks in GetParameterText.
  bool IsKexelParameter() const override { return true; }
};

// A text "<a>" + run of `first` + "-" + run of `second` + "!" in DejaVu Sans.
std::unique_ptr<QorDB::Object> TextsTestVariableText(jobstr* job, int first, int second,
                                                     int size = 2048, int boxHeight = 0,
                                                     int boxWidth = 0) {
  auto* stream = new QorDB::textyp();
  stream->header.boxHeight = boxHeight;
  stream->header.boxWidth = boxWidth;
  stream->AddParameterValue(kTextFont, texfon(job, "DejaVuSans"));
  stream->AddParameterValue(kTextSize, size);
  stream->AddChar('<');
  // A variable change with a parameter's id opens a run and one with 0 closes it. The first run
  // holds "old", so an update has to replace text already there; the second holds nothing, so an
  // update has to fill an empty run.
  stream->AddParameterValue(kTextVariable, first);
  stream->AddChar('o');
  stream->AddChar('l');
  stream->AddChar('d');
  stream->AddParameterValue(kTextVariable, 0);
  stream->AddChar('-');
  stream->AddParameterValue(kTextVariable, second);
  stream->AddParameterValue(kTextVariable, 0);
  stream->AddChar('!');
  stream->AddEndMarker();
  return std::unique_ptr<QorDB::Object>(createText(job, stream, nullptr));
}

std::string TextsTestString(const QorDB::Object* text) {
  std::string out;
  for (const int c : TextsTestCharacters(text->asText()->getTextStream())) {
    out.push_back(static_cast<char>(c));
  }
  return out;
}

TEST_F(TextsTest, VariableTextsTakeTheirParametersValues) {
  const int name = parkey(mJob, 0, "Name", "Name", 0);
  parpoi(mJob, name)->SetStringValue("Ann");
  const int city = parkey(mJob, 0, "City", "City", 0);
  parpoi(mJob, city)->SetStringValue("Rome");
  std::unique_ptr<QorDB::Object> text = TextsTestVariableText(mJob, name, city);
  ASSERT_NE(text, nullptr);

  // Id 0 refreshes every run, the empty one included.
  std::unique_ptr<QorDB::Object> all(TextParameterUpdate(mJob, text.get(), 0, true));
  // A change gives a new object and leaves the passed one alone; no change gives back the passed
  // one. The result may therefore be put into a unique_ptr of its own only when it is a different
  // object.
  ASSERT_NE(all.get(), text.get());
  EXPECT_EQ(TextsTestString(all.get()), "<Ann-Rome!");
  // Nothing changes: the same object.
  EXPECT_EQ(TextParameterUpdate(mJob, all.get(), 0, true), all.get());

  // One parameter: only its runs.
  parpoi(mJob, name)->SetStringValue("Bo");
  parpoi(mJob, city)->SetStringValue("Oslo");
  std::unique_ptr<QorDB::Object> one(TextParameterUpdate(mJob, all.get(), name, true));
  // City has become "Oslo" as well, but only the name was asked for, so the second run still shows
  // "Rome".
  EXPECT_EQ(TextsTestString(one.get()), "<Bo-Rome!");

  // A missing parameter shows "---"; an empty parameter text empties the
  // run and the update ends.
  parpoi(mJob, city)->SetStringValue("");
  std::unique_ptr<QorDB::Object> emptied(TextParameterUpdate(mJob, one.get(), 0, true));
  EXPECT_EQ(TextsTestString(emptied.get()), "<Bo-!");
  std::unique_ptr<QorDB::Object> missing = TextsTestVariableText(mJob, 0x7FFFF0, 0);
  std::unique_ptr<QorDB::Object> dashes(TextParameterUpdate(mJob, missing.get(), 0x7FFFF0, true));
  // The four hyphens are three for the missing parameter and the fixed one between the two runs.
  EXPECT_EQ(TextsTestString(dashes.get()), "<----!");
  EXPECT_STREQ(GetParameterText(mJob, 0x7FFFF0), "---");

  // An empty workflow-server parameter shows two blanks.
  ASSERT_GE(AddUserParameter(mJob, std::make_unique<TextsTestServerParameter>("Server")), 0);
  const int server = parFindID(mJob, "Server");
  parpoi(mJob, server)->SetStringValue("");
  EXPECT_STREQ(GetParameterText(mJob, server), "  ");
}

// A paint of the text made from a colour parameter is made again from the
// parameter's value, and the text with it.
TEST_F(TextsTest, PaintsMadeFromParametersFollowThem) {
  const uint16_t linked = CyanPaintLinkedToMagenta();
  auto* stream = new QorDB::textyp();
  stream->AddParameterValue(kTextFont, texfon(mJob, "DejaVuSans"));
  stream->AddParameterValue(TivaneCore::kTextPaint, linked);
  stream->AddChar('x');
  stream->AddEndMarker();
  std::unique_ptr<QorDB::Object> text(createText(mJob, stream, nullptr));
  ASSERT_NE(text, nullptr);

  EXPECT_EQ(TextParameterUpdate(mJob, text.get(), 0x02010300, true), text.get())
      << "another parameter changes nothing";
  std::unique_ptr<QorDB::Object> updated(TextParameterUpdate(mJob, text.get(), kMagentaParameter, true));
  ASSERT_NE(updated.get(), text.get());
  int paint = -1;
  for (const auto& [code, value] : TextsTestParameters(updated->asText()->getTextStream())) {
    if (code == TivaneCore::kTextPaint) paint = value;
  }
  ASSERT_GE(paint, 0);
  EXPECT_NE(paint, linked);
  // The new paint keeps its link to the parameter, so another change of the parameter can find and
  // renew it again.
  EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(paint))->par1, kMagentaParameter);
  EXPECT_EQ(TextsTestString(updated.get()), "x");
}

// The text creator finds, reports and drops the parameters of the text's
// paint codes as it does those of its variable runs.
TEST_F(TextsTest, CreatorFollowsTheParametersOfPaintCodes) {
  const uint16_t linked = CyanPaintLinkedToMagenta();
  const int name = parkey(mJob, 0, "Name", "Name", 0);
  auto* stream = new QorDB::textyp();
  stream->AddParameterValue(kTextFont, texfon(mJob, "DejaVuSans"));
  stream->AddParameterValue(TivaneCore::kTextPaint, linked);
  stream->AddParameterValue(TivaneCore::kTextVariable, name);
  stream->AddChar('x');
  stream->AddEndMarker();
  std::unique_ptr<QorDB::Object> text(createText(mJob, stream, nullptr));
  ASSERT_NE(text, nullptr);

  std::unique_ptr<TextCreator> creator(CreateTextCreator(mJob));
  EXPECT_EQ(creator->FindParameter(text.get(), kMagentaParameter), 1) << "through the paint";
  EXPECT_EQ(creator->FindParameter(text.get(), name), 1) << "through the run";
  EXPECT_EQ(creator->FindParameter(text.get(), 0x02010300), 0);
  std::set<int> ids;
  creator->GetParameters(text.get(), ids);
  EXPECT_TRUE(ids.count(kMagentaParameter)) << "the paint's parameter";
  EXPECT_TRUE(ids.count(name)) << "the run's parameter";

  EXPECT_TRUE(creator->UnlinkAllParameters(text.get()));
  // Both start at -1 so that a code missing from the stream is told apart from a value of 0. The
  // variable code has to stay in the stream with the value 0, not vanish.
  int paint = -1;
  int variable = -1;
  // The same text is read again: unlike TextParameterUpdate, this call changes the text it is
  // given and reports by its result whether anything was dropped.
  for (const auto& [code, value] : TextsTestParameters(text->asText()->getTextStream())) {
    if (code == TivaneCore::kTextPaint) paint = value;
    if (code == TivaneCore::kTextVariable) variable = value;
  }
  ASSERT_GE(paint, 0);
  EXPECT_NE(paint, linked);
  EXPECT_EQ(paipoi(mJob, static_cast<uint16_t>(paint))->par1, 0) << "a paint without parameters";
  EXPECT_EQ(variable, 0);
  EXPECT_EQ(creator->FindParameter(text.get(), kMagentaParameter), 0);
  EXPECT_FALSE(creator->UnlinkAllParameters(text.get())) << "nothing is left to drop";
}

TEST_F(TextsTest, FittingShrinksInStepsDownToTheMinimum) {
  const int name = parkey(mJob, 0, "Name", "Name", 0);
  parpoi(mJob, name)->SetStringValue("a long name");
  mJob->linkInfo = std::make_shared<TivaneLib::QorLinkInfo>();
  mJob->linkInfo->SetScaleTextToFit(true);
  // A box far too narrow: one pass from 835 to 668, then the minimum.
  std::unique_ptr<QorDB::Object> made = TextsTestVariableText(mJob, name, 0, 835, 800, 100);
  // Fitting takes the pointer by reference and may put another text in its place. A unique_ptr
  // would go on holding the old object, so the text is kept bare and removed by hand at the end.
  QorDB::Text* text = static_cast<QorDB::Text*>(made.release());
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* old = QorGen::SetMessageSink(&sink);
  EXPECT_TRUE(TivaneLib::FitTextInTextbox(mJob, text));
  std::vector<int> fitted;
  for (const auto& [code, value] : TextsTestParameters(text->getTextStream())) {
    if (code == TivaneCore::kTextFittedSize) fitted.push_back(value);
  }
  // One step takes a size to four fifths: 835 * 0.8 = 668. The text is still too wide then, but
  // 668 is not shrunk again, just as the text starting at 700 below is not shrunk at all.
  EXPECT_EQ(fitted, (std::vector<int>{668}));
  EXPECT_EQ(sink.Records().size(), 1u) << "then the minimum stops it";
  TivaneLib::SearchScaledTextVisitor search(mJob);
  QorDB::AcceptVisitor(search, text);
  EXPECT_TRUE(search.Found());

  // Below the minimum: the message and no change.
  sink.Clear();
  std::unique_ptr<QorDB::Object> small = TextsTestVariableText(mJob, name, 0, 700, 800, 100);
  QorDB::Text* smallText = small->asText();
  EXPECT_FALSE(TivaneLib::FitTextInTextbox(mJob, smallText));
  // A refusal must also leave the caller's pointer alone, since the unique_ptr still owns that
  // text.
  EXPECT_EQ(smallText, small.get());
  EXPECT_EQ(sink.Records().size(), 1u);
  QorGen::SetMessageSink(old);

  // A job that does not ask strips the fitted sizes and the outlines.
  mJob->linkInfo->SetScaleTextToFit(false);
  // Outlines are built first so that their removal can be seen; they show the fitted size and
  // would no longer match once it is stripped.
  texvecvhswa(text, false);
  EXPECT_TRUE(TivaneLib::FitTextInTextbox(mJob, text));
  EXPECT_EQ(text->getPaths(), nullptr);
  TivaneLib::SearchScaledTextVisitor none(mJob);
  QorDB::AcceptVisitor(none, text);
  EXPECT_FALSE(none.Found());
  // The second call finds neither fitted sizes nor outlines to strip, so it reports no change.
  EXPECT_FALSE(TivaneLib::FitTextInTextbox(mJob, text));
  QorDB::objrem(text);
}

// Fitting the texts of a job puts each fitted text in the old one's place;
// the old one stays beside it, hidden by an undoable deletion.
TEST_F(TextsTest, FittingAJobKeepsTheOldTextForTheUndoHistory) {
  const int name = parkey(mJob, 0, "Name", "Name", 0);
  parpoi(mJob, name)->SetStringValue("a long name");
  mJob->linkInfo = std::make_shared<TivaneLib::QorLinkInfo>();
  mJob->linkInfo->SetScaleTextToFit(true);
  QorDB::Layer* layer = laynew(mJob, "Art", 0, nullptr);
  // The layer takes the text over from here on. The bare pointer stays usable after the fitting
  // because the old text is only hidden and not freed.
  QorDB::Text* text = TextsTestVariableText(mJob, name, 0, 835, 800, 100).release()->asText();
  QorDB::objins(layer, text);
  QorGen::RecordingMessageSink sink;
  QorGen::MessageSink* old = QorGen::SetMessageSink(&sink);
  TivaneLib::FitTextVisitor fit(mJob);
  QorDB::AcceptVisitor(fit, jobGetSpahan(mJob));
  QorGen::SetMessageSink(old);
  EXPECT_EQ(text->getParent(), layer);
  EXPECT_TRUE(text->hasProperties(QorDB::kPropDeleted, true));
  // The replacement is linked directly behind the old text, which keeps its place in the stacking
  // order of the layer.
  QorDB::Object* fitted = text->getNext();
  ASSERT_NE(fitted, nullptr);
  ASSERT_TRUE(fitted->isText());
  EXPECT_FALSE(fitted->hasProperties(QorDB::kPropDeleted, true));
}

}  // namespace
