// The rules of the file-information records: duplicates and refusals of the
// add operations on the file and the page record, the separation replacement
// and ordering rules, sizes, page access and ownership of previews.

#include "fileinfo/file_info_pages_p.h"
#include "tests/fileinfo/fileinfo_test_util.h"

#include <fileinfo/file_info.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace QorSys;
using FileInfoTest::U;
using FileInfoTest::Utf8;

// Builds the smallest separation the tests need: a wide name and the two flags that decide whether
// a later entry of the same name may replace it. Inks and the other fields keep their defaults
// unless a test sets them afterwards.
QorFileInfoSeparation Separation(const std::string& name, bool real = false,
                                 bool softMask = false) {
  QorFileInfoSeparation separation;
  separation.mWideName = U(name);
  separation.mRealSeparation = real;
  separation.mSoftMaskInk = softMask;
  return separation;
}

// Reduces a list to its UTF-8 names in list order, so that one comparison checks the content, the
// order and the exact spelling that was kept.
std::vector<std::string> Names(const std::vector<QorFileInfoSeparation>& separations) {
  std::vector<std::string> names;
  for (const auto& separation : separations) names.push_back(Utf8(separation.mWideName));
  return names;
}

// ---- Add operations: one table for the file and the page record ---------------

struct AddCase {
  // Shown in the trace of a failing row, as the loop over the table is a single test.
  const char* kind;
  // Adds the first item, then the second; returns the second call's result.
  std::function<bool(QorFileInfo&)> fileTwice;
  std::function<bool(QorFilePageInfo&)> pageTwice;
  // The list sizes are read separately from the call results because the two can differ: a second
  // add may return true and still leave one item.
  std::function<size_t(const QorFileInfo&)> fileSize;
  std::function<size_t(const QorFilePageInfo&)> pageSize;
  // What the second add is expected to return, and how many items are expected in the list after
  // both adds, first for the file record and then for the page record.
  bool fileSecond;
  size_t fileCount;
  bool pageSecond;
  size_t pageCount;
};

// Turns the typed add and list members of both records into closures without the item type, so
// that rows for different item types fit in one vector. The caller names T explicitly, and both
// records must offer members with the same signatures.
template <class T>
AddCase Case(const char* kind, T first, T second, bool (QorFileInfo::*fileAdd)(const T&),
             bool (QorFilePageInfo::*pageAdd)(const T&),
             const std::vector<T>& (QorFileInfo::*fileList)() const,
             const std::vector<T>& (QorFilePageInfo::*pageList)() const, bool fileSecond,
             size_t fileCount, bool pageSecond, size_t pageCount) {
  // The closures capture by value: the items are parameters of this function and are gone by the
  // time the test calls the closures.
  return AddCase{kind,
                 [=](QorFileInfo& info) {
                   (info.*fileAdd)(first);
                   // Only the second result is returned. A first add that failed would still show
                   // up in the list size.
                   return (info.*fileAdd)(second);
                 },
                 [=](QorFilePageInfo& page) {
                   (page.*pageAdd)(first);
                   return (page.*pageAdd)(second);
                 },
                 [=](const QorFileInfo& info) { return (info.*fileList)().size(); },
                 [=](const QorFilePageInfo& page) { return (page.*pageList)().size(); },
                 fileSecond,
                 fileCount,
                 pageSecond,
                 pageCount};
}

// Each row adds two items that are equal, or alike in the way that matters for their type, and
// states what both records do with the second. The file record returns true in every row, even
// where it stores nothing new, while the page record returns false for a repeated picture, font,
// key or box.
std::vector<AddCase> AddCases() {
  QorFileInfoPicture picture;
  picture.mName = U("scan.tif");
  QorFileInfoPicture pictureOtherCase = picture;
  pictureOtherCase.mName = U("SCAN.tif");  // pictures compare exactly
  QorFileInfoLayer layer;
  layer.mName = U("Text");
  QorFileInfoLayer layerLoose = layer;
  // Differs from the first layer in case and in outer spaces, yet the table expects one layer, so
  // layer names are matched loosely.
  layerLoose.mName = U(" text ");
  QorFileInfoKey key;
  key.mName = U("Key");
  QorFileInfoBarcode barcode;
  barcode.mName = U("EAN13");
  barcode.mIdentifier = U("code-1");
  barcode.mValue = U("400");
  // Keeps the identifier code-1 but changes the name and the value, which shows that the
  // identifier alone makes two barcodes the same.
  QorFileInfoBarcode barcodeAgain = barcode;
  barcodeAgain.mName = U("UPC");
  barcodeAgain.mValue = U("500");
  QorFileInfoText text;
  text.mText = U("same text");
  const QorFileInfoBox media(QorFileInfoBox::kMediaBox, 297.0f, 210.0f);
  // Same box type with other dimensions. The file record keeps both boxes, whereas a page holds
  // one box per type and refuses this one.
  const QorFileInfoBox mediaAgain(QorFileInfoBox::kMediaBox, 100.0f, 100.0f);

  return {
      Case<QorFileInfoPicture>("picture", picture, picture, &QorFileInfo::AddPicture,
                               &QorFilePageInfo::AddPicture, &QorFileInfo::GetPictures,
                               &QorFilePageInfo::GetPictures, true, 1, false, 1),
      Case<QorFileInfoPicture>("picture other case", picture, pictureOtherCase,
                               &QorFileInfo::AddPicture, &QorFilePageInfo::AddPicture,
                               &QorFileInfo::GetPictures, &QorFilePageInfo::GetPictures, true, 2,
                               true, 2),
      Case<QorFileInfoFont>("font", QorFileInfoFont(U("Helvetica")),
                            QorFileInfoFont(U("HELVETICA ")), &QorFileInfo::AddFont,
                            &QorFilePageInfo::AddFont, &QorFileInfo::GetFonts,
                            &QorFilePageInfo::GetFonts, true, 1, false, 1),
      Case<QorFileInfoLayer>("layer", layer, layerLoose, &QorFileInfo::AddLayer,
                             &QorFilePageInfo::AddLayer, &QorFileInfo::GetLayers,
                             &QorFilePageInfo::GetLayers, true, 1, true, 1),
      Case<QorFileInfoKey>("key", key, key, &QorFileInfo::AddKey, &QorFilePageInfo::AddKey,
                           &QorFileInfo::GetKeys, &QorFilePageInfo::GetKeys, true, 1, false, 1),
      Case<QorFileInfoBarcode>("barcode", barcode, barcodeAgain, &QorFileInfo::AddBarcode,
                               &QorFilePageInfo::AddBarcode, &QorFileInfo::GetBarcodes,
                               &QorFilePageInfo::GetBarcodes, true, 1, true, 1),
      Case<QorFileInfoText>("text", text, text, &QorFileInfo::AddText, &QorFilePageInfo::AddText,
                            &QorFileInfo::GetTexts, &QorFilePageInfo::GetTexts, true, 2, true, 2),
      Case<QorFileInfoBox>("box", media, mediaAgain, &QorFileInfo::AddBox, &QorFilePageInfo::AddBox,
                           &QorFileInfo::GetBoxes, &QorFilePageInfo::GetBoxes, true, 2, false, 1),
      Case<QorFileInfoSeparation>("separation", Separation("Cyan"), Separation("cyan"),
                                  &QorFileInfo::AddSeparation, &QorFilePageInfo::AddSeparation,
                                  &QorFileInfo::GetSeparations, &QorFilePageInfo::GetSeparations,
                                  true, 1, true, 1),
  };
}

// Every row starts with a new file record and a new page record, so items from one row cannot
// count as duplicates in the next.
TEST(FileInfoRecords, AddingTheSameItemTwiceFollowsTheFileAndPageRules) {
  for (const AddCase& c : AddCases()) {
    SCOPED_TRACE(c.kind);
    QorFileInfo info;
    EXPECT_EQ(c.fileTwice(info), c.fileSecond);
    EXPECT_EQ(c.fileSize(info), c.fileCount);
    QorFilePageInfo page;
    EXPECT_EQ(c.pageTwice(page), c.pageSecond);
    EXPECT_EQ(c.pageSize(page), c.pageCount);
  }
}

// An item without its identifying string is refused by the file and the page record alike, unlike
// a repeated item, for which the file record reports success.
TEST(FileInfoRecords, ItemsWithAnEmptyIdentityAreRefused) {
  QorFileInfo info;
  QorFilePageInfo page;
  QorFileInfoBarcode barcode;
  // Setting the identifier does not help: the name is still empty, and that is enough for a
  // refusal. The identifier matters only when a named barcode is compared with those already
  // listed.
  barcode.mIdentifier = U("id");  // the first string is the identity
  EXPECT_FALSE(info.AddPicture(QorFileInfoPicture()));
  EXPECT_FALSE(info.AddFont(QorFileInfoFont()));
  EXPECT_FALSE(info.AddLayer(QorFileInfoLayer()));
  EXPECT_FALSE(info.AddKey(QorFileInfoKey()));
  EXPECT_FALSE(info.AddBarcode(barcode));
  EXPECT_FALSE(info.AddSeparation(QorFileInfoSeparation()));
  EXPECT_FALSE(page.AddPicture(QorFileInfoPicture()));
  EXPECT_FALSE(page.AddFont(QorFileInfoFont()));
  EXPECT_FALSE(page.AddLayer(QorFileInfoLayer()));
  EXPECT_FALSE(page.AddKey(QorFileInfoKey()));
  EXPECT_FALSE(page.AddBarcode(barcode));
  EXPECT_FALSE(page.AddSeparation(QorFileInfoSeparation()));
  EXPECT_TRUE(info.GetPictures().empty() && info.GetFonts().empty() && info.GetLayers().empty() &&
              info.GetKeys().empty() && info.GetBarcodes().empty() &&
              info.GetSeparations().empty());
  // A refused separation must not be mistaken for a repeated one, so the flag stays clear.
  EXPECT_FALSE(info.GetDuplicateSeparationFound());
}

// The second barcode shares only the identifier with the first. The list must keep its single
// entry, and that entry must equal the second barcode, so no string of the first may survive the
// update.
TEST(FileInfoRecords, BarcodeWithAKnownIdentifierReplacesAllFourStrings) {
  QorFileInfo info;
  QorFileInfoBarcode first;
  first.mName = U("EAN13");
  first.mIdentifier = U("id");
  first.mValue = U("1");
  first.mComment = U("old");
  QorFileInfoBarcode second;
  second.mName = U("UPC");
  second.mIdentifier = U("id");
  second.mValue = U("2");
  second.mComment = U("new");
  ASSERT_TRUE(info.AddBarcode(first));
  ASSERT_TRUE(info.AddBarcode(second));
  ASSERT_EQ(info.GetBarcodes().size(), 1u);
  EXPECT_EQ(info.GetBarcodes()[0], second);
}

// ---- Separations ----------------------------------------------------------------

TEST(FileInfoSeparations, DuplicateNameIsAddedOnceAndFlagged) {
  // The return value does not tell a duplicate from a new entry, since both adds return true. A
  // caller that needs to know has to ask for the duplicate flag, which is set by the second add.
  QorFileInfo info;
  EXPECT_TRUE(info.AddSeparation(Separation("Cyan")));
  EXPECT_FALSE(info.GetDuplicateSeparationFound());
  EXPECT_TRUE(info.AddSeparation(Separation("Cyan")));
  EXPECT_TRUE(info.GetDuplicateSeparationFound());
  EXPECT_EQ(Names(info.GetSeparations()), std::vector<std::string>{"Cyan"});
}

// A matching name normally leaves the listed separation alone. The exception is an incoming real
// separation that meets an entry which is neither real nor a soft mask; the new one then takes its
// place. The file and the page record follow the same rule.
TEST(FileInfoSeparations, ARealSeparationReplacesOnlyOneWithNeitherFlag) {
  struct Row {
    bool presentReal;
    bool presentSoftMask;
    bool newReal;
    bool replaced;
  };
  // Columns are the two flags of the listed entry, the real flag of the new one, and whether it
  // replaces the entry. Only the first row replaces: both flags of the listed entry are clear and
  // the new one is real. The fourth row has the same listed entry, but the new one is not real.
  const Row rows[] = {
      {false, false, true, true},   {true, false, true, false}, {false, true, true, false},
      {false, false, false, false}, {true, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.presentReal << row.presentSoftMask << row.newReal);
    for (bool onPage : {false, true}) {
      QorFileInfoSeparation present = Separation("Spot 1", row.presentReal, row.presentSoftMask);
      // The names differ in case and in the number of inner spaces, so they match loosely while
      // the result still shows which of the two was kept. The magenta value marks the new entry in
      // the same way.
      QorFileInfoSeparation incoming = Separation("SPOT  1", row.newReal);
      incoming.mMagenta = 40;
      std::vector<QorFileInfoSeparation> list;
      if (onPage) {
        QorFilePageInfo page;
        page.AddSeparation(present);
        EXPECT_TRUE(page.AddSeparation(incoming));
        // Copied, because the getter returns a reference into a record that is destroyed at the
        // end of this block.
        list = page.GetSeparations();
      } else {
        QorFileInfo info;
        info.AddSeparation(present);
        EXPECT_TRUE(info.AddSeparation(incoming));
        list = info.GetSeparations();
      }
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].mMagenta == 40, row.replaced);
      // A replacement takes over the spelling of the new name too; otherwise the first spelling
      // stays.
      EXPECT_EQ(Utf8(list[0].mWideName), row.replaced ? "SPOT  1" : "Spot 1");
    }
  }
}

// The flag describes the order of the list. Adding a name that is already listed leaves the order
// as it was, but an appended separation may be out of place, so the flag has to be cleared. On the
// page the duplicate differs in case, so a loose match keeps the flag as well.
TEST(FileInfoSeparations, SortedFlagIsClearedByAnAppendButNotByADuplicate) {
  QorFileInfo info;
  info.AddSeparation(Separation("Cyan"));
  info.SetSeparationsSorted(true);
  info.AddSeparation(Separation("Cyan"));
  EXPECT_TRUE(info.AreSeparationsSorted());
  info.AddSeparation(Separation("Magenta"));
  EXPECT_FALSE(info.AreSeparationsSorted());

  QorFilePageInfo page;
  page.AddSeparation(Separation("Cyan"));
  page.SetSeparationsSorted(true);
  page.AddSeparation(Separation("CYAN"));
  EXPECT_TRUE(page.AreSeparationsSorted());
  page.AddSeparation(Separation("Black"));
  EXPECT_FALSE(page.AreSeparationsSorted());
}

// Separations are put in the order of the reference names, and those without a match go to the
// end. The result is true only if every separation found a name.
TEST(FileInfoSeparations, SortUsingReferenceNames) {
  struct Row {
    std::vector<std::string> separations;
    std::vector<std::string> names;
    std::vector<std::string> expected;
    bool all;
  };
  // In the first row Spot has no reference name, so it goes last and the result is false. In the
  // third, Magenta and Black match exactly at positions 1 and 2, while cyan matches Cyan only
  // loosely; it therefore comes last although its name is first in the reference, and the result
  // is still true. Without reference names the order stays and the result is false.
  const Row rows[] = {
      {{"Cyan", "Spot", "Black"}, {"Black", "Cyan"}, {"Black", "Cyan", "Spot"}, false},
      {{"Cyan", "Black"}, {"Black", "Cyan"}, {"Black", "Cyan"}, true},
      // A loose match sorts after every exact one.
      {{"cyan", "Black", "Magenta"},
       {"Cyan", "Magenta", "Black"},
       {"Magenta", "Black", "cyan"},
       true},
      {{"A", "B"}, {}, {"A", "B"}, false},
  };
  for (const Row& row : rows) {
    std::vector<QorFileInfoSeparation> separations;
    for (const auto& name : row.separations) separations.push_back(Separation(name));
    std::vector<Uni16String> names;
    for (const auto& name : row.names) names.push_back(U(name));
    EXPECT_EQ(QorFileInfo::SortSeparationsUsingReference(separations, names), row.all);
    EXPECT_EQ(Names(separations), row.expected);
  }

  QorFileInfo info;
  for (const char* name : {"Cyan", "Spot", "Black"}) info.AddSeparation(Separation(name));
  // Set beforehand so that the check below proves that the member function clears the flag: an
  // order taken from reference names does not count as sorted.
  info.SetSeparationsSorted(true);
  info.SortSeparationsUsingReference(std::vector<Uni16String>{U("Black"), U("Cyan")});
  EXPECT_FALSE(info.AreSeparationsSorted());
  EXPECT_EQ(Names(info.GetSeparations()), (std::vector<std::string>{"Black", "Cyan", "Spot"}));
}

// Applying an order replaces the file list and every page list with the given sequence. A list
// that already has a matching separation keeps its own entry at that position, a missing one is
// filled in from the reference, and an entry the reference does not name is dropped.
TEST(FileInfoSeparations, SetSeparationOrderRebuildsFileAndPageLists) {
  QorFileInfo info;
  info.SetPageCount(2);
  QorFileInfoSeparation cyan = Separation("Cyan", true);
  cyan.mCyan = 100;
  info.AddSeparation(cyan);
  info.AddSeparation(Separation("Dropped"));
  // Only page 1 gets Cyan. Page 0 stays empty, so the two pages show the difference between
  // keeping an entry and filling it in.
  info.GetPageInfo(1).AddSeparation(cyan);

  info.SetSeparationOrder({Separation("Yellow"), Separation("CYAN")});
  EXPECT_TRUE(info.IsSeparationOrderApplied());
  EXPECT_EQ(Names(info.GetSeparations()), (std::vector<std::string>{"Yellow", "Cyan"}));
  EXPECT_EQ(info.GetSeparations()[1].mCyan, 100);  // the listed separation, not the reference
  // Page 0 had no entry of its own, so it takes the reference spelling CYAN, while page 1 keeps
  // Cyan.
  EXPECT_EQ(Names(info.GetPageInfo(0).GetSeparations()),
            (std::vector<std::string>{"Yellow", "CYAN"}));
  EXPECT_EQ(Names(info.GetPageInfo(1).GetSeparations()),
            (std::vector<std::string>{"Yellow", "Cyan"}));
  // The reported order uses the spelling of the rebuilt file list, Cyan, and not the CYAN that was
  // passed in.
  EXPECT_EQ(info.GetSeparationOrder(), (std::vector<Uni16String>{U("Yellow"), U("Cyan")}));

  // An empty order is applied as well and does not mean leave as is: it empties the file list and
  // all page lists, and afterwards no order is reported.
  info.SetSeparationOrder({});
  EXPECT_TRUE(info.GetSeparations().empty());
  EXPECT_TRUE(info.GetPageInfo(0).GetSeparations().empty());
  EXPECT_TRUE(info.GetPageInfo(1).GetSeparations().empty());
  EXPECT_FALSE(info.HasSeparationOrder());
}

TEST(FileInfoSeparations, ComparisonsAndProcessInks) {
  QorFileInfoSeparation a = Separation("Cyan", true);
  QorFileInfoSeparation b = Separation("Cyan", false);
  b.mAngle = 15;
  b.mName = "other";
  EXPECT_TRUE(a == b);  // flags, angle and narrow name do not count
  b.mBlue = 1;
  EXPECT_FALSE(a == b);
  // Equality compares names exactly, while DoSeparationNamesMatch below ignores case, outer spaces
  // and the length of inner runs of spaces. Code that looks up a separation by name must choose
  // between the two on purpose.
  EXPECT_FALSE(Separation("Cyan") == Separation("cyan"));
  EXPECT_TRUE(
      QorFileInfoSeparation::DoSeparationNamesMatch(U(" PANTONE  185 c"), U("pantone 185 C ")));
  EXPECT_FALSE(
      QorFileInfoSeparation::DoSeparationNamesMatch(U("PANTONE 185 C"), U("PANTONE 186 C")));

  struct Ink {
    uint8_t c, m, y, k;
    bool cmyk;
  };
  // An ink counts as a process ink when exactly one of the four values is 100 and the others are
  // 0. Two full values, all zeros, or 50 magenta beside 100 black do not qualify.
  for (const Ink& ink :
       {Ink{0, 100, 0, 0, true}, Ink{100, 100, 0, 0, false}, Ink{0, 0, 0, 0, false},
        Ink{0, 0, 0, 100, true}, Ink{0, 50, 0, 100, false}}) {
    QorFileInfoSeparation separation;
    separation.mCyan = ink.c;
    separation.mMagenta = ink.m;
    separation.mYellow = ink.y;
    separation.mBlack = ink.k;
    EXPECT_EQ(separation.IsCMYK(), ink.cmyk)
        << int(ink.c) << " " << int(ink.m) << " " << int(ink.y) << " " << int(ink.k);
  }

  QorImage::SeparationData data;
  data.name = U("Alpha");
  data.transparency = 1;
  data.red = 1, data.green = 2, data.blue = 3, data.cyan = 4, data.magenta = 5, data.yellow = 6,
  data.black = 7;
  // A separation built from image data is marked real, so by the replacement rule it can take the
  // place of a plain entry of the same name. The second value has no source in the image data and
  // stays at -1.
  const QorFileInfoSeparation fromImage(data);
  EXPECT_TRUE(fromImage.mTransparency && fromImage.mRealSeparation);
  EXPECT_EQ(fromImage.mRed + fromImage.mGreen + fromImage.mBlue, 6);
  EXPECT_EQ(fromImage.mBlack, 7);
  EXPECT_EQ(fromImage.mSecondValue, -1.0);
}

// Separation names match as the general text comparison with case, end
// spaces and inner runs of spaces ignored says, also for names partly outside
// ASCII (whose folding and white space the ASCII shortcut leaves to it).
TEST(FileInfoSeparations, NameMatchingAgreesWithTheTextComparison) {
  using namespace std::string_view_literals;
  // The literals carry their length, so the names with an embedded null character keep the part
  // behind it. The name with \x1C is written as two literals because the a of "an" would otherwise
  // be read as another hexadecimal digit.
  const std::u16string_view names[] = {
      u""sv,
      u" "sv,
      u"Cyan"sv,
      u"cyan"sv,
      u"CYAN "sv,
      u"  Cyan"sv,
      u"Cy an"sv,
      u"Cy  an"sv,
      u"Cy\tan"sv,
      u"Cyan\r\n"sv,
      u"Cyana"sv,
      u"Cya"sv,
      u"Cy\x1C"
      u"an"sv,
      u"K"sv,
      u"\u212A"sv,
      u"k "sv,
      u"Stra\u00DFe"sv,
      u"STRASSE"sv,
      u"Cy\u00A0an"sv,
      u"Cy\u2003an"sv,
      u"\u00E9cru"sv,
      u"\u00C9CRU"sv,
      u"Cyan\0X"sv,
      u"Cyan\0Y"sv,
      u"Cy an\u0085"sv,
  };
  constexpr int kOptions =
      QorSys::kCompareIgnoreCase | QorSys::kCompareTrimSpace | QorSys::kCompareCollapseSpace;
  // Every name meets every other in both orders, and itself, so an answer that depends on the
  // order of the arguments would show up too.
  for (const auto first : names) {
    for (const auto second : names) {
      const QorSys::Uni16String a(first.data(), first.size());
      const QorSys::Uni16String b(second.data(), second.size());
      // The general comparison returns 0 for equal texts, which makes it the reference for the yes
      // or no answer of the name match.
      const bool expected = QorSys::Uni16CharCompareWithOptions(a, b, kOptions) == 0;
      EXPECT_EQ(QorFileInfoSeparation::DoSeparationNamesMatch(a, b), expected)
          << QorSys::Uni16ToUTF8String(a) << " | " << QorSys::Uni16ToUTF8String(b);
    }
  }
  // A few of those, as the general comparison answers them.
  EXPECT_TRUE(QorFileInfoSeparation::DoSeparationNamesMatch(U("\u212A"), U(" k")));
  // A no-break space matches an ordinary space, whereas the control character \x1C in the next
  // check does not. These fixed answers would catch a change that altered both comparisons in the
  // same way.
  EXPECT_TRUE(QorFileInfoSeparation::DoSeparationNamesMatch(U("Cy\u00A0an"), U("CY AN")));
  EXPECT_FALSE(QorFileInfoSeparation::DoSeparationNamesMatch(U("Cy\x1C"
                                                               "an"),
                                                             U("Cy an")));
}

// The separation count is kept apart from the lists. A count set to 4 survives the clearing of the
// file and page lists; once it is set to 0 and a separation is added, it reads 1.
TEST(FileInfoSeparations, ClearSeparationsEmptiesEveryListButKeepsTheCount) {
  QorFileInfo info;
  info.SetPageCount(1);
  info.AddSeparation(Separation("Cyan"));
  info.GetPageInfo(0).AddSeparation(Separation("Cyan"));
  info.SetSeparationCount(4);
  info.ClearSeparations();
  EXPECT_TRUE(info.GetSeparations().empty());
  EXPECT_TRUE(info.GetPageInfo(0).GetSeparations().empty());
  EXPECT_EQ(info.GetSeparationCount(), 4u);
  info.SetSeparationCount(0);
  info.AddSeparation(Separation("Black"));
  EXPECT_EQ(info.GetSeparationCount(), 1u);
}

// ---- Sizes and resolutions --------------------------------------------------------

TEST(FileInfoSizes, ConversionsBetweenUnits) {
  // Setting the sizes does not make them available. Until the sizes type is announced, GetSizes
  // returns false and writes 0 to both outputs, which the starting values of -1 make visible.
  QorFileInfo info;
  info.SetSizes(600.0f, 300.0f, kFileSizePixels);
  float width = -1.0f;
  float height = -1.0f;
  EXPECT_FALSE(info.GetSizes(width, height, kFileSizeInches));  // sizes not available
  EXPECT_EQ(width, 0.0f);
  EXPECT_EQ(height, 0.0f);

  info.SetInfoTypesAvailable(QorFileInfo::kInfoSizes);
  ASSERT_TRUE(info.GetSizes(width, height, kFileSizeInches));
  // No resolution has been set, so 72 applies: 600 / 72 is 8.3333 inches and 300 / 72 is 4.1667.
  EXPECT_NEAR(width, 8.3333f, 1e-3);
  EXPECT_NEAR(height, 4.1667f, 1e-3);
  ASSERT_TRUE(info.GetSizes(width, height, kFileSizePixels));
  EXPECT_EQ(width, 600.0f);
  EXPECT_EQ(height, 300.0f);

  info.SetResolutions(0, 0);  // 0 counts as 72
  ASSERT_TRUE(info.GetSizes(width, height, kFileSizeMillimeters));
  // 600 pixels at 72 per inch are 8.3333 inches, and times 25.4 that gives 211.667 millimeters.
  EXPECT_NEAR(width, 211.667f, 1e-2);
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
  EXPECT_TRUE(info.GetResolutions(horizontal, vertical));
  EXPECT_EQ(horizontal, 72u);
  EXPECT_EQ(vertical, 72u);

  info.SetResolutions(300, 150);
  // One inch by two inches. With 300 pixels per inch across and 150 down, both sides come to 300
  // pixels, which holds only if each side uses its own resolution.
  info.SetSizes(25.4f, 50.8f, kFileSizeMillimeters);
  ASSERT_TRUE(info.GetSizes(width, height, kFileSizePixels));
  EXPECT_NEAR(width, 300.0f, 1e-3);
  EXPECT_NEAR(height, 300.0f, 1e-3);

  // An unknown unit in the request fails and resets the outputs, so the 300 from the previous call
  // does not remain. An unknown unit in SetSizes shows up only later, when the sizes are read.
  EXPECT_FALSE(info.GetSizes(width, height, static_cast<QorFileSizeUnits>(9)));
  EXPECT_EQ(width, 0.0f);
  info.SetSizes(1.0f, 1.0f, static_cast<QorFileSizeUnits>(7));
  EXPECT_FALSE(info.GetSizes(width, height, kFileSizeInches));

  QorFilePageInfo page;
  page.GetSizes(width, height, kFileSizeInches);  // no availability test on a page
  EXPECT_EQ(width, 0.0f);
  page.GetResolutions(horizontal, vertical);
  EXPECT_EQ(horizontal, 72u);
}

// The resolutions as the system layer's values: pixels per inch, each 72
// when it is 0, agreeing with the sizes converted through them.
TEST(FileInfoSizes, ResolutionsInPixelsPerInch) {
  struct Case {
    uint32_t horizontal, vertical;
    double wantHorizontal, wantVertical;
  };
  // The mixed rows show that 72 replaces a 0 for each direction on its own: 0 and 2400 give 72 and
  // 2400.
  const Case cases[] = {{0, 0, 72, 72}, {300, 150, 300, 150}, {0, 2400, 72, 2400}, {1, 0, 1, 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horizontal << " x " << c.vertical);
    QorFileInfo info;
    info.SetResolutions(c.horizontal, c.vertical);
    Metric horizontal;
    Metric vertical;
    EXPECT_TRUE(info.GetResolutions(horizontal, vertical));
    EXPECT_TRUE(horizontal.Is(Metric::GetPixelsPerInchUnit()));
    EXPECT_TRUE(vertical.Is(Metric::GetPixelsPerInchUnit()));
    EXPECT_EQ(horizontal.GetValue(), c.wantHorizontal);
    EXPECT_EQ(vertical.GetValue(), c.wantVertical);

    // The resolutions above were read without this; only GetSizes depends on the announced type.
    info.SetInfoTypesAvailable(QorFileInfo::kInfoSizes);
    info.SetSizes(720.0f, 360.0f, kFileSizePixels);
    float width = 0.0f;
    float height = 0.0f;
    ASSERT_TRUE(info.GetSizes(width, height, kFileSizeMillimeters));
    // For 300 by 150 this gives 720 / 300 * 25.4 = 60.96 millimeters, and for a horizontal 0 it
    // gives 720 / 72 * 25.4 = 254.
    EXPECT_NEAR(width, 720.0 / c.wantHorizontal * 25.4, 1e-3);
    EXPECT_NEAR(height, 360.0 / c.wantVertical * 25.4, 1e-3);
  }
}

TEST(FileInfoRecords, InfoTypesOnlyGrow) {
  QorFileInfo info;
  info.SetInfoTypesAvailable(QorFileInfo::kInfoFonts);
  info.SetInfoTypesAvailable(QorFileInfo::kInfoSizes);
  // The second call adds its type to the first instead of replacing it, so the mask holds both.
  EXPECT_EQ(info.GetAvailableInfoTypes(), 0xCu);
  // Asking for several types at once succeeds if at least one is available: fonts are, XMP is not.
  // To require all of them, a caller has to ask for each separately.
  EXPECT_TRUE(info.IsInfoTypeAvailable(QorFileInfo::kInfoFonts | QorFileInfo::kInfoXMP));
  EXPECT_FALSE(info.IsInfoTypeAvailable(QorFileInfo::kInfoXMP));
}

// ---- Pages ------------------------------------------------------------------------

TEST(FileInfoPages, PageAccessIsCheckedForReadingAndWriting) {
  QorFileInfo info;
  info.SetPageCount(2);
  EXPECT_EQ(info.GetPageCount(), 2u);
  QorFilePageInfo page;
  page.AddFont(QorFileInfoFont(U("Courier")));
  info.SetPageInfo(1, page);
  EXPECT_EQ(info.GetPageInfo(1).GetFonts().size(), 1u);
  // Written out instead of using EXPECT_THROW because the message text is checked as well.
  try {
    info.GetPageInfo(2);
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  // An index beyond the pages is refused as for reading, and changes nothing.
  EXPECT_THROW(info.SetPageInfo(2, page), std::out_of_range);
  // The largest 32-bit index: adding 1 to it in 32 bits wraps to 0, so a bounds check or resize
  // based on index + 1 would go wrong here.
  EXPECT_THROW(info.SetPageInfo(0xFFFFFFFFu, page), std::out_of_range);
  EXPECT_EQ(info.GetPageCount(), 2u);
  const QorFileInfo& constInfo = info;
  EXPECT_THROW(constInfo.GetPageInfo(5), std::out_of_range);
  // Lowering the count drops the pages behind it, so index 1, valid until now, is refused.
  info.SetPageCount(1);
  EXPECT_THROW(info.GetPageInfo(1), std::out_of_range);
}

// The helpers feed the file record and one page together, and each record then applies its own
// duplicate rule. A page that does not exist is neither created nor reported as an error.
TEST(FileInfoPages, AddForPageAddsToTheFileAndToAnExistingPage) {
  QorFileInfo info;
  info.SetPageCount(1);
  FileInfoPages::AddForPage(info, 0, QorFileInfoFont(U("Courier")));
  FileInfoPages::AddForPage(info, 3, QorFileInfoFont(U("Symbol")));  // no page 3: file only
  FileInfoPages::AddForPage(info, 0, QorFileInfoBox(QorFileInfoBox::kTrimBox, 1.0f, 2.0f));
  FileInfoPages::AddForPage(info, 0, QorFileInfoBox(QorFileInfoBox::kTrimBox, 3.0f, 4.0f));
  EXPECT_EQ(info.GetFonts().size(), 2u);
  EXPECT_EQ(info.GetPageInfo(0).GetFonts().size(), 1u);
  EXPECT_EQ(info.GetBoxes().size(), 2u);
  ASSERT_EQ(info.GetPageInfo(0).GetBoxes().size(), 1u);
  // The page refused the second trim box, so the first one remains. Its width is 2, which shows
  // that the last constructor argument is the width.
  EXPECT_EQ(info.GetPageInfo(0).GetBox(QorFileInfoBox::kTrimBox)->GetWidth(), 2.0f);
  EXPECT_EQ(info.GetBox(QorFileInfoBox::kArtBox), nullptr);

  // The argument is an index, so index 3 requires four pages. The later call with index 1 must not
  // shrink the record.
  FileInfoPages::EnsurePage(info, 3);
  EXPECT_EQ(info.GetPageCount(), 4u);
  FileInfoPages::EnsurePage(info, 1);
  EXPECT_EQ(info.GetPageCount(), 4u);
  // Besides filling page 2, this puts the separation in the file list, and the other pages stay
  // untouched.
  FileInfoPages::SetSeparationsForPage(info, 2, {Separation("Cyan")});
  EXPECT_EQ(info.GetSeparations().size(), 1u);
  EXPECT_EQ(info.GetPageInfo(2).GetSeparations().size(), 1u);
  EXPECT_TRUE(info.GetPageInfo(1).GetSeparations().empty());
}

// ---- Ownership of previews ----------------------------------------------------------

class CountedImage : public QorImage {
 public:
  explicit CountedImage(int* deleted) : mDeleted(deleted) {}
  // Counts through a pointer to a variable of the test, which therefore has to outlive every
  // image. It overrides the destructor of QorImage, so a delete through a base pointer is counted
  // too.
  ~CountedImage() override { ++*mDeleted; }

 private:
  int* mDeleted;
};

// SetPreview takes ownership. Replacing the first image deletes it, which makes the count 1. The
// second image passes to the moved record and is deleted once when the block ends, which makes it
// 2.
TEST(FileInfoPreview, EveryPreviewIsDeletedExactlyOnce) {
  int deleted = 0;
  {
    QorFileInfo info;
    auto* first = new CountedImage(&deleted);
    info.SetPreview(first);
    // Handing back the preview already held keeps it.
    info.SetPreview(first);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(info.GetPreview(), first);
    info.SetPreview(new CountedImage(&deleted));
    EXPECT_EQ(deleted, 1);

    // Neither copy construction nor assignment shares the pointer; if they did, two records would
    // own the same image and both would delete it.
    QorFileInfo copy(info);  // a copy carries no preview
    EXPECT_EQ(copy.GetPreview(), nullptr);
    copy = info;
    EXPECT_EQ(copy.GetPreview(), nullptr);
    QorFileInfo moved(std::move(info));
    EXPECT_NE(moved.GetPreview(), nullptr);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(FileInfoRecords, XmpBlobAndDefaults) {
  QorFileInfo info;
  EXPECT_FALSE(info.HasXMPData());
  info.SetXMPBlob("<x:xmpmeta/>");
  EXPECT_TRUE(info.HasXMPData());
  EXPECT_EQ(info.GetXMPBlob(), "<x:xmpmeta/>");
  info.SetXMPBlob("");
  EXPECT_FALSE(info.HasXMPData());
  info.SetXMPBlob("x");
  // A value is stored first so that the null pointer has something to clear. Null acts like an
  // empty string here: there is no XMP data afterwards.
  info.SetXMPBlob(nullptr);
  EXPECT_FALSE(info.HasXMPData());

  EXPECT_EQ(info.GetPreviewType(), QorPreviewGeneratorBase::kPreviewTypeDefault);
  EXPECT_EQ(info.GetFileFormat(), 0);
  // A new record already carries usable text settings for the station number, so code that reads
  // them need not check whether a file supplied any.
  const auto& text = info.GetStationNumber().GetTextParameters();
  EXPECT_EQ(Utf8(text.GetFont().mName), "Helvetica");
  EXPECT_EQ(text.GetSize(), 12.0);
  EXPECT_EQ(text.GetSpacing(), 100.0);
  EXPECT_EQ(info.GetStationNumber().GetTransformation().mD, 1.0);
  QorFileInfoTrimAndBleed::Region region;
  EXPECT_EQ(region.GetType(), QorFileInfoTrimAndBleed::Region::kTrimmableFlap);
}

}  // namespace
