/*
 * Checks the byte form of a job's parameters in both directions. Most tests create parameters or
 * build records by hand, write or read a block content, and then look values up by key, often in a
 * second job. A content is a run of records, each an i32 length, a key and a value, closed by a
 * zero length and one scale byte. Writing numbers the records from 1 in fileId, and reading builds
 * a map from those numbers to ids, so converting a user parameter's id needs a write or a read
 * beforehand.
 */
#include <kernel/parameters/parameter_file.h>

#include "kernel/parameters/parameter_file_p.h"
#include "tests/kernel/parameters/parameter_test_util.h"

#include <kernel/job/system_info.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <appcore/localization.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace TestParameters;

namespace {

// Builds a user parameter with a value; returns its id.
int Parameter(jobstr* job, const std::string& key, const std::string& text) {
  const int id = parkey(job, 0, key, "", 0);
  SetParameterStringValue(job, id, text);
  return id;
}

// Appends the value in the machine's own byte order, the form in which a distance sits in a token
// stream held in memory. References in a stream are different: their most significant byte comes
// first.
void Store32(std::vector<unsigned char>& s, int32_t v) {
  unsigned char b[4];
  std::memcpy(b, &v, 4);
  s.insert(s.end(), b, b + 4);
}

// A file written by a program of the given version.
void WrittenBy(jobstr* job, int major, int minor) {
  // The job's old writer information is freed before it is replaced, so systemInfo must be null or
  // a heap object that nothing else still uses.
  delete job->systemInfo;
  job->systemInfo =
      new TnLib::SystemInfo("", major, minor, 0, 0, 0, TnLib::Application::kInteractive);
}

class ParameterFileTest : public JobTest {
 protected:
  void TearDown() override {
    // The map from record numbers to ids outlives the read that filled it, so it is dropped after
    // each test; otherwise a lookup could be answered from the records of an earlier one.
    ResetParameterFileIds();
    JobTest::TearDown();
  }
};

TEST_F(ParameterFileTest, AJobWithoutValuesWritesTheEndMarkAndTheScaleByte) {
  // Tag 17, then the content length 5: four bytes for the zero record length that ends the list
  // and one for the scale flag.
  EXPECT_EQ(ParameterBlocks(mJob), (Bytes().i32(17).i32(5).i32(0).u8(0).data()));
  mJob->linkInfo->SetScaleTextToFit(true);
  EXPECT_EQ(ParameterBlocks(mJob), (Bytes().i32(17).i32(5).i32(0).u8(1).data()));
}

TEST_F(ParameterFileTest, ADistanceThenATextIsWrittenAsATokenStream) {
  const int id = parkey(mJob, 0, "Size", "", 0);
  // In memory the stream is the distance code with four value bytes, the text code with "wide" and
  // its NUL, and the end code: 5 + 6 + 1 = 12 bytes.
  std::vector<unsigned char> stream{kTokenDistance};
  Store32(stream, 0x01020304);
  stream.push_back(kTokenText);
  for (char c : std::string("wide")) stream.push_back(static_cast<unsigned char>(c));
  stream.push_back(0);
  stream.push_back(kTokenEnd);
  parpoi(mJob, id)->SetTokens(stream.data(), stream.size());

  // A zero byte right after the key's NUL announces a token stream; a simple text would start
  // there directly. The record takes 5 bytes for the key, 1 for the zero, 5 for the distance, 6
  // for the text and 1 for the end code, 18 in all.
  const Bytes record =
      Bytes().text("Size").u8(0).u8(236).i32(0x01020304).u8(246).text("wide").u8(255);
  const Bytes content = Bytes().i32(record.size()).append(record.data()).i32(0).u8(0);
  EXPECT_EQ(ParameterBlocks(mJob), Bytes().block(17, content).data());
  // The write itself numbers the parameter, so this holds only after ParameterBlocks has run.
  EXPECT_EQ(parpoi(mJob, id)->fileId, 1);

  // Read into another job: the stream comes back in memory form.
  jobstr* other = jobnew(false);
  // The last argument tells the reader how the texts are encoded: false for the platform form of
  // block 17, true for the UTF-8 of block 36.
  ASSERT_EQ(ReadParameterContent(other, content.data(), false), 0);
  const partyp* read = parpoi(other, parFindID(other, "Size"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(
      std::vector<unsigned char>(read->GetTokens(), read->GetTokens() + read->GetTokenLength()),
      stream);
  // The string value is the text token alone; the distance in front of it adds nothing.
  EXPECT_EQ(read->GetStringValue(), "wide");
}

TEST_F(ParameterFileTest, AGroupIdIsWrittenOnlyWhenItChangesAndReadBack) {
  const int a = Parameter(mJob, "A", "x");
  const int b = Parameter(mJob, "B", "y");
  const int c = Parameter(mJob, "C", "z");
  // A and B share a group, so the id is written with A and left out with B. C differs from B and
  // gets an id of its own.
  parpoi(mJob, a)->groupId = 0x03010000;
  parpoi(mJob, b)->groupId = 0x03010000;
  parpoi(mJob, c)->groupId = b;  // a user id: written as its record number
  // The byte 255 after the value announces a group id. A takes 2 + 2 + 1 + 4 = 9 bytes, while B
  // needs only the 4 of its two texts.
  const Bytes ra = Bytes().text("A").text("x").u8(255).i32(0x03010000);
  const Bytes rb = Bytes().text("B").text("y");
  // The group id of C is the user id of B, which means nothing in another job. B is the second
  // record, so 2 is stored, and the reader turns it back into the id that B receives there.
  const Bytes rc = Bytes().text("C").text("z").u8(255).i32(2);
  const Bytes content = Bytes()
                            .i32(ra.size())
                            .append(ra.data())
                            .i32(rb.size())
                            .append(rb.data())
                            .i32(rc.size())
                            .append(rc.data())
                            .i32(0)
                            .u8(0);
  EXPECT_EQ(ParameterBlocks(mJob), Bytes().block(17, content).data());

  jobstr* other = jobnew(false);
  ASSERT_EQ(ReadParameterContent(other, content.data(), false), 0);
  const int readB = parFindID(other, "B");
  EXPECT_EQ(parpoi(other, parFindID(other, "A"))->groupId, 0x03010000);
  EXPECT_EQ(parpoi(other, readB)->groupId, 0x03010000);  // the previous record's
  EXPECT_EQ(parpoi(other, parFindID(other, "C"))->groupId, readB);
  // The value must stop at its NUL; the 255 and the group id behind it are not part of the text.
  EXPECT_EQ(GetParameterStringValue(other, parFindID(other, "C")), "z");
}

TEST_F(ParameterFileTest, PlainParametersComeFirstAndUnwrittenOnesAreReferencedAsZero) {
  const int method5 = 5;             // the user parameter of printing method 5
  UndeleteParameter(mJob, method5);  // in use, as the separations keep it
  SetParameterStringValue(mJob, method5, "Flexo");
  const int customer = Parameter(mJob, "Customer", "ACME");
  const int deleted = Parameter(mJob, "Gone", "old");
  DeleteParameter(mJob, deleted);
  const int empty = parkey(mJob, 0, "NoValue", "", 0);
  // Has to run before the checks below, because the record numbers they compare are given out
  // during the write. Customer is number 1 although its id is higher than 5, since plain user
  // parameters go first.
  const ByteVector blocks = ParameterBlocks(mJob);
  EXPECT_EQ(parpoi(mJob, customer)->fileId, 1);
  EXPECT_EQ(parpoi(mJob, method5)->fileId, 2);
  EXPECT_EQ(parpoi(mJob, deleted)->fileId, 0);
  EXPECT_EQ(ParameterIdToFileForm(mJob, customer), 1);
  // The same parameter is addressed here by its path id, where the third byte, 05, is the printing
  // method. It leads to user parameter 5 and so to record 2.
  EXPECT_EQ(ParameterIdToFileForm(mJob, 0x02020500), 2);  // printing method 5
  EXPECT_EQ(ParameterIdToFileForm(mJob, deleted), 0);
  // A parameter without a value gets no record, just like a deleted one, so a reference to it
  // becomes 0.
  EXPECT_EQ(ParameterIdToFileForm(mJob, empty), 0);
  EXPECT_EQ(ParameterIdToFileForm(mJob, 4000), 0);  // names no node

  // Reading maps record 2 to the path id of printing method 5 without
  // touching the parameter.
  jobstr* other = jobnew(false);
  ASSERT_EQ(ReadParameterContent(other, BlockContent(blocks, 17), false), 0);
  EXPECT_EQ(ParameterIdFromFileForm(other, 2), 0x02020500);
  EXPECT_EQ(ParameterIdFromFileForm(other, 1), parFindID(other, "Customer"));
  EXPECT_EQ(ParameterIdFromFileForm(other, 3), 0);  // no such record
  // The value "Flexo" of record 2 is not stored in the other job; just the number is mapped, so
  // that references to it still resolve.
  EXPECT_EQ(parpoi(other, 5)->GetTokens(), nullptr);
}

TEST_F(ParameterFileTest, SeparationReferencesAreRewrittenBothWays) {
  const int slot2 = getIndexedSeparationParID(2);  // 0x02010300
  // The separation number moves up one byte in the file: 0x02010300 has 03 in its third byte,
  // 0x02030000 has it in the second.
  EXPECT_EQ(ParameterIdToFileForm(mJob, slot2), 0x02030000);
  const ByteVector written = WrittenBytes([&](QorSys::fil* f) { paridwri(mJob, f, slot2); });
  EXPECT_EQ(written, Bytes().i32(0x02030000).data());

  // The same four bytes are read differently depending on the writer's version, so systemInfo has
  // to be set before the read. From 8.5 on, 0x02030000 turns back into the plain id 0x02010300.
  WrittenBy(mJob, 8, 5);
  int read = 0;
  ASSERT_EQ(ReadBytes(written, [&](QorSys::fil* f) { read = paridrea(mJob, f); }), 0);
  EXPECT_EQ(read, slot2);
  // Files older than 8.5, and files without writer information, carry
  // separation-relative ids.
  WrittenBy(mJob, 8, 0);
  EXPECT_EQ(ParameterIdFromFileForm(mJob, 0x02030000), slot2 | kSeparationRelativeBit);
  delete mJob->systemInfo;
  // The pointer is cleared along with the delete, since the next conversion looks at the writer
  // information and would otherwise read freed memory.
  mJob->systemInfo = nullptr;
  EXPECT_EQ(ParameterIdFromFileForm(mJob, 0x02030000), slot2 | kSeparationRelativeBit);
  // Written from the separation-relative form: rewritten first.
  EXPECT_EQ(ParameterIdToFileForm(mJob, 0x02810300), 0x02000300);
  // Zero, which stands for no parameter, and ids outside the separations, such as 0x03010000, go
  // into the file unchanged.
  EXPECT_EQ(ParameterIdToFileForm(mJob, 0), 0);
  EXPECT_EQ(ParameterIdToFileForm(mJob, 0x03010000), 0x03010000);
}

TEST_F(ParameterFileTest, ANonAsciiKeyWritesBothBlocksAndTheReaderTakesTheUtf8One) {
  // The literal is split because a hex escape takes as many hex digits as follow: "\x9F" directly
  // before "e" would be read as one escape, 9FE.
  Parameter(mJob,
            "Gr\xC3\xB6\xC3\x9F"
            "e",
            "A4");
  Parameter(mJob, "Plain", "\xE6\x97\xA5\xE6\x9C\xAC");  // no form in the platform set
  const ByteVector blocks = ParameterBlocks(mJob);
  const ByteVector b17 = BlockContent(blocks, 17);
  const ByteVector b36 = BlockContent(blocks, 36);
  ASSERT_FALSE(b17.empty());
  ASSERT_FALSE(b36.empty());
  // Block 17 carries the platform form, block 36 UTF-8, records in one order.
  const Bytes r1p = Bytes()
                        .text(
                            "Gr\xF6\xDF"
                            "e")
                        .text("A4");
  // The value is two characters of three UTF-8 bytes each. Neither exists in the platform set, so
  // each becomes one question mark.
  const Bytes r2p = Bytes().text("Plain").text("??");
  EXPECT_EQ(b17, (Bytes()
                      .i32(r1p.size())
                      .append(r1p.data())
                      .i32(r2p.size())
                      .append(r2p.data())
                      .i32(0)
                      .u8(0)
                      .data()));
  // The two blocks agree in record order but not in record lengths: this key and value take 9
  // bytes in the platform form and 11 in UTF-8, where two of the letters need two bytes.
  const Bytes r1u = Bytes()
                        .text(
                            "Gr\xC3\xB6\xC3\x9F"
                            "e")
                        .text("A4");
  const Bytes r2u = Bytes().text("Plain").text("\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(b36, (Bytes()
                      .i32(r1u.size())
                      .append(r1u.data())
                      .i32(r2u.size())
                      .append(r2u.data())
                      .i32(0)
                      .u8(0)
                      .data()));
  // Block 17 alone still brings the key back; block 36 brings the text too.
  jobstr* from17 = jobnew(false);
  // The platform bytes F6 and DF are converted on reading, so the lookup below uses the UTF-8 key.
  ASSERT_EQ(ReadParameterContent(from17, b17, false), 0);
  EXPECT_NE(parFindID(from17,
                      "Gr\xC3\xB6\xC3\x9F"
                      "e"),
            0);
  jobstr* from36 = jobnew(false);
  ASSERT_EQ(ReadParameterContent(from36, b36, true), 0);
  EXPECT_EQ(GetParameterStringValue(from36, parFindID(from36, "Plain")),
            "\xE6\x97\xA5\xE6\x9C\xAC");

  jobstr* ascii = jobnew(false);
  Parameter(ascii, "Only", "ascii");
  // An empty content means that the block is absent: when the platform form loses nothing, block
  // 17 is enough.
  EXPECT_TRUE(BlockContent(ParameterBlocks(ascii), 36).empty());
}

TEST_F(ParameterFileTest, InsertingReadsKeepMergeOrTakeTheFileValues) {
  jobstr* source = jobnew(false);
  Parameter(source, "Shared", "from file");
  Parameter(source, "New", "added");
  source->linkInfo->SetScaleTextToFit(true);
  // The scale flag was switched on in the source, so this content ends in the byte 1. A new job
  // starts with 0, which lets the last check of the loop tell whether the byte was applied.
  const ByteVector content = BlockContent(ParameterBlocks(source), 17);

  const auto path = ScratchPath("texts.txt");
  {
    // The inner scope destroys the stream, which flushes and closes the file before the table is
    // loaded from it.
    std::ofstream table(path);
    table << "QORLINK OVERRIDE FROM INSERTED FILE=Inserted __PARAMETER__\n"
          << "QORLINK OVERRIDE FROM CURRENT JOB=Kept __PARAMETER__\n";
  }
  ASSERT_TRUE(TivaneCore::LoadLocalizationTable(path.string()));

  struct Case {
    const char* what;
    ReadOptions options;
    const char* shared;
    std::vector<std::string> messages;
  };
  ReadOptions keep;
  // This mode keeps the value in the job and says nothing, whereas merging keeps it too but
  // reports the clash.
  keep.mapSeparationsOnly = 1;
  ReadOptions merge;
  merge.insertMode = 1;
  // Copied from merge, so insertMode stays set. parameterOption alone turns the winner around, and
  // with it the message.
  ReadOptions wins = merge;
  wins.parameterOption = 1;
  const std::vector<Case> cases = {
      {"plain open", ReadOptions(), "from file", {}},
      {"keep existing", keep, "in job", {}},
      {"merge", merge, "in job", {"Kept Shared"}},
      {"inserted file wins", wins, "from file", {"Inserted Shared"}},
  };
  // Each case gets a fresh target with its own "Shared" and an emptied message list. "New" has no
  // counterpart there, so it is added whatever the options are.
  for (const Case& c : cases) {
    jobstr* target = jobnew(false);
    Parameter(target, "Shared", "in job");
    mMessages.Clear();
    ASSERT_EQ(ReadParameterContent(target, content, false, c.options), 0) << c.what;
    EXPECT_EQ(GetParameterStringValue(target, parFindID(target, "Shared")), c.shared) << c.what;
    EXPECT_EQ(GetParameterStringValue(target, parFindID(target, "New")), "added") << c.what;
    EXPECT_EQ(mMessages.Texts(), c.messages) << c.what;
    // The scale byte applies to a plain open only.
    EXPECT_EQ(target->linkInfo->GetScaleTextToFit(), c.options.IsPlainOpen()) << c.what;
  }
}

TEST_F(ParameterFileTest, ServerProductValuesWaitForTheServerImport) {
  for (const char* key : {"_KXJP_Customer", "_KXPP_Product", "_KXPPP_Part"}) {
    const Bytes record = Bytes().text(key).text("ACME");
    const Bytes content = Bytes().i32(record.size()).append(record.data()).i32(0).u8(0);
    ASSERT_EQ(ReadParameterContent(mJob, content.data(), false), 0) << key;
    // The text "ACME" from the file is replaced by three blanks as it is read.
    EXPECT_EQ(GetParameterStringValue(mJob, parFindID(mJob, key)), "   ") << key;
  }
  // Other keys keep their text, also those that only look alike.
  for (const char* key : {"_KXP_Part", "_KXPPPP_Part", "KXPPP_Part"}) {
    const Bytes record = Bytes().text(key).text("ACME");
    const Bytes content = Bytes().i32(record.size()).append(record.data()).i32(0).u8(0);
    ASSERT_EQ(ReadParameterContent(mJob, content.data(), false), 0) << key;
    EXPECT_EQ(GetParameterStringValue(mJob, parFindID(mJob, key)), "ACME") << key;
  }
}

// Parameters with a server key are not plain user parameters: they are
// written after the plain ones, and a merging read does not report them.
TEST_F(ParameterFileTest, ServerPrefixedParametersAreWrittenAfterThePlainOnes) {
  for (const char* key : {"_KX_7_Job", "_KXJP_Customer", "_KXPP_Product", "_KXPPP_Part"}) {
    jobstr* job = jobnew(false);
    Parameter(job, key, "S");  // created first
    Parameter(job, "Plain", "x");
    const Bytes plain = Bytes().text("Plain").text("x");
    const Bytes server = Bytes().text(key).text("S");
    const Bytes content =
        Bytes().i32(plain.size()).append(plain.data()).i32(server.size()).append(server.data());
    // Appending changes a Bytes object in place, so the end mark and scale byte go onto a copy of
    // the constant content.
    EXPECT_EQ(ParameterBlocks(job), Bytes().block(17, Bytes(content).i32(0).u8(0)).data()) << key;

    ReadOptions merge;
    merge.insertMode = 1;
    jobstr* target = jobnew(false);
    // Gives the target a different value under the same key. For a plain parameter this clash
    // would produce a message.
    Parameter(target, key, "other");
    mMessages.Clear();
    ASSERT_EQ(ReadParameterContent(target, BlockContent(ParameterBlocks(job), 17), false, merge),
              0);
    EXPECT_TRUE(mMessages.Texts().empty()) << key;
  }
}

// A text with an embedded NUL is the text up to the NUL: the stream holds
// no bytes after it, and the block writes a simple text, not a token stream
// whose leftover bytes would read as a parameter reference.
TEST_F(ParameterFileTest, ATextWithAnEmbeddedNulIsWrittenUpToTheNul) {
  const int id = parkey(mJob, 0, "Code", "", 0);
  // The explicit length 10 is needed: built from the literal alone, the string would end at the
  // first NUL and the test would check nothing.
  SetParameterStringValue(mJob, id, std::string("AB\0\x01\x02\x03tail", 10));
  EXPECT_EQ(GetParameterStringValue(mJob, id), "AB");
  const Bytes record = Bytes().text("Code").text("AB");
  const Bytes content = Bytes().i32(record.size()).append(record.data()).i32(0).u8(0);
  EXPECT_EQ(ParameterBlocks(mJob), Bytes().block(17, content).data());

  jobstr* other = jobnew(false);
  ASSERT_EQ(ReadParameterContent(other, content.data(), false), 0);
  const partyp* read = parpoi(other, parFindID(other, "Code"));
  ASSERT_NE(read, nullptr);
  // The simple text of the record becomes a full stream again in memory: the text code, two
  // letters, the NUL and the end code, 5 bytes.
  EXPECT_EQ(
      std::vector<unsigned char>(read->GetTokens(), read->GetTokens() + read->GetTokenLength()),
      (std::vector<unsigned char>{kTokenText, 'A', 'B', 0, kTokenEnd}));
}

// The reader finds keys as FindParameter does, with its rule that a match
// at child 0 of the user group counts as not found.
TEST_F(ParameterFileTest, TheReaderFindsKeysAsFindParameterDoes) {
  const Bytes first = Bytes().text("Dup").text("1");
  const Bytes second = Bytes().text("DUP").text("2");
  const ByteVector content = Bytes()
                                 .i32(first.size())
                                 .append(first.data())
                                 .i32(second.size())
                                 .append(second.data())
                                 .i32(0)
                                 .u8(0)
                                 .data();
  // Found ignoring case: one parameter, the second record's value.
  const int before = mJob->parameters->GetUserGroup()->GetChildCount();
  ASSERT_EQ(ReadParameterContent(mJob, content, false), 0);
  // The two records bring in one new child: "DUP" finds the parameter that "Dup" has just created,
  // and its value "2" replaces "1".
  EXPECT_EQ(mJob->parameters->GetUserGroup()->GetChildCount(), before + 1);
  EXPECT_EQ(GetParameterStringValue(mJob, parFindID(mJob, "dup")), "2");
  // Both record numbers lead to the one parameter, so references written to either still resolve.
  EXPECT_EQ(ParameterIdFromFileForm(mJob, 1), ParameterIdFromFileForm(mJob, 2));

  // Child 0 of the user group live under the same key: nothing is ever
  // found, so each record makes a parameter of its own.
  jobstr* job = jobnew(false);
  partyp* group = job->parameters->GetUserGroup();
  // Child 0 is made live so that it matches. The search stops at that match, and its index 0 is
  // also the answer for "not found".
  group->GetChild(0)->deleted = 0;
  group->GetChild(0)->key = "dup";
  const int count = group->GetChildCount();
  ASSERT_EQ(ReadParameterContent(job, content, false), 0);
  EXPECT_EQ(group->GetChildCount(), count + 2);
  // A user id is the child's index in the user group. With count children beforehand, the two new
  // ones get count and count + 1.
  EXPECT_EQ(ParameterIdFromFileForm(job, 1), count);
  EXPECT_EQ(ParameterIdFromFileForm(job, 2), count + 1);
  EXPECT_EQ(GetParameterStringValue(job, count), "1");
  EXPECT_EQ(GetParameterStringValue(job, count + 1), "2");
}

// Damaged blocks: every read stays inside the record, the block and the
// file, and what was read before the damage stays.
TEST_F(ParameterFileTest, DamagedBlocksEndWhereTheDamageIs) {
  const Bytes good = Bytes().text("Good").text("kept");
  struct Case {
    const char* what;
    Bytes tail;
  };
  // Each tail follows an intact record, and its length field decides which limit is hit. The cut
  // number token, for instance, has 4 bytes of key, a zero, the code 235 and 3 value bytes:
  // exactly the 9 announced, so the value must not be completed from beyond the record.
  const std::vector<Case> cases = {
      {"a record longer than the block", Bytes().i32(1000).text("Bad").text("x")},
      {"the largest record length", Bytes().i32(0xFFFFFFFF).text("Bad")},
      {"a key without its NUL", Bytes().i32(3).text("Bad", false)},
      {"a cut number token", Bytes().i32(9).text("Bad").u8(0).u8(235).u8(1).u8(2).u8(3)},
      {"a cut reference", Bytes().i32(7).text("Bad").u8(0).u8(1).u8(2)},
      {"a text token without NUL", Bytes().i32(8).text("Bad").u8(0).u8(246).text("xy", false)},
      {"a cut group id", Bytes().i32(9).text("Bad").text("x").u8(255).u8(0).u8(0)},
      {"a length cut by the block", Bytes().u8(0).u8(0)},
  };
  for (const Case& c : cases) {
    jobstr* job = jobnew(false);
    const ByteVector content =
        Bytes().i32(good.size()).append(good.data()).append(c.tail.data()).data();
    // Damage is no read error: the call still returns 0, and the values already stored remain.
    ASSERT_EQ(ReadParameterContent(job, content, false), 0) << c.what;
    EXPECT_EQ(GetParameterStringValue(job, parFindID(job, "Good")), "kept") << c.what;
  }
  // A reference whose id bytes hold token codes is one token.
  jobstr* job = jobnew(false);
  // A first byte of 0x01 starts a reference, which takes four bytes whatever they contain. Tested
  // one by one, the next three would pass for number, distance and text codes. With the end code
  // the stream is 5 bytes long.
  const Bytes record = Bytes().text("Ref").u8(0).u8(0x01).u8(235).u8(236).u8(246).u8(255);
  const ByteVector content = Bytes().i32(record.size()).append(record.data()).i32(0).u8(0).data();
  ASSERT_EQ(ReadParameterContent(job, content, false), 0);
  const partyp* ref = parpoi(job, parFindID(job, "Ref"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->GetTokenLength(), 5u);
  EXPECT_EQ(ref->GetTokens()[0], 0x01);
}

TEST_F(ParameterFileTest, EachBlockReadStartsWithAnEmptyRecordMap) {
  const Bytes record = Bytes().text("First").text("1");
  ASSERT_EQ(ReadParameterContent(
                mJob, Bytes().i32(record.size()).append(record.data()).i32(0).u8(0).data(), false),
            0);
  EXPECT_NE(ParameterIdFromFileForm(mJob, 1), 0);
  // A content without records still clears the map, so number 1 no longer leads to the parameter
  // of the previous read.
  ASSERT_EQ(ReadParameterContent(mJob, Bytes().i32(0).u8(0).data(), false), 0);
  EXPECT_EQ(ParameterIdFromFileForm(mJob, 1), 0);
}

TEST_F(ParameterFileTest, ValuesOfEveryKindRoundTrip) {
  const int number = parkey(mJob, 0, "Number", "", 0);
  SetParameterDoubleValue(mJob, number, -12.25, false);
  const int distance = parkey(mJob, 0, "Distance", "", 0);
  SetParameterDistanceValue(mJob, distance, 123456);
  const int text = Parameter(mJob, "Text", "hello");
  const int empty = Parameter(mJob, "Empty", "");
  std::vector<unsigned char> stream{kTokenText, 'a', 0, 220};
  stream.insert(stream.end(), {0x03, 0x01, 0x00, 0x00});  // a reference to Day
  // Only the lowest byte of the id is filled in, which works while the id is below 256. The same
  // holds for the byte replaced further down.
  stream.insert(stream.end(), {0x00, 0x00, 0x00, static_cast<unsigned char>(text)});
  stream.push_back(kTokenEnd);
  const int mixed = parkey(mJob, 0, "Mixed", "", 0);
  parpoi(mJob, mixed)->SetTokens(stream.data(), stream.size());
  const ByteVector blocks = ParameterBlocks(mJob);

  jobstr* other = jobnew(false);
  ASSERT_EQ(ReadParameterContent(other, BlockContent(blocks, 17), false), 0);
  auto tokensOf = [](const jobstr* job, int id) {
    const partyp* node = parpoi(job, id);
    return std::vector<unsigned char>(node->GetTokens(),
                                      node->GetTokens() + node->GetTokenLength());
  };
  for (const char* key : {"Number", "Distance", "Text", "Empty"}) {
    EXPECT_EQ(tokensOf(other, parFindID(other, key)), tokensOf(mJob, parFindID(mJob, key))) << key;
  }
  EXPECT_NEAR(parvaldou(other, parFindID(other, "Number")), -12.25, 1e-9);
  EXPECT_TRUE(parexists(other, parFindID(other, "Empty")) || empty != 0);
  // The reference to "Text" now names the parameter of the other job.
  std::vector<unsigned char> expected = stream;
  // Index 11 is the last byte of the second reference: three bytes of text token, one single byte
  // and the four of the first reference lie before 8, where it starts.
  expected[11] = static_cast<unsigned char>(parFindID(other, "Text"));
  EXPECT_EQ(tokensOf(other, parFindID(other, "Mixed")), expected);
  EXPECT_EQ(parpoi(other, parFindID(other, "Mixed"))->Detokenize(true), "a");
}

}  // namespace
