// A damaged job file never opens as a smaller job without a word: a missing
// artwork block, an object list that ends before its block and objects left
// out outside the workspace are each reported, naming the file, and the
// report says what was kept.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/layers.h>
#include <kernel/job/notes.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <syslib/uni16.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace TestJobFile;

// Named: the folder's tests build as one unit.
namespace JobFileLosses {

constexpr int kDamaged = QorSys::kFilErrDamagedJob;
constexpr int kPaths = 60;

// Objects of a list and of its lists, lists included, layers not.
int CountObjects(const QorDB::List* list) {
  int n = 0;
  for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
    if (!o->isLayer()) ++n;
    if (const QorDB::List* inner = o->asList(); inner && !o->isText()) n += CountObjects(inner);
  }
  return n;
}

int CountObjects(jobstr* job) { return CountObjects(jobGetSpahan(job)); }

// What one read of a (damaged) file gave.
struct Outcome {
  int result = 0;
  int objects = 0;
  ReadReport report;
  std::vector<std::string> damageMessages;   // severity 4, "Damaged job file"
  std::vector<std::string> outsideMessages;  // objects left out
};

class JobFileLossesTest : public JobFixture {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    JobFixture::SetUp();
    ASSERT_EQ(texfonini(), 0);
    borset(mJob, 200000, 300000);
  }

  static ReadOptions PlainOpen() {
    ReadOptions options;
    options.readBoxes = 1;
    options.keepLayers = 1;
    return options;
  }

  // A job as users make them: two layers of paths, a group, a compound, a
  // text and a note.
  void MakeArtwork() {
    QorDB::Layer* art = laynew(mJob, "art", 0, nullptr);
    QorDB::Layer* more = laynew(mJob, "more", 0, nullptr);
    ASSERT_TRUE(art && more);
    for (int i = 0; i < kPaths; ++i) {
      const int v = kJobCentre + (i / 10) * 5000;
      const int h = kJobCentre + (i % 10) * 5000;
      QorDB::objins(i % 2 ? art : more, QorDB::rec2pat(v, h, v + 3000, h + 3000));
    }
    QorDB::List* group = QorDB::gronew();
    QorDB::objins(
        group, QorDB::rec2pat(kJobCentre - 9000, kJobCentre, kJobCentre - 8000, kJobCentre + 1000));
    QorDB::objins(
        group, QorDB::rec2pat(kJobCentre - 7000, kJobCentre, kJobCentre - 6000, kJobCentre + 1000));
    QorDB::objins(art, group);
    QorDB::List* compound = QorDB::comnew();
    QorDB::objins(compound, QorDB::rec2pat(kJobCentre - 5000, kJobCentre, kJobCentre - 4000,
                                           kJobCentre + 1000));
    QorDB::objins(compound, QorDB::rec2pat(kJobCentre - 4800, kJobCentre + 200, kJobCentre - 4200,
                                           kJobCentre + 800));
    QorDB::objins(art, compound);
    auto* stream = new QorDB::textyp();
    stream->header.originV = kJobCentre - 20000;
    stream->header.originH = kJobCentre;
    stream->AddParameterValue(TivaneCore::kTextFont, TivaneCore::fondef(mJob->fontCache));
    for (const char* c = "Damage"; *c; ++c) stream->AddChar(static_cast<uint8_t>(*c));
    stream->AddEndMarker();
    QorDB::Text* text = createText(mJob, stream, nullptr);
    ASSERT_NE(text, nullptr);
    QorDB::addontop(more, text);
    addNote(mJob, QorSys::UTF8ToUni16String("check the bleed"), kJobCentre, kJobCentre, false);
  }

  // The job saved; its bytes.
  std::vector<uint8_t> Saved() {
    SaveTivaneFileOptions save;
    save.applicationName = "Tivane Test";
    EXPECT_EQ(WriteJob(mJob, Path("whole.job"), save), 0);
    return ReadBytes(Path("whole.job"));
  }

  // The blocks of the saved file.
  TivaneLib::JobFileOutline Outline() {
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(Path("whole.job"))), 0);
    TivaneLib::JobFileOutline outline = TivaneLib::ReadJobFileOutline(&file);
    file.Close();
    return outline;
  }

  static const TivaneLib::JobFileBlock* Find(const TivaneLib::JobFileOutline& outline, int tag) {
    for (const auto& block : outline.blocks) {
      if (block.tag == tag) return &block;
    }
    return nullptr;
  }

  Outcome Read(const std::vector<uint8_t>& bytes) {
    const auto path = Path("damaged.job");
    WriteBytes(path, bytes);
    mMessages.Clear();
    Outcome out;
    jobstr* job = jobnew(false);
    out.result = ReadInto(job, path, PlainOpen(), nullptr, &out.report);
    out.objects = CountObjects(job);
    for (const QorGen::MessageRecord& record : mMessages.Records()) {
      const std::string text = QorSys::Uni16ToUTF8String(record.text);
      if (text.find("Damaged job file") != std::string::npos &&
          record.severity == QorGen::kSeverityError) {
        out.damageMessages.push_back(text);
      }
      if (text.find("outside the workspace") != std::string::npos) {
        out.outsideMessages.push_back(text);
      }
    }
    jobClose(job);
    return out;
  }

  // The rule every damaged file keeps: it is refused, or it opens with a
  // message saying what was lost, or it opens whole.
  void ExpectNoSilentLoss(const Outcome& out, int whole) {
    if (out.result != 0 && out.result != 1) return;  // refused
    if (!out.damageMessages.empty() || !out.outsideMessages.empty()) return;
    EXPECT_GE(out.objects, whole) << "opened with fewer objects and no message";
  }
};

TEST_F(JobFileLossesTest, TheWholeFileOpensWithoutAMessage) {
  MakeArtwork();
  const int whole = CountObjects(mJob);
  const Outcome out = Read(Saved());
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.objects, whole);
  EXPECT_EQ(out.report.damage, ArtworkDamage::kNone);
  EXPECT_TRUE(out.damageMessages.empty());
  EXPECT_TRUE(out.outsideMessages.empty());
}

// One flipped bit makes the artwork block's tag unknown: the block is
// skipped as the format says, and the open says the artwork is missing.
TEST_F(JobFileLossesTest, FlippedArtworkTagIsReportedAsMissingArtwork) {
  MakeArtwork();
  std::vector<uint8_t> bytes = Saved();
  const TivaneLib::JobFileOutline outline = Outline();
  const TivaneLib::JobFileBlock* objects = Find(outline, 4);
  ASSERT_NE(objects, nullptr);
  bytes[static_cast<size_t>(objects->contentPosition - 8 + 2)] ^= 0x80;  // 0x0004 -> 0x8004

  const Outcome out = Read(bytes);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.objects, 0);
  EXPECT_EQ(out.report.damage, ArtworkDamage::kMissing);
  ASSERT_EQ(out.damageMessages.size(), 1u);
  EXPECT_NE(out.damageMessages[0].find(Path("damaged.job").string()), std::string::npos)
      << out.damageMessages[0];
  EXPECT_NE(out.damageMessages[0].find("artwork block is missing"), std::string::npos);
  EXPECT_NE(out.damageMessages[0].find("0 objects were kept"), std::string::npos);
}

// 64 zero bytes read as an end-of-list record: the list ends before its
// block does, and the count of objects read is in the message.
TEST_F(JobFileLossesTest, ListEndingBeforeItsBlockIsReportedWithTheObjectsKept) {
  MakeArtwork();
  const int whole = CountObjects(mJob);
  std::vector<uint8_t> bytes = Saved();
  const TivaneLib::JobFileOutline outline = Outline();
  const TivaneLib::JobFileBlock* objects = Find(outline, 4);
  ASSERT_NE(objects, nullptr);
  // Zeros from the middle of the records up to the block's end: every
  // record there reads as an end of its list.
  const size_t from = static_cast<size_t>(objects->contentPosition + objects->length / 2);
  for (size_t i = from; i < from + 64; ++i) bytes[i] = 0;

  const Outcome out = Read(bytes);
  ExpectNoSilentLoss(out, whole);
  if (out.result == 0) {
    EXPECT_LT(out.objects, whole);
    ASSERT_EQ(out.damageMessages.size(), 1u);
    EXPECT_NE(out.damageMessages[0].find(std::to_string(out.report.objectsRead) + " object"),
              std::string::npos)
        << out.damageMessages[0];
  }
}

// The damage table: zeroed ranges across the object records, bit flips
// sampled across the whole file and a cut at every block boundary. Each
// opens whole, opens with the damage message or is refused.
TEST_F(JobFileLossesTest, NoDamageOpensAsASmallerJobWithoutAWord) {
  MakeArtwork();
  const int whole = CountObjects(mJob);
  const std::vector<uint8_t> saved = Saved();
  const TivaneLib::JobFileOutline outline = Outline();
  const TivaneLib::JobFileBlock* objects = Find(outline, 4);
  ASSERT_NE(objects, nullptr);

  int refused = 0;
  int reported = 0;
  // Zeroed 64-byte ranges over the object records.
  for (long at = objects->contentPosition; at + 64 <= objects->contentPosition + objects->length;
       at += 48) {
    SCOPED_TRACE("zeros at " + std::to_string(at));
    std::vector<uint8_t> bytes = saved;
    for (long i = at; i < at + 64; ++i) bytes[static_cast<size_t>(i)] = 0;
    const Outcome out = Read(bytes);
    ExpectNoSilentLoss(out, whole);
    refused += out.result != 0 ? 1 : 0;
    reported += out.damageMessages.empty() ? 0 : 1;
  }
  // Bit flips sampled across the file.
  for (size_t at = 0; at < saved.size(); at += 37) {
    SCOPED_TRACE("bit flip at " + std::to_string(at));
    std::vector<uint8_t> bytes = saved;
    bytes[at] ^= static_cast<uint8_t>(1u << (at % 8));
    ExpectNoSilentLoss(Read(bytes), whole);
  }
  // Cuts at each block boundary: a file without its end is refused.
  for (const auto& block : outline.blocks) {
    const long cut = block.contentPosition + block.length;
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const Outcome out = Read(std::vector<uint8_t>(saved.begin(), saved.begin() + cut));
    EXPECT_EQ(out.result, kDamaged);
  }
  // Damage in the records is caught, not only by luck of one range.
  EXPECT_GT(refused + reported, 0);
}

// Objects outside the 10,000,000-unit square are left out as the format
// says, and counted: the message gives the number written outside.
TEST_F(JobFileLossesTest, ObjectsOutsideTheWorkspaceAreCountedInTheMessage) {
  QorDB::Layer* art = laynew(mJob, "art", 0, nullptr);
  ASSERT_NE(art, nullptr);
  for (int i = 0; i < 5; ++i) {
    QorDB::objins(art, QorDB::rec2pat(kJobCentre, kJobCentre + i * 2000, kJobCentre + 1000,
                                      kJobCentre + i * 2000 + 1000));
  }
  constexpr int kOutside = 3;
  for (int i = 0; i < kOutside; ++i) {
    QorDB::objins(art, QorDB::rec2pat(10000100 + i * 2000, kJobCentre, 10001000 + i * 2000,
                                      kJobCentre + 1000));
  }
  const Outcome out = Read(Saved());
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.objects, 5);
  EXPECT_EQ(out.report.objectsOutside, kOutside);
  EXPECT_EQ(out.report.damage, ArtworkDamage::kNone);
  ASSERT_EQ(out.outsideMessages.size(), 1u);
  EXPECT_NE(out.outsideMessages[0].find("3 objects outside the workspace were left out"),
            std::string::npos)
      << out.outsideMessages[0];
  EXPECT_NE(out.outsideMessages[0].find(Path("damaged.job").string()), std::string::npos);
}

}  // namespace JobFileLosses
