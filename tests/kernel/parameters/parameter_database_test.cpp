/*
 * Checks how a text database is read and its records applied to a job's parameters. Each test
 * writes a small file, lets QorLinkResolver parse it or read its names, and then looks at the
 * detected settings, the names, or the parameter values after readValue. The resolver works on the
 * caller's QorLinkParameters: parseDatabase stores what it detects there, and later calls go by
 * it, so parsing comes before readValue. Record numbers start at 0 and do not count the line or
 * column of names.
 */
#include <kernel/parameters/parameter_database.h>

#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <syslib/file_spec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using TestParameters::JobTest;

namespace {

class ParameterDatabaseTest : public JobTest {
 protected:
  void TearDown() override {
    // One test sets this global to 0; it goes back to 1 here even if that test ends early.
    parupdimm = 1;
    JobTest::TearDown();
  }
  QorSys::FileSpec Database(const std::string& text) {
    // Each call writes a file of its own, db0.txt, db1.txt and so on, so files made earlier in a
    // test stay readable. The stream is a temporary, closed at the end of its statement, so the
    // text is on disk before the path is handed out. Binary mode keeps the line breaks as written.
    const auto path = TestParameters::ScratchPath(("db" + std::to_string(mCount++) + ".txt").c_str());
    std::ofstream(path, std::ios::binary) << text;
    return QorSys::FileSpec(path);
  }
  std::string Value(int id) const { return GetParameterStringValue(mJob, id); }

  int mCount = 0;
};

// Records what the resolver reports while applying a record.
class DatabaseTestWatcher : public QorLinkResolver::UpdateParameterInterface {
 public:
  void ParameterSet(jobstr*, int id) override { set.push_back(id); }
  void ValueRead(const std::string& value) override { read.push_back(value); }
  std::vector<int> set;
  std::vector<std::string> read;
};

TEST_F(ParameterDatabaseTest, TheDelimiterIsTakenFromTheFirstLine) {
  struct Case {
    const char* line;
    int delimiter;
  };
  // The separator found most often wins, and a tie goes to the lower number: 0 semicolon, 1 comma,
  // 2 tab, 3 blanks. "a;b,c" has one of each and gives 0, "a;b,c,d" has two commas against one
  // semicolon and gives 1, and "a,b\tc" is a tie between comma and tab and gives 1. A line without
  // a separator gives 0.
  const Case cases[] = {{"a,b\tc\n", 1},     {"a\tb\tc,d\n", 2}, {"a b  c\n", 3},
                        {"abc\n", 0},         {"a;b,c\n", 0},     {"a;b,c,d\n", 1},
                        {"a,b\tc;d;e\n", 0}};
  for (const Case& c : cases) {
    QorLinkParameters settings;
    QorLinkResolver resolver(settings);
    resolver.parseDatabase(nullptr, Database(c.line));
    EXPECT_EQ(settings.delimiter, c.delimiter) << c.line;
  }
  QorLinkParameters settings;
  QorLinkResolver resolver(settings);
  // A run of blanks counts as one delimiter, so the first line has three fields and no empty ones.
  // The empty line and the one with only white space give no row, which leaves "a" and "d".
  resolver.parseDatabase(nullptr, Database("a  b   c\n\n  \t \nd e\n"));
  EXPECT_EQ(resolver.GetColumnNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(resolver.GetRowNames(), (std::vector<std::string>{"a", "d"}));
}

TEST_F(ParameterDatabaseTest, QuotesGroupFieldsAcrossDelimitersAndLines) {
  struct Case {
    const char* text;
    bool strip;
    std::vector<std::string> fields;
  };
  // Quotes and brackets stay part of the field unless quotes are stripped. A line break inside a
  // quoted field comes out as \r, not as \n.
  const Case cases[] = {
      {"a;\"b;c\";d\n", false, {"a", "\"b;c\"", "d"}},
      {"a;\"b;c\";d\n", true, {"a", "b;c", "d"}},
      {"a;\"b\nc\";d\n", false, {"a", "\"b\rc\"", "d"}},
      {"a;(b;c);d\n", false, {"a", "(b;c)", "d"}},
      // An unclosed quote stops at the end of the file.
      {"\xEF\xBB\xBFx;\"open;y\n z", false, {"x", "\"open;y\r z"}},
  };
  for (const Case& c : cases) {
    QorLinkParameters settings;
    settings.quotesGroup = 1;
    settings.bracketsGroup = 1;
    settings.stripQuotes = c.strip ? 1 : 0;
    QorLinkResolver resolver(settings);
    resolver.readNames(Database(c.text));
    EXPECT_EQ(resolver.GetColumnNames(), c.fields) << c.text;
  }
  // Trimmed, and text that is not UTF-8 in a UTF-8 file reads as U+FFFD.
  QorLinkParameters settings;
  settings.trimBlanks = 1;
  QorLinkResolver resolver(settings);
  resolver.readNames(Database("\xEF\xBB\xBF  a\xFF  ;\tb\t\n"));
  EXPECT_EQ(resolver.GetColumnNames(), (std::vector<std::string>{"a\xEF\xBF\xBD", "b"}));
  // The same resolver is used again, so the new names must replace the old ones. This file has no
  // mark and \xE9 is not valid UTF-8 here, so it is read as a Windows-1252 é, which is C3 A9 in
  // UTF-8.
  resolver.readNames(Database("caf\xE9;x\n"));
  EXPECT_EQ(resolver.GetColumnNames()[0], "caf\xC3\xA9") << "platform character set";
}

TEST_F(ParameterDatabaseTest, RecordsFillParametersAlongColumnsOrLines) {
  // The keys match the names in the files below; by them the parser can tell whether the first
  // line or the first column holds names.
  const int name = parkey(mJob, 0, "Name", "", 0);
  const int city = parkey(mJob, 0, "City", "", 0);
  const int zip = parkey(mJob, 0, "Zip", "", 0);
  {
    QorLinkParameters settings;
    QorLinkResolver resolver(settings);
    const auto file = Database("Name;City;Zip\nAnn;Oslo;0150\nBob;Rome;00100\n");
    resolver.parseDatabase(mJob, file);
    EXPECT_EQ(settings.delimiter, 0);
    EXPECT_EQ(settings.parametersInColumns, 1);
    EXPECT_EQ(settings.namesInFirstLine, 1);
    EXPECT_EQ(settings.namesInFirstColumn, 0);
    EXPECT_EQ(resolver.getNumberOfRecords(), 2);
    DatabaseTestWatcher watcher;
    // Record 1 is the second line below the names, hence Bob. Values are copied as text, so the
    // zeros at the start of 00100 remain.
    resolver.readValue(file, 1, mJob, 0, nullptr, &watcher);
    EXPECT_EQ(Value(name) + Value(city) + Value(zip), "BobRome00100");
    EXPECT_EQ(watcher.set, (std::vector<int>{name, city, zip}));
    // Beyond the end: empty values, no "set" reports.
    watcher.set.clear();
    resolver.readValue(file, 5, mJob, 0, nullptr, &watcher);
    EXPECT_EQ(Value(name), "");
    EXPECT_TRUE(watcher.set.empty());
    // Negative numbers apply nothing.
    SetParameterStringValue(mJob, name, "kept");
    resolver.readValue(file, -1, mJob, 0, nullptr, &watcher);
    resolver.readValue(file, 0, mJob, -2, nullptr, &watcher);
    EXPECT_EQ(Value(name), "kept");
  }
  {
    // Transposed: the keys in the first column, record 0 is the second column.
    QorLinkParameters settings;
    QorLinkResolver resolver(settings);
    const auto file = Database("Name,Cy,Dan\nCity,Paris,Lyon\nZip,75001,69001\n");
    resolver.parseDatabase(mJob, file);
    EXPECT_EQ(settings.parametersInColumns, 0);
    EXPECT_EQ(settings.namesInFirstColumn, 1);
    EXPECT_EQ(settings.namesInFirstLine, 0);
    EXPECT_EQ(resolver.getNumberOfRecords(), 2);
    resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
    EXPECT_EQ(Value(name) + Value(city) + Value(zip), "CyParis75001");
  }
  {
    // No names: columns go to the user parameters in creation order,
    // skipping hidden, system, deleted and server parameters.
    const int hidden = parkey(mJob, 0, "Hidden", "", 0);
    parpoi(mJob, hidden)->hidden = 1;
    const int system = parkey(mJob, 0, "System", "", 0);
    parpoi(mJob, system)->system = 1;
    DeleteParameter(mJob, city);
    QorLinkParameters settings;
    QorLinkResolver resolver(settings);
    // None of these fields is the name of a parameter, so the line is itself record 0. Name takes
    // v1; City is deleted, so Zip takes v2; Hidden and System are passed over, and v3 has nowhere
    // to go.
    const auto file = Database("v1;v2;v3\n");
    resolver.parseDatabase(mJob, file);
    EXPECT_EQ(settings.namesInFirstLine, 0);
    resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
    EXPECT_EQ(Value(name) + "|" + Value(zip) + "|" + Value(hidden), "v1|v2|");
  }
}

TEST_F(ParameterDatabaseTest, WithoutImmediateUpdatesOnlyValuesChange) {
  const int name = parkey(mJob, 0, "Name", "", 0);
  const std::string date = Value(0x03000000);
  // A marker in a parameter that the file does not name. With parupdimm at 0 it must survive
  // readValue; with 1 the same call must overwrite it.
  SetParameterStringValue(mJob, 0x03000000, "before");
  parupdimm = 0;
  QorLinkParameters settings;
  QorLinkResolver resolver(settings);
  const auto file = Database("Name\nAnn\n");
  resolver.parseDatabase(mJob, file);
  resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
  EXPECT_EQ(Value(name), "Ann");
  EXPECT_EQ(Value(0x03000000), "before");
  parupdimm = 1;
  resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
  EXPECT_NE(Value(0x03000000), "before");
  static_cast<void>(date);
}

// A physical line keeps at most 99,999 bytes; a longer one is cut there
// (the fields after the cut are not read) and the user is told which line of
// which file. A line at the limit is read whole and nothing is said.
TEST_F(ParameterDatabaseTest, ALineOverTheLimitIsNamedInAMessage) {
  const int customer = parkey(mJob, 0, "Customer", "", 0);
  const int product = parkey(mJob, 0, "Product", "", 0);
  parkey(mJob, 0, "Height", "", 0);
  QorGen::RecordingMessageSink messages;
  QorGen::MessageSink* previous = QorGen::SetMessageSink(&messages);
  struct Case {
    const char* what;
    std::string database;
    const char* customer;  // null: the long field
    const char* product;
    long cutLine;  // 0: no message
  };
  // ";Y;20 mm" has 8 bytes, so 99,991 letters make a line of exactly 99,999 bytes, not counting
  // its line break.
  const std::string atLimit(99999 - std::string(";Y;20 mm").size(), 'a');
  const Case cases[] = {
      {"a first field of 100,050 bytes",
       "Customer;Product;Height\n" + std::string(100050, 'A') + ";Y;20 mm\n", nullptr, "", 2},
      {"a line of 99,999 bytes", "Customer;Product;Height\n" + atLimit + ";Y;20 mm\n",
       atLimit.c_str(), "Y", 0},
      {"a long line after white lines and the record",
       "Customer;Product;Height\n\n  \nC;P;1 mm\n" + std::string(200000, 'z') + "\n", "C", "P", 0},
      {"a long quoted field across a line break",
       "Customer;Product;Height\n\"x\n" + std::string(100000, 'q') + "\";Y;20 mm\n", nullptr, "",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.Clear();
    // With this marker, an empty Product afterwards shows that the record was applied and had no
    // such field, not that it was skipped.
    SetParameterStringValue(mJob, product, "unset");
    QorLinkParameters settings;
    settings.quotesGroup = 1;
    QorLinkResolver resolver(settings);
    const auto file = Database(c.database);
    resolver.parseDatabase(mJob, file);
    resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
    if (c.customer) {
      EXPECT_EQ(Value(customer), c.customer);
    } else {
      EXPECT_LT(Value(customer).size(), 100000u);
    }
    EXPECT_EQ(Value(product), c.product);
    const std::vector<std::string> texts = messages.Texts();
    // The message as expected, or (for none) any message of a long line.
    const std::string expected = c.cutLine
                                     ? "Line " + std::to_string(c.cutLine) + " of " +
                                           file.GetNameAsUtf8() + " is longer than 99999 bytes"
                                     : "is longer than";
    const bool told = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
      return text.find(expected) != std::string::npos;
    });
    EXPECT_EQ(told, c.cutLine != 0);
  }
  // The sink is a local object and must be replaced before it goes out of scope.
  QorGen::SetMessageSink(previous);
}

// A file without a byte-order mark is UTF-8 when all of it is well-formed
// UTF-8, else Windows-1252; the values come out as UTF-8 either way. The
// whole file decides: a byte that is no UTF-8 far below the first line, or
// in a line that is never applied, makes every line Windows-1252, and a
// character cut by the reader's chunks of 64 KiB is still UTF-8.
TEST_F(ParameterDatabaseTest, AFileWithoutAMarkIsUtf8WhenAllOfItIs) {
  const int customer = parkey(mJob, 0, "Customer", "", 0);
  const int city = parkey(mJob, 0, "City", "", 0);
  using Encoding = QorLinkResolver::Encoding;
  const std::string header = "Customer;City\n";
  const std::string muller = "Brasserie M\xC3\xBCller";     // Brasserie Müller in UTF-8
  // The d is written as \x64 because a plain d after \xB3 would be read as one more hex digit of
  // that escape.
  const std::string lodz = "\xC5\x81\xC3\xB3\x64\xC5\xBA";  // Łódź
  struct Case {
    const char* what;
    std::string file;
    Encoding encoding;
    std::string customer;
    std::string city;
  };
  // A file whose `tail` starts at byte 65535, the last of the first chunk.
  const auto acrossChunks = [&header](const std::string& tail) {
    // The header has 14 bytes, so 65,520 letters and a line break fill bytes 0 to 65534. The first
    // byte of the tail is then the last of the 65,536 in the first chunk, and the rest of a longer
    // character lies in the second.
    return header + std::string(65535 - header.size() - 1, 'x') + "\n" + tail;
  };
  // In the row with one bad byte two lines on, the ü of the first record is valid UTF-8, but the
  // later \xFC makes the whole file Windows-1252. Its bytes C3 and BC are then read as two
  // characters and come out as C3 83 C2 BC. A lone C3 at the end of a file likewise becomes C3 83.
  const Case cases[] = {
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + header + muller + ";" + lodz + "\n",
       Encoding::kUtf8WithMark, muller, lodz},
      {"UTF-8 without a mark", header + muller + ";" + lodz + "\n", Encoding::kUtf8, muller, lodz},
      {"ASCII", header + "Ann;Oslo\n", Encoding::kUtf8, "Ann", "Oslo"},
      {"Windows-1252", header + "Brasserie M\xFCller;\x80 \x96 \x9C\n", Encoding::kWindows1252,
       muller, "\xE2\x82\xAC \xE2\x80\x93 \xC5\x93"},
      {"UTF-8 but for one byte two lines on", header + muller + ";Oslo\nx;y\nM\xFCnchen;z\n",
       Encoding::kWindows1252, "Brasserie M\xC3\x83\xC2\xBCller", "Oslo"},
      {"a sequence cut by the end of the file", header + "Ann;Oslo\xC3", Encoding::kWindows1252,
       "Ann", "Oslo\xC3\x83"},
      {"a character across two chunks", acrossChunks("\xC3\xBC;Oslo\n"), Encoding::kUtf8, "", ""},
      {"a four-byte character across two chunks", acrossChunks("\xF0\x9F\x8E\xA8\n"),
       Encoding::kUtf8, "", ""},
      {"a lead byte at a chunk's end without its continuation", acrossChunks("\xC3(;Oslo\n"),
       Encoding::kWindows1252, "", ""},
      {"a byte that is no UTF-8 in the second chunk only", acrossChunks("a;\xFC\n"),
       Encoding::kWindows1252, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorLinkParameters settings;
    QorLinkResolver resolver(settings);
    const auto file = Database(c.file);
    resolver.parseDatabase(mJob, file);
    EXPECT_EQ(resolver.GetEncoding(), c.encoding);
    ASSERT_EQ(settings.parametersInColumns, 1);
    ASSERT_EQ(settings.namesInFirstLine, 1);
    EXPECT_EQ(resolver.GetColumnNames().front(), "Customer");
    // The rows built with acrossChunks have a first record of nothing but x, so only their
    // encoding and names are checked.
    if (c.customer.empty()) continue;
    resolver.readValue(file, 0, mJob, 0, nullptr, nullptr);
    // Applying a record must not change the encoding that parsing settled on.
    EXPECT_EQ(resolver.GetEncoding(), c.encoding);
    EXPECT_EQ(Value(customer), c.customer);
    EXPECT_EQ(Value(city), c.city);
  }
}

TEST_F(ParameterDatabaseTest, CountsNeverGoBelowZero) {
  QorLinkParameters settings;
  settings.namesInFirstLine = 1;
  settings.parametersInColumns = 1;
  QorLinkResolver resolver(settings);
  // The settings are given by hand here, as if names had been found. An empty file has no lines,
  // and taking off the line of names would give -1.
  resolver.readNames(Database(""));
  EXPECT_EQ(resolver.getNumberOfRecords(), 0);
  // The resolver sees this change without being built again. Now the column of names is what is
  // taken off, again from nothing.
  settings.parametersInColumns = 0;
  settings.namesInFirstColumn = 1;
  EXPECT_EQ(resolver.getNumberOfRecords(), 0);
  // A file that cannot be opened leaves no names, just as an empty one does.
  resolver.readNames(QorSys::FileSpec("/no/such/file.txt"));
  EXPECT_EQ(resolver.getColumnNameMax(), 0);
}

}  // namespace
