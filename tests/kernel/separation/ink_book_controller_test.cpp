/*
 * Runs the ink book controller against a handful of small XML books written to a temporary folder,
 * and checks how separations take their book and colours from it. The controller is a single
 * shared instance, so its state outlives a test: the set-up writes the books, initializes the
 * colour system with that folder and only then loads them, and the tear-down undoes this. The
 * tests query books, inks and colours directly, or add separations to the job and look at what the
 * controller made of them. Messages and events are recorded on the side, because several
 * corrections are visible to the user only there.
 */
#include <kernel/separation/ink_book_controller.h>

#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_file_services.h>

#include "tests/kernel/separation/separation_test_util.h"

#include <cmslib/cmslib.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace TivaneLib {
namespace {

// Books of the test root: a PANTONE book, two write-protected ones, a user
// book and a scratch book the list never shows.
constexpr const char* kInkBookTestBooks[][2] = {
    {"coated.xml", R"(<inkbook name="pms1000c" pantone="1" protected="1" title="94a8951b-6d7d-46e1-ac5a-5b7d008fe12c">
  <ink name="185" ps="PANTONE 185 C" L="48.2" a="73.1" b="41.3" page="0" column="2" row="1"/>
  <ink name="Lab C" ps="PANTONE Lab C" L="50" a="5" b="10"/>
</inkbook>)"},
    {"classic.xml", R"(<inkbook name="ClassicColors" protected="1"><ink name="Red" L="50" a="70" b="50"/></inkbook>)"},
    {"process.xml", R"(<inkbook name="process" protected="1">
  <ink name="cyan"/><ink name="magenta"/><ink name="yellow"/><ink name="black"/></inkbook>)"},
    {"user.xml", R"(<inkbook name="mybook" title="My book">
  <ink name="Red" L="50" a="70" b="50" page="0" column="0" row="0"/>
  <ink name="Grey" L="50" a="0" b="0" opacity="0.5" page="0" column="0" row="1"/>
  <ink name="Glass" L="90" a="0" b="0" opacity="0.02" page="0" column="0" row="2"/>
</inkbook>)"},
    {"scratch.xml", R"(<inkbook name="_tmp_scratch"><ink name="Tmp"/></inkbook>)"},
};

// Keeps the event codes in the order of their arrival. Set-up already produces events, so a test
// clears the list just before the step it wants to observe.
class InkBookEventLog : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    codes.push_back(code);
  }
  std::vector<uint32_t> codes;
};

// Gives every test a fresh folder, a loaded controller and empty messages. The order in the set-up
// matters: the files must exist before InitializeCMS gets the folder, and loading comes after
// that.
class InkBookControllerTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    // The process number keeps test programs running at the same time out of each other's folders.
    mRoot = std::filesystem::temp_directory_path() /
            ("ink_book_controller_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mRoot / "books");
    for (const auto& [file, text] : kInkBookTestBooks) {
      std::ofstream(mRoot / "books" / file, std::ios::binary) << text;
    }
    // The CMYK profile is Ghostscript's default one under another file name. It has to be
    // installed at this path, as copy_file throws otherwise; overwriting allows for a folder left
    // by an earlier run.
    std::filesystem::copy_file("/usr/share/color/icc/ghostscript/default_cmyk.icc",
                               mRoot / "ISOcoated_v2_eci.icc",
                               std::filesystem::copy_options::overwrite_existing);
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    Controller().AddReceiver(&mInkEvents);
    ASSERT_EQ(Controller().InitializeCMS(mRoot.string()), kTCMSNoError);
    Controller().ToggleInkBooksLoaded(true);
    // Whatever was reported while loading is dropped, so that tests can compare the complete list
    // of messages with the ones they expect.
    mMessages.Clear();
  }
  void TearDown() override {
    // Unloading and finalizing come first, while the receiver and the sink still exist. Both are
    // members of the fixture and must be detached before it goes away.
    Controller().ToggleInkBooksLoaded(false);
    Controller().FinalizeCMS();
    Controller().RemoveReceiver(&mInkEvents);
    QorGen::SetMessageSink(mPreviousSink);
    std::filesystem::remove_all(mRoot);
    SeparationTest::JobFixture::TearDown();
  }
  static YelkInkBookController& Controller() { return YelkInkBookController::Instance(); }
  // The raw texts (keys) of the messages shown.
  std::vector<std::string> MessageKeys() const {
    std::vector<std::string> keys;
    for (const QorGen::MessageRecord& record : mMessages.Records()) {
      // The raw text still has its placeholders, such as __SEPARATIONNAME__, so the comparison
      // does not depend on the names filled in.
      keys.push_back(QorSys::Uni16ToUTF8String(record.rawText));
    }
    return keys;
  }

  std::filesystem::path mRoot;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
  InkBookEventLog mInkEvents;
};

// The list has three groups, each closed by an empty string: PANTONE books, other protected books
// and user books. Numbers count from 1 and include the separators, so 2 is the first separator and
// 6 is "mybook". With seven entries, 0 and 8 lie outside and give "none".
TEST_F(InkBookControllerTest, BookListInGroupsAndPreferredBookByNumber) {
  EXPECT_EQ(Controller().GetCompleteInkBookList(),
            (std::vector<std::string>{"pms1000c", "", "ClassicColors", "process", "", "mybook", ""}));
  EXPECT_EQ(Controller().SetCurrentPreferredInkBook(0UL), "none");
  EXPECT_EQ(Controller().SetCurrentPreferredInkBook(2UL), "");  // a group separator
  EXPECT_EQ(Controller().SetCurrentPreferredInkBook(8UL), "none");
  EXPECT_EQ(Controller().SetCurrentPreferredInkBook(6UL), "mybook");
  EXPECT_EQ(Controller().GetPreferredInkBook(), "mybook");
  // PANTONE and write-protected books are never offered as preferred.
  for (const char* book : {"pms1000c", "ClassicColors", "designer", "none"}) {
    // The preferred book is still "mybook" when the loop starts, so the first round also shows
    // that a refused book clears the choice and does not leave the former one standing.
    Controller().SetCurrentPreferredInkBook(std::string(book));
    EXPECT_EQ(Controller().GetPreferredInkBook(), "") << book;
  }
  // The identifier of a book title is shown by its name; "none" is unregistered.
  EXPECT_EQ(QorSys::Uni16ToUTF8String(Controller().GetGUIInkBookName("pms1000c")),
            "PANTONE+ Solid Coated-336");
  EXPECT_EQ(Controller().GetGUIInkBookName("none"), Controller().GetUnregisteredInkBookName());
  // No book of this name is in the test folder, so the type does not depend on the book being
  // loaded.
  EXPECT_EQ(Controller().GetInkTypeForInkBook("pms1000u"), "pantone");
  EXPECT_EQ(Controller().GetInkTypeForInkBook("mybook"), "designer");
}

// Books of every type are listed: a LIVE PANTONE book among the PANTONE
// books, user books (type 1) among the user's, and a separation's list
// names each book that holds its ink.
TEST_F(InkBookControllerTest, LiveAndUserBooksAreListedWithTheOthers) {
  std::ofstream(mRoot / "books" / "live.xml", std::ios::binary)
      << R"(<inkbook name="livec" pantone="1" protected="1" type="2">
  <ink name="185" ps="PANTONE 185 C" L="48" a="73" b="41"/></inkbook>)";
  std::ofstream(mRoot / "books" / "own.xml", std::ios::binary)
      << R"(<inkbook name="Own inks" type="1"><ink name="Leaf" L="60" a="-40" b="40"/>
  <ink name="185" ps="PANTONE 185 C" L="48" a="73" b="41"/></inkbook>)";
  // The two files were written after the books had been loaded; clearing the cache makes the
  // controller read the folder again.
  Controller().ClearCache();
  EXPECT_EQ(Controller().GetCompleteInkBookList(),
            (std::vector<std::string>{"livec", "pms1000c", "", "ClassicColors", "process", "",
                                      "mybook", "Own inks", ""}));
  EXPECT_TRUE(Controller().IsPantoneLIVEInkBook("livec"));
  const std::vector<std::string>* inks = Controller().GetInkNameList("Own inks");
  ASSERT_NE(inks, nullptr);
  EXPECT_EQ(*inks, (std::vector<std::string>{"Leaf", "185"}));

  const int spot = TivaneLib::AddSeparation(mJob, "PANTONE 185 C", 45.0F, 0, 100, 100, 0);
  ASSERT_GE(spot, 0);
  // The list is kept per slot. The update searches the books for the separation's name and fills
  // the list which the next call reads.
  Controller().UpdateInkBookListForSeparation(mJob, spot, false);
  std::vector<std::string> books;
  ASSERT_TRUE(Controller().GetInkBookListForSeparation(spot, books));
  // Sorting makes the comparison independent of the order in which the books were found. Capitals
  // sort first, hence "Own inks" before "livec".
  std::sort(books.begin(), books.end());
  EXPECT_EQ(books, (std::vector<std::string>{"Own inks", "livec", "pms1000c"}));
}

TEST_F(InkBookControllerTest, LoadingSendsEventsAndAVanishedFolderIsReported) {
  mInkEvents.codes.clear();
  Controller().ToggleInkBooksLoaded(false);
  // Unloading sends exactly these two events, the change of the books before the toggle.
  EXPECT_EQ(mInkEvents.codes, (std::vector<uint32_t>{kInkBooksChanged, kInkBooksLoadToggled}));
  EXPECT_FALSE(Controller().IsActivated());
  // With the books unloaded the lookups fall back to fixed answers: an empty library name, the
  // PostScript name as it was passed in, and one row. Loaded, the first two would give "cyan" and
  // "PANTONE 185 C".
  EXPECT_EQ(Controller().GetQJInkName("CYAN", "process"), "");
  EXPECT_EQ(Controller().GetPSInkName("185", "pms1000c"), "185");
  EXPECT_EQ(Controller().GetInkBookRowCount("pms1000c"), 1);
  Controller().ToggleInkBooksLoaded(true);
  mInkEvents.codes.clear();
  // The folder disappears while the books are loaded. The tear-down copes with that, since
  // remove_all on a missing path simply removes nothing.
  std::filesystem::remove_all(mRoot);
  EXPECT_FALSE(Controller().CMSFolderExist());
  // The flag stays; the folder check only reports.
  EXPECT_TRUE(Controller().IsActivated());
  EXPECT_EQ(mInkEvents.codes, (std::vector<uint32_t>{kInkBooksUnloaded}));
}

TEST_F(InkBookControllerTest, InkNamesTypesAndPositions) {
  // Lookup ignores case and answers in the book's own spelling. A name the book lacks comes back
  // unchanged, as "Nothing" does two lines below.
  EXPECT_EQ(Controller().GetQJInkName("CYAN", "process"), "cyan");
  EXPECT_EQ(Controller().GetQJInkName("PANTONE 185 C", "pms1000c"), "185");
  EXPECT_EQ(Controller().GetQJInkName("Nothing", "pms1000c"), "Nothing");
  EXPECT_EQ(Controller().GetPSInkName("185", "pms1000c"), "PANTONE 185 C");
  // Glass has an opacity of 0.02 and counts as transparent, Grey with 0.5 as opaque, so the limit
  // lies somewhere between them. An ink that is not found is treated as transparent.
  EXPECT_EQ(Controller().GetInkType("Glass", "mybook"), YelkInkBookController::kTransparentInk);
  EXPECT_EQ(Controller().GetInkType("Grey", "mybook"), YelkInkBookController::kOpaqueInk);
  EXPECT_EQ(Controller().GetInkType("Nothing", "mybook"), YelkInkBookController::kTransparentInk);
  // A negative column gives no ink, while page 0, column 0, row 1 is the place of Grey.
  EXPECT_EQ(Controller().GetInkAtPosition("mybook", 0, -1, 0), nullptr);
  EXPECT_NE(Controller().GetInkAtPosition("mybook", 0, 0, 1), nullptr);
  int page = 5, column = 5, row = 5;
  EXPECT_FALSE(Controller().GetPositionForLiteralInk("mybook", "Nothing", page, column, row));
  // A failed search overwrites the three outputs: the 5s are gone, and -3 is the sum of -1 for
  // each.
  EXPECT_EQ(page + column + row, -3);
  // The start index is both input and output. The search begins at ink 1, Grey, and writes back 2,
  // the index of Glass.
  int start = 1;
  EXPECT_TRUE(Controller().GetPositionForInk("mybook", QorSys::UTF8ToUni16String("glass"), page,
                                             column, row, &start));
  EXPECT_EQ(start, 2);
  EXPECT_EQ(row, 2);
  const std::vector<std::string>* names = Controller().GetInkNameList("mybook");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{"Red", "Grey", "Glass"}));
  EXPECT_EQ(Controller().GetInkNameList("unknown"), nullptr);
  EXPECT_EQ(Controller().FindInkBookForSeparation("PANTONE 185 C"), "pms1000c");
  EXPECT_EQ(Controller().FindInkBookForSeparation("Unknown ink"), "none");
  // Slots run from 0 to 63, so 64 is no separation at all and gives an empty string, in contrast
  // to "none" for an ink that no book holds.
  EXPECT_EQ(Controller().FindInkBookForSeparation(64), "");
}

TEST_F(InkBookControllerTest, ColourChecksLetTheBookWin) {
  uint8_t r = 0, g = 0, b = 0;
  ASSERT_TRUE(Controller().GetRGB("Red", "mybook", r, g, b));
  // The inks of the process book carry no Lab values in the file, so there is nothing to derive an
  // RGB colour from.
  EXPECT_FALSE(Controller().GetRGB("cyan", "process", r, g, b));
  // Within 1 per channel the values stay; 2 off in one channel replaces all.
  uint8_t near[3] = {static_cast<uint8_t>(r - 1), static_cast<uint8_t>(g + 1), b};
  EXPECT_TRUE(Controller().ValidateRGB("Red", "mybook", &near[0], &near[1], &near[2]));
  EXPECT_EQ(near[0], r - 1);
  // The red channel must be at least 2 here, as a smaller value would wrap around in a byte.
  uint8_t off[3] = {static_cast<uint8_t>(r - 2), g, b};
  EXPECT_FALSE(Controller().ValidateRGB("Red", "mybook", &off[0], &off[1], &off[2]));
  EXPECT_EQ(off[0], r);
  // One message for two checks: the first call stayed within the tolerance and reported nothing.
  EXPECT_EQ(MessageKeys(), (std::vector<std::string>{"YELK INK BOOK RGB VALUES MISMATCH"}));
  mMessages.Clear();
  // Lab: 0.005 off stays, 0.05 off is reported, a 0 among the old values is
  // overwritten silently.
  float l = 50.0F, a = 5.0F, bb = 10.005F;
  EXPECT_TRUE(Controller().ValidateLab("PANTONE Lab C", "pms1000c", l, a, bb));
  EXPECT_FLOAT_EQ(bb, 10.005F);
  bb = 10.05F;
  EXPECT_FALSE(Controller().ValidateLab("PANTONE Lab C", "pms1000c", l, a, bb));
  EXPECT_FLOAT_EQ(bb, 10.0F);
  l = 50.0F, a = 0.0F, bb = 40.0F;
  // The stored a of 0 switches off the comparison: b is 30 away from the book's 10, yet the call
  // succeeds and a becomes 5. The message list below therefore still has the single entry from the
  // 10.05 case.
  EXPECT_TRUE(Controller().ValidateLab("PANTONE Lab C", "pms1000c", l, a, bb));
  EXPECT_FLOAT_EQ(a, 5.0F);
  EXPECT_EQ(MessageKeys(), (std::vector<std::string>{"YELK INK BOOK LAB VALUES MISMATCH"}));
  // CMYK: process inks are exact, others come through the CMYK profile.
  uint8_t c = 0, m = 0, y = 0, k = 0;
  ASSERT_TRUE(Controller().GetCMYK("Cyan", "process", c, m, y, k));
  EXPECT_EQ((std::vector<int>{c, m, y, k}), (std::vector<int>{100, 0, 0, 0}));
  ASSERT_TRUE(Controller().GetCMYK("Red", "mybook", c, m, y, k));
  EXPECT_LT(c, 20);
  EXPECT_GT(m, 60);
  // CMYK has no tolerance of 1 as RGB has: a single step in one channel is a mismatch, and the
  // book's value is written back.
  uint8_t m2 = static_cast<uint8_t>(m + 1);
  uint8_t c2 = c, y2 = y, k2 = k;
  EXPECT_FALSE(Controller().ValidateCMYK("Red", "mybook", c2, m2, y2, k2));
  EXPECT_EQ(m2, m);
}

TEST_F(InkBookControllerTest, SeparationListsAndAddedSeparationsTakeTheBook) {
  const int black = Add("BLACK");
  const int cyan = Add("Cyan", 100, 0, 0, 0);
  // Both names are found whatever their case, BLACK as black and Cyan as cyan.
  for (int slot : {black, cyan}) {
    Controller().UpdateInkBookListForSeparation(mJob, slot, false);
    std::vector<std::string> books;
    ASSERT_TRUE(Controller().GetInkBookListForSeparation(slot, books));
    EXPECT_EQ(books, (std::vector<std::string>{"process"}));
  }
  // Added with wrong colours: the book's name and colours win.
  const int spot = Add("PANTONE 185 C", 0, 0, 0, 100);
  ASSERT_GE(spot, 0);
  EXPECT_EQ(sepGetInkBook(mJob, spot), "pms1000c");
  uint8_t r = 0, g = 0, b = 0;
  ASSERT_TRUE(Controller().GetRGB("PANTONE 185 C", "pms1000c", r, g, b));
  uint8_t rgb[3] = {};
  sepgetrgb(mJob, spot, rgb);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{r, g, b}));
  // An unknown ink gets "none".
  const int other = Add("Unknown ink");
  EXPECT_EQ(sepGetInkBook(mJob, other), "none");
  // A stored book that no longer holds the ink gives way, with a report.
  sepSetInkBook(mJob, spot, "mybook");
  mMessages.Clear();
  // Without XMP records only the separation's own stored book counts. "mybook" has no PANTONE 185
  // C, so the other books are searched and pms1000c takes its place.
  Controller().ValidateInkBook(mJob, spot, nullptr);
  EXPECT_EQ(sepGetInkBook(mJob, spot), "pms1000c");
  EXPECT_EQ(MessageKeys(),
            (std::vector<std::string>{"YELK INK BOOK NOT FOUND (__XMPINKBOOK__,__SEPARATIONNAME__)"}));
}

// An XMP ink record with its book and library name.
XMPlInk InkBookTestXmpInk(const std::string& book, const std::string& name) {
  XMPlInk ink;
  ink.inkBook = book;
  ink.inkName = name;
  return ink;
}

TEST_F(InkBookControllerTest, XmpInkRecordsDecideTheBook) {
  const int slot = Add("Red");
  // Red is in ClassicColors as well as in mybook. Resetting the book to "none" makes sure that the
  // records decide, and not the choice made when the separation was added.
  sepSetInkBook(mJob, slot, "none");
  mMessages.Clear();
  // "<unregistered>" and records of another PostScript name are skipped.
  const std::vector<XMPlInk> inks{InkBookTestXmpInk("<unregistered>", "Red"),
                                  InkBookTestXmpInk("mybook", "Grey"),
                                  InkBookTestXmpInk("mybook", "Red")};
  Controller().ValidateInkBook(mJob, slot, &inks);
  EXPECT_EQ(sepGetInkBook(mJob, slot), "mybook");
  EXPECT_TRUE(mMessages.Records().empty());
  // Another book than the separation's is a mismatch.
  const std::vector<XMPlInk> other{InkBookTestXmpInk("ClassicColors", "Red")};
  // The separation now has "mybook" from the step before, so a record naming ClassicColors
  // contradicts it, although that book holds a Red too.
  Controller().ValidateInkBook(mJob, slot, &other);
  EXPECT_EQ(MessageKeys(),
            (std::vector<std::string>{
                "YELK INK BOOK INK BOOK MISMATCH (__INKBOOKNAME__,__INKBOOKNAME2__,__SEPARATIONNAME__)"}));
}

// Re-enters the refresh from the display-colour event it causes.
class InkBookReentry : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    const auto* event = dynamic_cast<const SeparationEventParameter*>(parameter);
    // Other events are ignored, and so is a parameter of another type, for which the cast gives
    // null.
    if (code != kSeparationDisplayColorSet || !event) return;
    Separation separation(event->GetJob(), event->GetSeparationIdentifier());
    // This runs inside the outer refresh, which is still at work when it sends the event. The
    // answer is stored for the test to check afterwards.
    answers.push_back(
        YelkInkBookController::Instance().RefreshSeparationInfoFromColorEngine(separation));
  }
  std::vector<bool> answers;
};

TEST_F(InkBookControllerTest, RefreshFixesColoursAndCannotReenter) {
  const int slot = Add("PANTONE 185 C");
  // A colour the book does not have gives the refresh something to correct, and the correction
  // sends the event.
  SeparationSetDisplayColor(mJob, slot, 1, 2, 3, true);
  InkBookReentry reentry;
  // The receiver is added after the wrong colour was set, so that event is not counted and the one
  // answer comes from the refresh.
  SeparationsController::Instance().AddReceiver(&reentry);
  EXPECT_TRUE(Controller().RefreshSeparationInfoFromColorEngine(mJob));
  SeparationsController::Instance().RemoveReceiver(&reentry);
  EXPECT_EQ(reentry.answers, (std::vector<bool>{false}));
  uint8_t rgb[3] = {};
  sepgetrgb(mJob, slot, rgb);
  EXPECT_NE(rgb[0], 1);
  // The first refresh has put the colours right, so a second one finds nothing to change and says
  // so.
  EXPECT_FALSE(Controller().RefreshSeparationInfoFromColorEngine(mJob));
}

// A table read in place of the job's takes the books of its inks and their
// colours; a merged one takes the books.
TEST_F(InkBookControllerTest, ReadTablesTakeTheBooksColours) {
  const int spot = Add("PANTONE 185 C");
  uint8_t book[3] = {};
  sepgetrgb(mJob, spot, book);
  int c = 0, m = 0, y = 0, k = 0;
  sepcmyk(mJob, spot, c, m, y, k);
  // The records are altered directly, past the controller. The file thus holds wrong values, while
  // the right ones were saved above for the comparison.
  Table().records[spot].r = 1;
  Table().records[spot].c = 3;
  const std::filesystem::path path = mRoot / "table.bin";
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
    // The same 20 goes to the writer here and to the reader below.
    sepwri(mJob, &file, false, 20, false);
    ASSERT_EQ(file.Close(), 0);
  }
  // The reader is told the size of the data, so it is taken only after the file has been closed
  // and everything written.
  const long size = static_cast<long>(std::filesystem::file_size(path));
  for (int mode : {kSeparationReadReplace, kSeparationReadMerge}) {
    SCOPED_TRACE(mode);
    jobstr* read = jobnew(false);
    ASSERT_NE(read, nullptr);
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    // A read error is turned into a test failure here, so that the file is still closed below.
    try {
      seprea(read, &file, mode, 20, -1, -1, size, false, false, false);
    } catch (const QorSys::FileError&) {
      ADD_FAILURE() << "read failed";
    }
    file.Close();
    // The slot is looked up by name, because the table read need not use the numbers of the first
    // job.
    const int slot = TivaneLib::FindSeparation(read, "PANTONE 185 C");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(sepGetInkBook(read, slot), "pms1000c");
    // Merging is checked for the book only; the colours are compared just for the table that
    // replaces the job's own.
    if (mode != kSeparationReadReplace) {
      jobClose(read);
      continue;
    }
    uint8_t rgb[3] = {};
    sepgetrgb(read, slot, rgb);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{book[0], book[1], book[2]}));
    int c2 = 0, m2 = 0, y2 = 0, k2 = 0;
    sepcmyk(read, slot, c2, m2, y2, k2);
    EXPECT_EQ((std::vector<int>{c2, m2, y2, k2}), (std::vector<int>{c, m, y, k}));
    jobClose(read);
  }
}

TEST_F(InkBookControllerTest, BestMatchesNearestFirstWithPositions) {
  int count = 0;
  const char* const* names = Controller().GetDifferenceFunctions(&count);
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(names[2], "dE2000");
  std::vector<YelkInkBookController::InkPosition> positions(1);
  double distances[2] = {};
  // Grey at L 50 is only 2 away from the wanted 52, 0, 0. Glass is 40 lighter and Red strongly
  // coloured, so Grey must come first.
  EXPECT_TRUE(Controller().FindBestMatch("mybook", 52, 0, 0, 2, 2, positions, distances));
  ASSERT_EQ(positions.size(), 3u);  // the caller's entry stays first
  EXPECT_EQ(positions[1].row, 1);   // Grey
  // The distances count from 0 without the caller's entry: distances[0] belongs to positions[1].
  EXPECT_LT(distances[0], distances[1]);
}

}  // namespace
}  // namespace TivaneLib
