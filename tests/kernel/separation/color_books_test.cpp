// Colour books and ink tables: the result codes of the readers over tiny
// files, enciphered books through the host's handler, short books, and the
// lookups and colour application built on them.
#include <kernel/separation/color_books.h>

#include <kernel/parameters/parameters.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/separations_controller.h>

#include "tests/kernel/separation/separation_test_util.h"

#include <sysio/fil.h>
#include <syslib/file_support.h>
#include <syslib/text.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using QorSys::UTF8ToUni16String;

// Each ink line holds name, angle, opaque flag and the C, M, Y and K percentages, separated by
// tabs. As there are two inks, a colour line after this block needs two percentages:
// "Blue\t100\t0" reads as 100 of Cyan and 0 of Red Ink, while "Blue\t100" is too short.
const std::string kInks =
    "SEPARATION\tCyan\t15\t0\t100\t0\t0\t0\n"
    "SEPARATION\tRed Ink\t45\t1\t0\t100\t100\t0\n";

// The last "\n" is the blank line that ends the header, so spaces and key must bring their own
// line ends. With empty spaces that blank line stands where a colour space is expected (3007); an
// extra line inside spaces stands where the blank line is expected (3008).
std::string Header(const std::string& magic, const std::string& colours, const std::string& spaces,
                   const std::string& key = "") {
  return magic + "\nNAME\tMy Book\n#COLORS\t" + colours + "\nHEIGHT\t2\n" + spaces + key + "\n";
}

// Records what the handler was asked.
class Handler : public ReadEncryptedColorBookInterface {
 public:
  // Logs the key in mAsked, apart from mCalls, so a test can clear the call log and still see
  // which keys were asked for since the handler was made.
  bool IsKeyAvailable(int32_t key) override {
    mAsked.push_back(key);
    return mAvailable;
  }
  void BeginBook(int32_t key) override { mCalls.push_back("Begin(" + std::to_string(key) + ")"); }
  // Works in place on the zero-terminated line and keeps its length, as one character replaces
  // one: "Bluex40" becomes "Blue\t40", which then splits into a name and a percentage.
  void DecodeLine(char* line) override {
    // The "cipher": every 'x' stands for a tab.
    for (char* p = line; *p; ++p) {
      if (*p == 'x') *p = '\t';
    }
    mCalls.push_back("Decode");
  }
  void EndBook() override { mCalls.push_back("End"); }

  bool mAvailable = true;
  std::vector<int32_t> mAsked;
  std::vector<std::string> mCalls;
};

// Gives each test a job and a temporary folder of its own. Tests write small book files with Write
// and read them either directly with Load, to see the reader's result code, or through the job's
// load functions.
class ColorBooksTest : public SeparationTest::JobFixture {
 protected:
  void SetUp() override {
    SeparationTest::JobFixture::SetUp();
    // mkdtemp replaces the X's in place with the name it made, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/color_books-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    mFolder = pattern;
  }
  void TearDown() override {
    // The registered handler is a local of the test body and is gone by now. Clearing the pointer
    // keeps the next test from calling into it, and the case "enciphered, no handler" relies on
    // none being set.
    SetReadEncryptedColorBookHandler(nullptr);
    std::filesystem::remove_all(mFolder);
    SeparationTest::JobFixture::TearDown();
  }

  QorSys::FileSpec Write(const std::string& text) {
    // The counter gives every call a new file, so a later Write in the same test never overwrites
    // a book written before it.
    const auto path = mFolder / ("book" + std::to_string(mCount++) + ".txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps the line ends and the non-ASCII bytes as
    // given.
    std::ofstream(path, std::ios::binary) << text;
    return QorSys::FileSpec(path);
  }
  // Kind 0 reads a colour book, kind 1 an ink table. A file that does not open gives -1, which no
  // case expects, so a failed set-up cannot pass for a result of LoadBook.
  int Load(tabtyp& book, const std::string& text, int kind) {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, Write(text)) != 0) return -1;
    return book.LoadBook(&file, kind);
  }

  std::filesystem::path mFolder;
  int mCount = 0;
};

TEST_F(ColorBooksTest, ResultCodes) {
  const std::string v10 = "TIVANE COLOR BOOK FILE V1.0";
  struct Case {
    const char* what;
    std::string text;
    int kind;
    int expected;
  };
  // Most cases spoil one place of an otherwise well-formed book, so the code tells which check
  // refused it. In "space for tab" the text "100 0 0 0" counts as one field, hence too few fields.
  // With #COLORS 2 reading ends after A and B, so the malformed line C does no harm. The ink table
  // names two colour spaces, so its lines carry seven values; it also has a blank line between its
  // inks and no line end after the last.
  const std::vector<Case> cases = {
      {"plain with BOM", "\xEF\xBB\xBF" + Header(v10, "1", "CMYK\n") + kInks + "\nBlue\t100\t0\n", 0, 0},
      {"lower-case magic", Header("tivane color book file v1.0", "1", "CMYK\n") + kInks + "\nB\t1\t2\n", 0, 0},
      {"ink table magic for a colour book", Header("TIVANE INK TABLE FILE V1.0", "1", "CMYK\n"), 0, 3002},
      {"name without value", v10 + "\nNAME\t\n#COLORS\t1\nHEIGHT\t2\nCMYK\n\n", 0, 3003},
      {"no #COLORS", v10 + "\nNAME\tX\nCOLORS\t1\n", 0, 3005},
      {"no HEIGHT", v10 + "\nNAME\tX\n#COLORS\t1\nWIDTH\t2\n", 0, 3006},
      {"#COLORS not a number", v10 + "\nNAME\tX\n#COLORS\tmany\n", 0, 3017},
      {"no colour space", Header(v10, "1", ""), 0, 3007},
      {"header not ended", Header(v10, "1", "CMYK\nextra\n"), 0, 3008},
      {"no separation", Header(v10, "1", "CMYK\n") + "\nBlue\t1\n", 0, 3009},
      {"separations not ended by a blank line", Header(v10, "1", "CMYK\n") + kInks + "Blue\t1\t2\n", 0, 3008},
      {"space for tab", Header(v10, "1", "CMYK\n") + "SEPARATION\tCyan\t15\t0\t100 0 0 0\n\n", 0, 3010},
      {"a = 121", Header(v10, "1", "LAB\n") + "SEPARATION\tCyan\t15\t0\t50\t121\t0\n\n", 0, 3011},
      {"text after the last field", Header(v10, "1", "RGB\n") + "SEPARATION\tCyan\t15\t0\t1\t2\t3\tx\n\n", 0, 3012},
      {"angle missing", Header(v10, "1", "CMYK\n") + "SEPARATION\tCyan\tabc\n\n", 0, 3013},
      {"V1.1 CMYK only", Header("TIVANE COLOR BOOK FILE V1.1", "1", "CMYK\n", "EncryptionKey\t0\n"), 0, 3014},
      {"V1.1 key FF FF FF FF", Header("TIVANE COLOR BOOK FILE V1.1", "1", "RGB\n", "EncryptionKey\t\xFF\xFF\xFF\xFF\n"), 0, 3014},
      {"enciphered, no handler", Header("TIVANE COLOR BOOK FILE V1.1", "1", "RGB\n", "EncryptionKey\tAB\n") +
           "SEPARATION\tRed\t45\t1\t255\t0\t0\n\nBx1\n", 0, 3015},
      {"colour line too short", Header(v10, "1", "CMYK\n") + kInks + "\nBlue\t100\n", 0, 3010},
      {"fewer colours than #COLORS", Header(v10, "3", "CMYK\n") + kInks + "\nBlue\t1\t2\n", 0, 3017},
      {"#COLORS 2 of 3 lines", Header(v10, "2", "CMYK\n") + kInks + "\nA\t1\t2\nB\t3\t4\nC\tx\n", 0, 0},
      {"ink table", Header("TIVANE INK TABLE FILE V1.0", "2", "CMYK\nRGB\n") +
           "Cyan\t15\t0\t100\t0\t0\t0\t0\t160\t224\n\nRed\t45\t1\t0\t100\t100\t0\t255\t0\t0", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new book for each case, so nothing read by one case can affect the next.
    tabtyp book;
    EXPECT_EQ(Load(book, c.text, c.kind), c.expected);
  }

  // The first case is loaded again to look at its contents, since the loop compares result codes
  // only.
  tabtyp book;
  ASSERT_EQ(Load(book, cases[0].text, 0), 0);
  EXPECT_EQ(book.GetName(), "My Book");
  ASSERT_EQ(book.GetNumberOfSeparations(), 2U);
  const TivaneLib::InkEntry* red = book.GetInkEntry(1);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(red->name, UTF8ToUni16String("Red Ink"));
  EXPECT_EQ(red->opaque, 1);
  EXPECT_EQ(red->m, 100);
  EXPECT_EQ(red->r, 255) << "RGB from CMYK";
  // There are two inks, so index 2 is the first one past the end and gives null.
  EXPECT_EQ(book.GetInkEntry(2), nullptr);
  ASSERT_EQ(book.GetColourRecords().size(), 1U);
  EXPECT_EQ(book.GetColourRecords()[0].percentages, (std::vector<uint8_t>{100, 0}));
  EXPECT_FALSE(book.GetFilePath().isEmpty());
}

// The handler: a plain V1.1 book is begun with key 0 and ended; an
// enciphered one asks for its key (AB is 0x4142), has its lines deciphered
// and is ended also when it fails; a refused key refuses the book.
TEST_F(ColorBooksTest, EncipheredBooksGoThroughTheHandler) {
  // Registered by address, so it has to outlive the loads below; TearDown unregisters it.
  Handler handler;
  SetReadEncryptedColorBookHandler(&handler);
  const std::string v11 = "TIVANE COLOR BOOK FILE V1.1";
  tabtyp plain;
  EXPECT_EQ(Load(plain, Header(v11, "1", "RGB\n", "EncryptionKey\t0\n") +
                            "SEPARATION\tRed\t45\t1\t255\t0\t0\n\nBlue\t100\n",
                 0),
            0);
  // No "Decode" here: with key 0 the lines are read as they stand, though the handler still
  // brackets the book.
  EXPECT_EQ(handler.mCalls, (std::vector<std::string>{"Begin(0)", "End"}));

  // mAsked is not cleared on purpose: when it later holds just 0x4142, that also shows that the
  // plain book never asked for a key.
  handler.mCalls.clear();
  tabtyp secret;
  EXPECT_EQ(Load(secret, Header(v11, "1", "RGB\n", "EncryptionKey\tAB\n") +
                             "SEPARATION\tRed\t45\t1\t255\t0\t0\n\nBluex40\n",
                 0),
            0);
  // The two key characters are taken as bytes, the first one high: 'A' is 0x41 and 'B' 0x42, so
  // the key is 65 * 256 + 66 = 16706, the number in the "Begin" entry below.
  EXPECT_EQ(secret.GetEncryptionKey(), 0x4142);
  EXPECT_EQ(handler.mAsked, std::vector<int32_t>{0x4142});
  // A single "Decode" for a book with one ink line and one colour line: the ink section is in
  // plain text and only the colour line is deciphered.
  EXPECT_EQ(handler.mCalls, (std::vector<std::string>{"Begin(16706)", "Decode", "End"}));
  EXPECT_EQ(secret.GetColourRecords()[0].percentages, std::vector<uint8_t>{40});

  handler.mCalls.clear();
  tabtyp broken;
  // The line deciphers well, but 400 is out of range for a percentage, so reading fails after the
  // book was begun. That is the path on which "End" could be missed.
  EXPECT_EQ(Load(broken, Header(v11, "1", "RGB\n", "EncryptionKey\tAB\n") +
                             "SEPARATION\tRed\t45\t1\t255\t0\t0\n\nBluex400\n",
                 0),
            3011);
  EXPECT_EQ(handler.mCalls.back(), "End");

  // A handler that refuses the key gives the same code as having no handler at all.
  handler.mAvailable = false;
  tabtyp refused;
  EXPECT_EQ(Load(refused, Header(v11, "1", "RGB\n", "EncryptionKey\tAB\n") +
                              "SEPARATION\tRed\t45\t1\t255\t0\t0\n\nBluex40\n",
                  0),
            3015);
}

// A short book answers #COLORS but finds and applies only what was read; a
// huge #COLORS allocates nothing up front; a cut line still reads.
TEST_F(ColorBooksTest, ShortBooksUseOnlyWhatWasRead) {
  // 4000000000 is above the largest signed 32-bit number (2147483647) but fits an unsigned one, so
  // GetNumberOfEntries must hand it back unchanged while the records show the two colours really
  // read.
  tabtyp book;
  const std::string text = Header("TIVANE COLOR BOOK FILE V1.0", "4000000000", "CMYK\n") + kInks +
                           "\nSky Blue\t100\t0\nRed 2\t0\t60\n" + std::string(1500, 'z');
  EXPECT_EQ(Load(book, text, 0), 3017) << "the cut line has no tab";
  EXPECT_EQ(book.GetNumberOfEntries(), 4000000000U);
  EXPECT_EQ(book.GetColourRecords().size(), 2U);
  uint8_t values[64];
  // guifincol counts colours from 1 and returns 0 for no match, so 2 is the second colour, "Red
  // 2", found by the start of its name.
  EXPECT_EQ(guifincol(mJob, &book, UTF8ToUni16String("Red"), values, false), 2);
  const int red = sepsoruse(mJob, 0, true);
  ASSERT_GE(red, 0);
  // The array is indexed by the job's separation slots, not by the order of inks in the book,
  // which is why the slot is looked up first. 60 is the second percentage of "Red 2", the one for
  // Red Ink.
  EXPECT_EQ(values[red], 60) << "the applied colour adds the book's separation";
  EXPECT_EQ(guifincol(mJob, &book, UTF8ToUni16String("Green"), values, false), 0);
  // Index 5 is far below the #COLORS of 4000000000 but past the two colours read, so the bound has
  // to be the number of records and not the header's count.
  GuideApplyColor(mJob, &book, 5, values, true);
  for (uint8_t v : values) EXPECT_EQ(v, 0) << "an index past the colours read applies nothing";
}

// A book or table cut short after each of its lines goes into the job with
// what was read up to the cut: the colours (and inks) read so far stay usable,
// and a file that cannot be opened leaves the job's book as it was.
TEST_F(ColorBooksTest, LoadFunctionsKeepWhatWasReadBeforeTheCut) {
  // The huge #COLORS makes every version of the file a short one, so each load reports an error
  // however many colour lines it holds.
  const std::string header = Header("TIVANE COLOR BOOK FILE V1.0", "4000000000", "CMYK\n");
  const std::vector<std::string> colours = {"Sky Blue\t100\t0\n", "Red 2\t0\t60\n",
                                            "Navy\t100\t20\n"};
  std::string text = header + kInks + "\n";
  // Runs once more than there are colours: the first pass has a book with inks and no colours, the
  // last one has all three.
  for (size_t read = 0; read <= colours.size(); ++read) {
    SCOPED_TRACE(read);
    ASSERT_NE(LoadColorBook(mJob, Write(text)), 0) << "fewer colours than #COLORS";
    // Fetched again after each load, since loading may put another book in the job. The non-zero
    // result above does not mean that the job's book stayed the same.
    const tabtyp* book = GetColorBook(mJob);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetInkEntries().size(), 2U);
    ASSERT_EQ(book->GetColourRecords().size(), read);
    if (read > 0) {
      uint8_t values[64];
      EXPECT_EQ(guifincol(mJob, GetColorBook(mJob), UTF8ToUni16String("Sky"), values, false), 1);
    }
    // The next line is added only after the checks of this pass; on the last pass there is none
    // left and colours[read] would be past the end.
    if (read < colours.size()) text += colours[read];
  }
  // The ink section cut after its first ink line.
  ASSERT_NE(LoadColorBook(mJob, Write(header + "SEPARATION\tCyan\t15\t0\t100\t0\t0\t0\n")), 0);
  // One ink and no colours, where the load before left two inks and three colours: the shorter
  // book replaced the old one and nothing of the two was mixed.
  EXPECT_EQ(GetColorBook(mJob)->GetInkEntries().size(), 1U);
  EXPECT_TRUE(GetColorBook(mJob)->GetColourRecords().empty());

  // "Bad line" has no tabs and stops the reading at the third of five announced inks, after Gold
  // and Silver.
  const std::string table = "TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t5\nHEIGHT\t1\nCMYK\n\n"
                            "Gold\t45\t1\t0\t20\t80\t10\nSilver\t45\t1\t0\t0\t0\t30\n"
                            "Bad line\n";
  EXPECT_NE(LoadInkBook(mJob, Write(table)), 0);
  ASSERT_NE(GetInkBook(mJob), nullptr);
  EXPECT_EQ(GetInkBook(mJob)->GetInkEntries().size(), 2U);
  const tabtyp* kept = GetInkBook(mJob);
  // 1 stands for a file that did not open, apart from the 3000 codes for a file that opened but
  // did not read well.
  EXPECT_EQ(LoadInkBook(mJob, QorSys::FileSpec(mFolder / "missing.txt")), 1);
  EXPECT_EQ(GetInkBook(mJob), kept) << "a file that does not open changes nothing";
}

// Find-next with word preference, its grid position, and the ink table
// lookups by exact and partial name.
TEST_F(ColorBooksTest, InkTableLookups) {
  // The first entry contains "185" only inside "1185", the other two have it as a word of its own.
  // That makes the word preference visible.
  const std::string table = "TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t3\nHEIGHT\t0\nCMYK\n\n"
                            "PANTONE 1185 C\t0\t0\t0\t50\t100\t0\n"
                            "PANTONE 185 C\t0\t1\t0\t90\t80\t0\n"
                            "185 X\t0\t0\t1\t2\t3\t4\n";
  ASSERT_EQ(LoadInkBook(mJob, Write(table)), 0);
  tabtyp* inks = GetInkBook(mJob);
  ASSERT_NE(inks, nullptr);
  // The third argument is the entry to search on from, -1 to start at the top. Entry 0 comes first
  // in the table but is passed over for entry 1; going on from 1 gives 2, and from 2 the search
  // wraps to 1, again past entry 0.
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String("185"), -1, nullptr), 1);
  EXPECT_EQ(inks->GetCurrentColumn(), 0);
  EXPECT_EQ(inks->GetCurrentRow(), 1) << "HEIGHT 0: row = index";
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String("185"), 1, nullptr), 2);
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String("185"), 2, nullptr), 1) << "wraps";
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String(""), -1, nullptr), -1);

  uint8_t c = 0, m = 0, y = 0, k = 0, r = 0, g = 0, b = 0;
  int opaque = 0;
  float angle = 0;
  // The exact search ignores case but returns the entry's index as the others do. The 90 and the
  // opaque flag checked next come from the second ink line.
  EXPECT_EQ(guideFindExactSeparation(mJob, UTF8ToUni16String("pantone 185 c"), &c, &m, &y, &k, &r,
                                     &g, &b, &opaque, &angle),
            1);
  EXPECT_EQ(m, 90);
  EXPECT_EQ(opaque, 1);
  // Every output pointer may be null when only the index is wanted.
  EXPECT_EQ(guideFindPartialSeparation(mJob, UTF8ToUni16String("185 X"), nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            2);
  // This overload returns a status and not an index: 0 for found, 1 for not found. "PANTONE 18"
  // occurs only in entry 1, yet the result is 0.
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String("PANTONE 18"), &c, &m, &y, &k, &opaque, &angle), 0);
  EXPECT_EQ(guideFindSeparation(mJob, UTF8ToUni16String("Orange"), &c, &m, &y, &k, &opaque, &angle), 1);
  EXPECT_TRUE(IsInkBook(Write(table)));
  EXPECT_FALSE(IsInkBook(Write("TIVANE COLOR BOOK FILE V1.0\n")));
  EXPECT_FALSE(IsInkBook(QorSys::FileSpec(mFolder)));
}

// Ink-table names compare in their plain form: an entry spelt with the
// registered sign is found by either spelling, in the job's ink table as in
// the colour guides (the test below).
TEST_F(ColorBooksTest, TheRegisteredSignOfAnInkNameDoesNotHideIt) {
  // C2 AE is the UTF-8 form of the registered sign, U+00AE.
  const std::string registered = "Hexachrome\xC2\xAE";
  ASSERT_EQ(LoadInkBook(mJob, Write("TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t3\n"
                                    "HEIGHT\t1\nCMYK\n\n"
                                    "PANTONE 185 C\t15\t0\t0\t100\t80\t0\n" +
                                    registered +
                                    " Orange\t15\t1\t0\t60\t100\t0\n"
                                    "Hexachrome Green\t15\t0\t90\t0\t100\t0\n")),
            0);
  struct Case {
    std::string name;
    int found;  // the entry, -1 for none
  };
  // The sign is ignored on both sides, in the entry and in the name asked for. The name must still
  // match as a whole: "Hexachrome" with the sign alone begins two entries and finds neither.
  const Case cases[] = {
      {registered + " Orange", 1},
      {"Hexachrome Orange", 1},
      {"hexachrome orange", 1},    // case is ignored
      {registered + " Green", 2},  // the sign given where the entry has none
      {"Hexachrome\xC2\xAE", -1},
      {"PANTONE 185 C", 0},
      {"", -1},
  };
  const std::vector<TivaneLib::InkEntry>& inks = GetInkBook(mJob)->GetInkEntries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TivaneLib::InkEntry* ink = GuideFindSeparation(mJob, UTF8ToUni16String(c.name), nullptr);
    if (c.found < 0) {
      EXPECT_EQ(ink, nullptr);
    } else {
      // Compares addresses: the result points into the job's own ink table and is not a copy.
      EXPECT_EQ(ink, &inks[static_cast<size_t>(c.found)]);
    }
  }
}

// A separation linked to a parameter takes the ink its value names in the
// job's ink table, unless another separation has that name already.
TEST_F(ColorBooksTest, LinkedSeparationTakesTheInkOfItsParameter) {
  ASSERT_EQ(LoadInkBook(mJob, Write("TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t1\nHEIGHT\t1\n"
                                    "CMYK\n\nPANTONE 185 C\t15\t1\t0\t91\t76\t0\n")),
            0);
  const int id = parkey(mJob, 0, "Ink", "", 0);
  ASSERT_GT(id, 0);
  // Only part of the ink's name; the link below still finds "PANTONE 185 C" and gives the
  // separation the full name.
  parpoi(mJob, id)->SetStringValue("185");
  const int slot = Add("Spot");
  SeparationSetQorLinkParameter(mJob, slot, id);
  EXPECT_EQ(GetSeparationName(mJob, slot), "PANTONE 185 C");
  EXPECT_EQ(Table().records[slot].m, 91);
  EXPECT_EQ(Table().records[slot].opaque, 1);
  EXPECT_EQ(Table().records[slot].parameterId, id);
  // A second link to the same ink would give two separations one name.
  const int other = Add("Other");
  // The name is taken by the first separation, so the link is refused altogether: the old name
  // stays and parameterId remains 0.
  SeparationSetQorLinkParameter(mJob, other, id);
  EXPECT_EQ(GetSeparationName(mJob, other), "Other");
  EXPECT_EQ(Table().records[other].parameterId, 0);
  // A value that names no ink changes nothing.
  parpoi(mJob, id)->SetStringValue("Orange");
  const int third = Add("Third");
  SeparationSetQorLinkParameter(mJob, third, id);
  EXPECT_EQ(GetSeparationName(mJob, third), "Third");
  // Unlike the refused link above, this one is kept although the ink is unknown; only the name
  // stays as it was.
  EXPECT_EQ(Table().records[third].parameterId, id);
}

// A separation parameter paints the job's n-th used separation at 100 %.
TEST_F(ColorBooksTest, SeparationParameterColour) {
  SeparationsController::Instance().AddCMYKSeparations(mJob);
  // Only slot 3 is in use, so it is the first used separation although three slots come before it.
  // This tells counting used separations from counting slots.
  for (int slot = 0; slot < 4; ++slot) mJob->separations->records[slot].usage = slot == 3 ? 1 : 0;
  uint8_t values[64];
  EXPECT_EQ(guicol(mJob, 0x02010100, values, false), 1);
  // 255 marks a separation as unpainted, which differs from painting it with 0.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(values[i], i == 3 ? 100 : 255) << i;
  EXPECT_EQ(guicol(mJob, 12345, values, false), 0) << "no colour book";
  EXPECT_EQ(guicol(nullptr, 0x02010100, values, false), 0);
}

}  // namespace

namespace {

// The count is passed in and not worked out from inks, so a test can announce more inks than can
// be read. Each ink line must bring its own line end.
std::string ColourGuideTable(const std::string& inks, int count) {
  return "TIVANE INK TABLE FILE V1.0\nNAME\tGuide\n#COLORS\t" + std::to_string(count) +
         "\nHEIGHT\t2\nCMYK\n\n" + inks;
}

// Needs no job: the lookup goes through the mapping file and the guides below the application
// folder, which is shared by the whole process and therefore set here and put back at the end.
TEST(ColourGuideLookupTest, GuidesAreAskedInMappingOrder) {
  char pattern[] = "/tmp/colour_guides-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path app = pattern;
  const std::filesystem::path resources = app / "resources";
  std::filesystem::create_directories(resources / "ColorGuides");
  std::filesystem::create_directories(resources / "ColorGuidesPantonePlus");
  const auto write = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  // The first three lines yield no guide: a comment, a line without a tab and a file that does not
  // exist. None of them may stop the lines after it. The "\r\n" line must give the book name
  // without the "\r".
  write(resources / "InkBookMapping",
        "%% file\tbook\n"
        "no tab here\n"
        "missing.txt\tmissing\n"
        "coated.txt\tpms1000c\r\n"
        "plus.txt\tpantoneplus\n"
        "../escape.txt\tescape\n");
  // Both guides list PANTONE 185 C, here opaque and in the second guide not. So the opaque flag as
  // well as the book name shows which of them answered.
  write(resources / "ColorGuides" / "coated.txt",
        ColourGuideTable("PANTONE 185 C\t15\t1\t0\t100\t80\t0\n", 1));
  // A guide whose ink section fails still serves what it read.
  write(resources / "ColorGuidesPantonePlus" / "plus.txt",
        ColourGuideTable("PANTONE 185 C\t15\t0\t0\t100\t80\t0\nPANTONE 7 C\t15\t0\t0\t1\t2\t0\nbad\n",
                         3));
  write(app / "escape.txt", ColourGuideTable("Escaped\t15\t0\t0\t0\t0\t0\n", 1));
  QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec(app));
  std::string book;
  QorSys::Uni16String file;
  bool opaque = false;
  ASSERT_TRUE(lookupInk("PANTONE 185 C", book, &file, &opaque));
  EXPECT_EQ(book, "pms1000c");
  EXPECT_EQ(QorSys::Uni16ToUTF8String(file), "coated.txt");
  EXPECT_TRUE(opaque);
  // Listed only in the second guide, so the search must go on after the first has no match. The
  // file name and opaque outputs can be left out.
  ASSERT_TRUE(lookupInk("PANTONE 7 C", book));
  EXPECT_EQ(book, "pantoneplus");
  EXPECT_FALSE(lookupInk("Escaped", book));
  EXPECT_FALSE(lookupInk("Unknown", book));
  // Put back before the folder is deleted, so that later tests do not look for resources in a
  // folder that is gone.
  QorSys::FileSupport::SetApplicationFolder(QorSys::FileSpec());
  std::filesystem::remove_all(app);
}

// A guide that lists an ink with the registered sign answers for both
// spellings, and for nothing when the name is empty.
TEST(ColourGuideLookupTest, AnInkWithTheRegisteredSignIsFoundByEitherSpelling) {
  char pattern[] = "/tmp/colour_guides-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path resources = pattern;
  std::filesystem::create_directories(resources / "ColorGuides");
  std::ofstream(resources / "InkBookMapping", std::ios::binary) << "hexachrome.txt\thexachrome\n";
  std::ofstream(resources / "ColorGuides" / "hexachrome.txt", std::ios::binary)
      << ColourGuideTable("Hexachrome\xC2\xAE Orange\t15\t1\t0\t60\t100\t0\n", 1);
  // The variable names the resource folder itself, so the mapping file lies directly in the
  // temporary folder, without the "resources" level of the test above.
  setenv("TIVANE_RESOURCES", resources.c_str(), 1);
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {{"Hexachrome\xC2\xAE Orange", true},
                        {"Hexachrome Orange", true},
                        {"Hexachrome\xC2\xAE Green", false},
                        {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A start value that no guide has, so a lookup that finds nothing can be seen to leave the
    // caller's string alone.
    std::string book = "unchanged";
    bool opaque = false;
    EXPECT_EQ(lookupInk(c.name, book, nullptr, &opaque), c.found);
    EXPECT_EQ(book, c.found ? "hexachrome" : "unchanged");
    // Can be compared with found because the one ink in the guide is opaque; with a transparent
    // ink the flag would be false on a match too.
    EXPECT_EQ(opaque, c.found);
  }
  unsetenv("TIVANE_RESOURCES");
  std::filesystem::remove_all(resources);
}

}  // namespace
