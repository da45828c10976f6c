// Object records of block 4: round trips of every record kind through a
// real job file, byte fixtures of the record layout, version rules and
// damaged records.

#include "tests/kernel/job/job_file_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/creator/creator.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_records_services.h>
#include <kernel/edit/texts.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/job_file_outline.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/object_records_services.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/object_file_id_map.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace TestJobFile;

namespace {

constexpr uint32_t kTestCreatorId = 0x1990100;

// A creator with a body of one int32, for the records' creator part.
class TestCreator : public Creator {
 public:
  explicit TestCreator(jobstr* job) : Creator(job, kTestCreatorId) {}
  Creator* Clone() const override { return new TestCreator(*this); }
  void WriteToFile(QorSys::fil* file, creiotyp&) override { QorSys::FilWrite32(file, value); }
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override {
    if (QorSys::filpos(file) < context.end) value = QorSys::FilRead32(file);
  }
  int value = 0;
};

class ObjectRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestSupport::UseTestFonts();
    TivaneLibInitialize();
    QorGen::SetMessageSink(&mMessages);
    static bool registered = false;
    if (!registered) {
      registered = true;
      QorDB::registerCreator(new TestCreator(nullptr));
    }
    mFolder = TempFolder();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    borset(mJob, 200000, 300000);
  }
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    QorGen::SetMessageSink(nullptr);
    std::filesystem::remove_all(mFolder);
  }

  static ReadOptions Open() {
    ReadOptions options;
    options.readBoxes = 1;
    options.keepLayers = 1;
    options.applyLayerFlags = 1;
    return options;
  }

  // Writes mJob and reads it into a fresh job; the read job.
  jobstr* RoundTrip(int older = 0, int target = 0, bool includeHidden = true) {
    SaveTivaneFileOptions save;
    save.applicationName = "Tivane Test";
    save.includeHidden = includeHidden ? 1 : 0;
    const auto path = mFolder / "objects.job";
    EXPECT_EQ(WriteJob(mJob, path, save, older, 0, target), 0);
    jobstr* read = jobnew(false);
    EXPECT_EQ(ReadInto(read, path, Open(), nullptr, &mReport), 0);
    return read;
  }

  QorDB::Path* Box(int top, int left, int size) {
    const int v = bortop(mJob) + top;
    const int h = borlef(mJob) + left;
    return QorDB::rec2pat(v, h, v + size, h + size);
  }

  QorDB::Path* Curve(int top, int left) {
    const int v = bortop(mJob) + top;
    const int h = borlef(mJob) + left;
    QorDB::Path* path = QorDB::patbeg(v, h);
    QorDB::patbez(path, v + 100, h, v + 200, h + 100, v + 200, h + 300);
    QorDB::patlin(path, v, h + 300);
    return QorDB::patendclo(path);
  }

  // A text in the form a reader gives back: its paint and its font ahead of
  // the characters, then the end byte, laid out by texcre.
  QorDB::Text* Text(const char* content, int top, int left) {
    std::vector<uint8_t> stream;
    AddParameter(stream, 0, 7);
    AddParameter(stream, 3, 0);
    stream.insert(stream.end(), content, content + std::char_traits<char>::length(content));
    stream.push_back(31);
    auto* textStream = new QorDB::textyp();
    textStream->buffer = std::move(stream);
    textStream->header.originV = bortop(mJob) + top;
    textStream->header.originH = borlef(mJob) + left;
    textStream->header.boxHeight = 50;
    textStream->header.boxWidth = 400;
    texfonini();
    QorDB::Text* text = createText(mJob, textStream, nullptr);
    text->setPaint(7);
    return text;
  }

  static void AddParameter(std::vector<uint8_t>& stream, uint8_t code, int32_t value) {
    stream.push_back(0);
    stream.push_back(code);
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    stream.insert(stream.end(), raw, raw + 4);
  }

  // Gives the paint changes of `y`'s stream the numbers of `x`'s where the
  // two name the same paint.
  static void AlignStreamPaints(const jobstr* a, const QorDB::Text* x, const jobstr* b,
                                QorDB::Text* y) {
    const std::vector<uint8_t>& sx = x->getStream();
    std::vector<uint8_t> sy = y->getStream();
    for (size_t i = 0; i + 6 <= sx.size() && i + 6 <= sy.size(); ++i) {
      if (sx[i] == 31) break;
      if (sx[i] != 0 || sy[i] != 0) continue;
      if (sx[i + 1] == 0 && sy[i + 1] == 0) {
        int32_t px = 0;
        int32_t py = 0;
        std::memcpy(&px, &sx[i + 2], 4);
        std::memcpy(&py, &sy[i + 2], 4);
        if (SamePaint(a, static_cast<uint16_t>(px), b, static_cast<uint16_t>(py))) {
          std::memcpy(&sy[i + 2], &px, 4);
        }
      }
      i += 5;
    }
    y->setStream(std::move(sy));
  }

  // The same paint in two jobs: the same fields, colours by their values.
  // (Paint records are read into paints of the reading job, which need not
  // have the writer's numbers.)
  static bool SamePaint(const jobstr* a, uint16_t pa, const jobstr* b, uint16_t pb) {
    const paityp* x = paipoi(a, pa);
    const paityp* y = paipoi(b, pb);
    if (!x || !y) return x == y;
    // Values count in the separations the file has, screens when the writer
    // has them.
    const auto sameColor = [&](uint16_t ca, uint16_t cb) {
      for (int i = 0; i < orderFreeJob(a); ++i) {
        const int slot = jobSeparationMap(a)[i];
        if (colsep16(a, ca)[slot] != colsep16(b, cb)[slot]) return false;
      }
      return true;
    };
    const bool sameScreen = scrpoi(a, x->scr) ? x->scr == y->scr : !scrpoi(b, y->scr);
    const bool colored = x->fla == kPaintFlat || x->fla == kPaintLinear || x->fla == kPaintCircular;
    return x->fla == y->fla && x->extfla == y->extfla && x->reg == y->reg && x->opa == y->opa &&
           x->blendmode == y->blendmode && sameScreen && x->par1 == y->par1 && x->par2 == y->par2 &&
           std::equal(x->mat, x->mat + 6, y->mat) && (!colored || sameColor(x->col, y->col));
  }

  // Gives each object of `y` the paint number of its twin in `x` when the
  // two name the same paint.
  static void AlignPaints(const jobstr* a, QorDB::Object* x, const jobstr* b, QorDB::Object* y) {
    for (; x && y; x = x->getNext(), y = y->getNext()) {
      if (SamePaint(a, x->getPaint(), b, y->getPaint())) y->setPaint(x->getPaint());
      if (x->asText() && y->asText()) AlignStreamPaints(a, x->asText(), b, y->asText());
      const QorDB::List* lx = x->asList();
      const QorDB::List* ly = y->asList();
      if (lx && ly) AlignPaints(a, lx->getHeader(), b, ly->getHeader());
    }
  }

  // Every layer of both jobs, in order, is equal.
  static void ExpectSameArtwork(jobstr* a, jobstr* b) {
    QorDB::SpatialTree* ta = jobGetSpahan(a);
    QorDB::SpatialTree* tb = jobGetSpahan(b);
    ASSERT_EQ(ta->getCount(), tb->getCount());
    AlignPaints(a, ta->getHeader(), b, tb->getHeader());
    for (QorDB::Object *x = ta->getHeader(), *y = tb->getHeader(); x;
         x = x->getNext(), y = y->getNext()) {
      EXPECT_TRUE(QorDB::objequal(x, y)) << "layer " << x->asLayer()->getName();
    }
  }

  QorGen::RecordingMessageSink mMessages;
  std::filesystem::path mFolder;
  jobstr* mJob = nullptr;
  ReadReport mReport;
};

// Every kind of record, nested, with hidden and locked layers and creators.
TEST_F(ObjectRecordsTest, RoundTripOfEveryKind) {
  for (int target : {0, 18}) {
    SCOPED_TRACE(target);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    mJob = jobnew(false);
    borset(mJob, 200000, 300000);
    QorDB::Layer* first = laynew(mJob, "Artwork", 0, nullptr);
    QorDB::Path* plain = Box(10, 20, 100);
    plain->setPaint(5);
    auto* creator = new TestCreator(mJob);
    creator->value = 1234;
    plain->setObjectCreator(creator);
    plain->setCreatorTransformation(bortop(mJob) + 7, borlef(mJob) + 9, 2.25, -0.75, 0, 1);
    QorDB::objins(first, plain);
    QorDB::Path* open = Curve(300, 20);
    open->setProperties(QorDB::kPropOpenPath, true);
    open->setPaint(6);
    QorDB::objins(first, open);
    QorDB::Path* overprint = Box(500, 20, 40);
    overprint->setProperties(QorDB::kPropOverprint, true);
    overprint->setPaint(6);
    QorDB::objins(first, overprint);

    QorDB::Sequence* compound = QorDB::comnew();
    compound->setPaint(8);
    QorDB::objins(compound, Box(1000, 1000, 50));
    QorDB::objins(compound, Curve(1100, 1000));
    compound->propagatePaint();
    QorDB::objins(first, compound);
    QorDB::Sequence* overCompound = QorDB::comnew();
    overCompound->setProperties(QorDB::kPropOverprint, true);
    overCompound->setPaint(9);
    QorDB::objins(overCompound, Box(1500, 1000, 50));
    overCompound->propagatePaint();
    QorDB::objins(first, overCompound);

    // Groups keep their paint from version 20; older files give them the
    // default group paint.
    const uint16_t groupPaint = target ? QorDB::getdefgropai() : 3;
    QorDB::Sequence* outer = QorDB::gronew();
    outer->setPaint(groupPaint);
    QorDB::Sequence* inner = QorDB::gronew();
    inner->setPaint(groupPaint);
    QorDB::Path* innerPath = Curve(2000, 2000);
    innerPath->setPaint(4);
    QorDB::objins(inner, innerPath);
    QorDB::objins(outer, inner);
    QorDB::objins(outer, Text("grouped", 2500, 2000));
    inner->setObjectCreator(creator);  // shared: written once, then by number
    QorDB::objins(first, outer);

    for (QorDB::Sequence* sequence : {QorDB::topnew(), QorDB::tipnew()}) {
      sequence->setPaint(2);
      QorDB::Path* base = Curve(3000, 3000);
      base->setPaint(4);
      QorDB::objins(sequence, base);
      QorDB::objins(sequence, Text("on a path", 3100, 3000));
      QorDB::objins(first, sequence);
    }

    QorDB::Layer* hidden = laynew(mJob, "Hidden", 0, nullptr);
    QorDB::Path* hiddenPath = Box(10, 10, 10);
    hiddenPath->setPaint(1);
    QorDB::objins(hidden, hiddenPath);
    layflamod(mJob, hidden, QorDB::kPropHidden, true);
    QorDB::Layer* locked = laynew(mJob, "Locked", 0, nullptr);
    QorDB::Path* lockedPath = Box(20, 10, 10);
    lockedPath->setPaint(1);
    QorDB::objins(locked, lockedPath);
    layflamod(mJob, locked, QorDB::kPropLocked, true);

    jobstr* read = RoundTrip(target ? 1 : 0, target);
    ExpectSameArtwork(mJob, read);
    QorDB::Object* readHidden = jobGetSpahan(read)->getHeader()->getNext();
    ASSERT_NE(readHidden, nullptr);
    EXPECT_TRUE(readHidden->hasProperties(QorDB::kPropHidden, true));
    EXPECT_TRUE(readHidden->getNext()->hasProperties(QorDB::kPropLocked, true));

    QorDB::Layer* readFirst = jobGetSpahan(read)->getHeader()->asLayer();
    ASSERT_NE(readFirst, nullptr);
    QorDB::Object* readPlain = readFirst->getHeader();
    auto* readCreator = dynamic_cast<TestCreator*>(QorDB::getValidObjectCreator(readPlain));
    ASSERT_NE(readCreator, nullptr);
    EXPECT_EQ(readCreator->value, 1234);
    int v = 0;
    int h = 0;
    double m[4] = {};
    readPlain->getCreatorTransformation(v, h, m);
    EXPECT_EQ(v - bortop(read), 7);
    EXPECT_EQ(h - borlef(read), 9);
    EXPECT_DOUBLE_EQ(m[0], 2.25);
    EXPECT_DOUBLE_EQ(m[1], -0.75);
    // The shared creator comes back as one instance.
    QorDB::Object* readOuter = readPlain->getNext()->getNext()->getNext()->getNext()->getNext();
    ASSERT_TRUE(readOuter->hasProperties(QorDB::kPropGroup, true));
    EXPECT_EQ(QorDB::getValidObjectCreator(readOuter->asList()->getHeader()), readCreator);
  }
}

// A damaged file that repeats block 0 after the object records starts the
// creator table again: the creators of the first table are released, so the
// one creator read keeps only its object's reference.
TEST_F(ObjectRecordsTest, RepeatedBlockZeroReleasesTheCreatorTable) {
  QorDB::Layer* layer = laynew(mJob, "Artwork", 0, nullptr);
  QorDB::Path* path = Box(10, 20, 100);
  path->setObjectCreator(new TestCreator(mJob));
  QorDB::objins(layer, path);
  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  const auto written = mFolder / "written.job";
  ASSERT_EQ(WriteJob(mJob, written, save), 0);
  const std::vector<uint8_t> bytes = ReadBytes(written);

  // Copy block 0 (with its frame) right after block 4.
  long zeroStart = -1;
  long zeroEnd = -1;
  long objectsEnd = -1;
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(written)), 0);
  TivaneLib::WalkJobFileBlocks(&file, [&](const TivaneLib::JobFileBlock& block) {
    if (block.tag == 0) {
      zeroStart = block.contentPosition - 8;
      zeroEnd = block.contentPosition + block.length;
    }
    if (block.tag == 4) objectsEnd = block.contentPosition + block.length;
    return true;
  });
  file.Close();
  ASSERT_GE(zeroStart, 0);
  ASSERT_GT(objectsEnd, zeroEnd);
  std::vector<uint8_t> spliced(bytes.begin(), bytes.begin() + objectsEnd);
  spliced.insert(spliced.end(), bytes.begin() + zeroStart, bytes.begin() + zeroEnd);
  spliced.insert(spliced.end(), bytes.begin() + objectsEnd, bytes.end());
  const auto damaged = mFolder / "block0twice.job";
  WriteBytes(damaged, spliced);

  jobstr* read = jobnew(false);
  ASSERT_EQ(ReadInto(read, damaged, Open()), 0);
  QorDB::Object* readPath = jobGetSpahan(read)->getHeader()->asList()->getHeader();
  ASSERT_NE(readPath, nullptr);
  auto* creator = dynamic_cast<TestCreator*>(QorDB::getValidObjectCreator(readPath));
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(creator->getReferenceCount(), 1);
  EXPECT_EQ(creator->GetFileIndex(), 0);
}

// Hidden layers are left out unless asked for; guide layers always.
TEST_F(ObjectRecordsTest, HiddenAndGuideLayersAreLeftOut) {
  QorDB::Layer* shown = laynew(mJob, "Shown", 0, nullptr);
  QorDB::objins(shown, Box(0, 0, 10));
  QorDB::Layer* hidden = laynew(mJob, "Hidden", 0, nullptr);
  QorDB::objins(hidden, Box(0, 0, 10));
  layflamod(mJob, hidden, QorDB::kPropHidden, true);
  QorDB::Layer* guides = laynew(mJob, "Guides", 0, nullptr);
  guides->namedProperties().set("GuideLayer", QorDB::NamedValue(int32_t{1}));
  jobstr* read = RoundTrip(0, 0, false);
  QorDB::SpatialTree* tree = jobGetSpahan(read);
  ASSERT_EQ(tree->getCount(), 1);
  EXPECT_EQ(tree->getHeader()->asLayer()->getName(), "Shown");
}

// Read without their layers, the objects of a file go into the job's current
// list: an open group inside a layer, else the current layer. A job without
// either (only its root on the list stack, or another job's layer there)
// refuses the read before it changes anything, saying why; the objects never
// land in another job.
struct CurrentListCase {
  const char* name;
  bool layer;        // the job read into has a current layer "Target"
  bool openGroup;    // a group of that layer is open on the list stack
  bool otherJobTop;  // another job, made after it, has its layer on the stack
};

class ReadIntoCurrentList : public ObjectRecordsTest,
                            public ::testing::WithParamInterface<CurrentListCase> {};

void PrintTo(const CurrentListCase& c, std::ostream* os) { *os << c.name; }

TEST_P(ReadIntoCurrentList, ObjectsLandInTheCurrentListOrTheReadIsRefused) {
  const CurrentListCase& c = GetParam();
  QorDB::Layer* art = laynew(mJob, "Art", 0, nullptr);
  QorDB::objins(art, Box(100, 100, 50));
  QorDB::objins(art, Box(300, 300, 50));
  SaveTivaneFileOptions save;
  const auto path = mFolder / "two.job";
  ASSERT_EQ(WriteJob(mJob, path, save), 0);

  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  borset(job, 1000, 2000);
  QorDB::List* target = nullptr;
  if (c.layer) target = laynew(job, "Target", 0, nullptr);
  if (c.openGroup) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::addontop(group);
    QorDB::lispus(group);
    target = group;
  }
  jobstr* other = nullptr;
  QorDB::Layer* otherLayer = nullptr;
  if (c.otherJobTop) {
    other = jobnew(false);
    otherLayer = laynew(other, "Other", 0, nullptr);
    ASSERT_EQ(QorDB::liscur(), otherLayer);
  }
  const int layersBefore = LayersController::Instance().GetLayersCount(job);
  mMessages.Clear();

  ReadOptions options = ReadOptions::AllClear();
  options.readBoxes = 1;
  const int result = ReadInto(job, path, options);
  if (otherLayer) {
    EXPECT_EQ(otherLayer->getCount(), 0) << "objects landed in another job";
  }
  EXPECT_EQ(LayersController::Instance().GetLayersCount(job), layersBefore);
  if (target) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(target->getCount(), 2);
    return;
  }
  EXPECT_EQ(result, kReadNoListForObjects);
  ASSERT_EQ(mMessages.Records().size(), 1u);
  const std::string text = mMessages.Texts()[0];
  EXPECT_NE(text.find("has no current layer"), std::string::npos) << text;
  EXPECT_NE(text.find(path.string()), std::string::npos) << text;
  // The job is as it was: no objects, its own border.
  EXPECT_EQ(jobGetSpahan(job)->getCount(), layersBefore);
  EXPECT_EQ(borbot(job) - bortop(job), 1000);
  EXPECT_EQ(borrit(job) - borlef(job), 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIntoCurrentList,
    ::testing::Values(CurrentListCase{"CurrentLayer", true, false, false},
                      CurrentListCase{"OpenGroup", true, true, false},
                      CurrentListCase{"NoLayer", false, false, false},
                      CurrentListCase{"AnotherJobsLayerOnTheStack", false, false, true}),
    [](const ::testing::TestParamInfo<CurrentListCase>& info) { return info.param.name; });

// The open refuses such a read the same way: the job keeps its binding, its
// name, its flags and its writer information, and the file is not named
// the job's.
TEST_F(ObjectRecordsTest, OpenWithoutLayersIntoAJobWithoutALayerIsRefused) {
  QorDB::objins(laynew(mJob, "Art", 0, nullptr), Box(100, 100, 50));
  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  const auto path = mFolder / "one.job";
  ASSERT_EQ(WriteJob(mJob, path, save), 0);

  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  const std::string nameBefore = job->fileState->GetFileName();
  mMessages.Clear();
  ReadOptions options = ReadOptions::AllClear();
  EXPECT_NE(filstr::OpenFile(job, QorSys::FileSpec(path), options, nullptr), 0);
  EXPECT_EQ(job->fileState->GetOpenFlag(), kOpenFlagNew);
  EXPECT_TRUE(job->fileState->fileRef.isEmpty());
  EXPECT_EQ(job->fileState->GetFileName(), nameBefore);
  EXPECT_EQ(jobGetSpahan(job)->getCount(), 0);
  ASSERT_EQ(mMessages.Records().size(), 1u) << ::testing::PrintToString(mMessages.Texts());
  EXPECT_NE(mMessages.Texts()[0].find("has no current layer"), std::string::npos);

  // The editor's open of the same file into the same job reads it whole.
  EXPECT_EQ(filstr::OpenFile(job, QorSys::FileSpec(path), ReadOptions{}, nullptr), 0);
  ASSERT_NE(TivaneLib::FindLayer(job, "Art"), nullptr);
  EXPECT_EQ(TivaneLib::FindLayer(job, "Art")->getCount(), 1);
}

// A block 4 nested beyond the cap makes the whole read a damaged file, and
// the job stays usable.
TEST_F(ObjectRecordsTest, DeepNestingInAJobFileIsDamage) {
  SaveTivaneFileOptions save;
  save.applicationName = "Tivane Test";
  const auto path = mFolder / "deep.job";
  ASSERT_EQ(WriteJob(mJob, path, save), 0);
  std::vector<uint8_t> bytes = ReadBytes(path);
  Bytes content;
  for (int i = 0; i < kMaxObjectNesting + 10; ++i) content.i32(0x810).u8(0);
  const Bytes block = Bytes().block(4, content);
  bytes.insert(bytes.end() - 4, block.data().begin(), block.data().end());
  WriteBytes(path, bytes);
  jobstr* read = jobnew(false);
  EXPECT_EQ(ReadInto(read, path, Open()), QorSys::kFilErrDamagedJob);
  EXPECT_NE(laynew(read, "After", 0, nullptr), nullptr);
}

// Files of version 10 have no block lengths: tag 4 is followed directly by
// the records (each path with its own paint) and the reader goes on after
// their end record.
TEST_F(ObjectRecordsTest, Version10ObjectsWithoutBlockLength) {
  Bytes bytes = Header('1', '0', QorDB::getppi(), 200000 * 127, 300000 * 127);
  bytes.i32(4);
  bytes.i32(0x2010).text("Old").u8(1);  // version-10 layer record
  bytes.i32(0x10);                      // compound without paint or creator
  // Paint records without length: a flat paint of the file's (no)
  // separations, then kind 12, which is read as paint 0.
  for (const int kind : {0, 12}) {
    bytes.i32(1).u8(kind);
    bytes.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10).i32(20);
  }
  bytes.i32(0).i32(0).i32(0);  // compound, layer, top level
  bytes.i32(5);
  const auto path = mFolder / "v10.job";
  WriteBytes(path, bytes.data());
  jobstr* read = jobnew(false);
  ASSERT_EQ(ReadInto(read, path, Open()), 0);
  QorDB::Layer* layer = TivaneLib::FindLayer(read, "Old");
  ASSERT_NE(layer, nullptr);
  ASSERT_EQ(layer->getCount(), 1);
  const QorDB::List* compound = layer->getHeader()->asList();
  ASSERT_NE(compound, nullptr);
  EXPECT_EQ(compound->getPaint(), 2);  // the fixed paint that paints nothing
  EXPECT_EQ(compound->getTail()->getPaint(), 0);
}

// Files before version 10 have no layers: a plain open makes the layer
// "LAYER DEFAULT" for their objects, an inserting read puts them into the
// current layer.
TEST_F(ObjectRecordsTest, FilesBeforeVersion10GetALayer) {
  Bytes bytes = Header('0', '9', QorDB::getppi(), 200000, 300000);
  bytes.i32(4);
  for (int i = 0; i < 2; ++i) {
    bytes.i32(1).u8(0);  // a path with a flat paint of no separations
    bytes.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10 + i).i32(20);
  }
  bytes.i32(0x10);  // a compound, its paint that of its first path
  bytes.i32(1).u8(0).i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(30).i32(40);
  bytes.i32(0);
  bytes.i32(0);  // the top level
  bytes.i32(5);
  const auto path = mFolder / "v9.job";
  WriteBytes(path, bytes.data());

  jobstr* read = jobnew(false);
  const int layersBefore = jobGetSpahan(read)->getCount();
  ASSERT_EQ(ReadInto(read, path, Open()), 0);
  EXPECT_EQ(jobGetSpahan(read)->getCount(), layersBefore + 1);
  QorDB::Layer* layer = TivaneLib::FindLayer(read, "LAYER DEFAULT");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->getCount(), 3);

  jobstr* into = jobnew(false);
  QorDB::Layer* current = laynew(into, "Mine", 0, nullptr);
  ASSERT_EQ(laycur(into), current);
  const int layersInto = jobGetSpahan(into)->getCount();
  ReadOptions insert = Open();
  insert.insertMode = 1;
  ASSERT_EQ(ReadInto(into, path, insert), 0);
  EXPECT_EQ(jobGetSpahan(into)->getCount(), layersInto);
  EXPECT_EQ(current->getCount(), 3);
}

// A hidden layer that prints is reported after the read.
TEST_F(ObjectRecordsTest, HiddenPrintingLayerIsReported) {
  QorDB::Layer* hidden = laynew(mJob, "Hidden", 0, nullptr);
  QorDB::objins(hidden, Box(0, 0, 10));
  layflamod(mJob, hidden, QorDB::kPropHidden, true);
  mMessages.Clear();
  RoundTrip();
  int shown = 0;
  for (const auto& record : mMessages.Records()) {
    const std::string text = QorSys::Uni16ToUTF8String(record.text);
    if (text.find("hidden layers that print") == std::string::npos) continue;
    EXPECT_EQ(text.rfind("Job file \"", 0), 0u) << text;
    ++shown;
    EXPECT_EQ(record.severity, 2);
    EXPECT_EQ(record.volatility, 1);
  }
  EXPECT_EQ(shown, 1);
}

// ---- Records read directly -----------------------------------------------------

class RecordBytesTest : public ObjectRecordsTest {
 protected:
  // Reads `bytes` as a list of records of file version `version` into a
  // new group; the result of readListOfObjects or the file error.
  int ReadList(const Bytes& bytes, int version, QorDB::List* list,
               TivaneCore::ObjectFileIDMap* map = nullptr) {
    const auto path = mFolder / "records.bin";
    WriteBytes(path, bytes.data());
    QorSys::fil file;
    QorSys::filerrrec record;
    EXPECT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    SetReadVersion(version);
    int result = 0;
    try {
      result = readListOfObjects(list, mJob, &file, 0x810, 0, nullptr, map, Open(), &mReport);
    } catch (const QorSys::FileError& error) {
      result = error.code();
    }
    file.Close();
    return result;
  }

  // A paint record of a file of `version`: for `flat` the flat paint of the
  // file's separations (the file has none: FlatOfNothing), else kind 12,
  // which reads as paint 0.
  static Bytes PaintRecord(bool flat, int version = 20) {
    Bytes b;
    if (version >= 18) {
      b.i32(1);
    } else if (version >= 14) {
      b.u16(1);
    }
    return b.u8(flat ? 0 : 12);
  }
  uint16_t FlatOfNothing() const {
    const uint8_t none[64] = {};
    return painewflat(mJob, 0, none, kOpaque, Normal, kNoSoftMask, GetDefaultScreenFromFile(mJob),
                      false);
  }

  Bytes PathRecord(int kind, bool flat, bool withPaint, bool withCreator, int version = 20) {
    Bytes b;
    b.i32(kind);
    if (withPaint) b.append(PaintRecord(flat, version).data());
    if (withCreator) b.u8(0);
    // An open path of one line from (0, 0) to (10, 20), relative to the ruler
    // (file units equal job units at the job's resolution).
    b.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10).i32(20);
    return b;
  }

  QorDB::Sequence* mList = QorDB::gronew();
  ~RecordBytesTest() override { QorDB::objrem(mList); }
};

// The layout of one path record, pinned byte by byte.
TEST_F(RecordBytesTest, PathRecordLayout) {
  const auto path = mFolder / "written.bin";
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
  QorDB::Path* line = QorDB::patbeg(bortop(mJob), borlef(mJob));
  QorDB::patlin(line, bortop(mJob) + 10, borlef(mJob) + 20);
  QorDB::patend(line);
  line->setPaint(2);
  line->setProperties(QorDB::kPropOpenPath, true);
  wriobj(mJob, &file, line, 0, 0, 20, nullptr);
  ASSERT_EQ(file.Close(), 0);
  QorDB::objrem(line);
  const Bytes expected = Bytes()
                             .i32(0x101)
                             .i32(3)  // paint 2: flat, no separations, no screen
                             .u8(0)
                             .u16(0xFFFE)
                             .u8(0)  // no creator
                             .i32(2)
                             .u8(0)
                             .u8(0)
                             .i32(0)
                             .i32(0)
                             .u8(1)
                             .i32(10)
                             .i32(20);
  EXPECT_EQ(ReadBytes(path), expected.data());
}

// The version rules of paint and creator parts, as one table.
TEST_F(RecordBytesTest, VersionRules) {
  struct Case {
    int version;
    bool compoundPaint;  // the compound carries a paint record
    bool pathPaints;     // its paths carry their own
    bool creators;       // records carry creator parts
  };
  for (const Case& c : {Case{10, false, true, false}, Case{11, true, false, false},
                        Case{15, true, false, true}, Case{20, true, false, true}}) {
    SCOPED_TRACE(c.version);
    Bytes b;
    b.i32(0x10);
    if (c.compoundPaint) b.append(PaintRecord(true, c.version).data());
    if (c.creators) b.u8(0);
    b.append(PathRecord(1, false, c.pathPaints, c.creators, c.version).data());
    b.append(PathRecord(1, true, c.pathPaints, c.creators, c.version).data());
    b.i32(0);  // end of the compound
    b.i32(0);  // end of the list
    QorDB::Sequence* list = QorDB::gronew();
    ASSERT_EQ(ReadList(b, c.version, list), 0);
    QorDB::Object* compound = list->getHeader();
    ASSERT_NE(compound, nullptr);
    ASSERT_TRUE(compound->hasProperties(QorDB::kPropCompound, true));
    // The compound's paint, or each path's own: paint 0, then the flat one.
    const uint16_t flat = FlatOfNothing();
    ASSERT_NE(flat, 0);
    const uint16_t expected = c.compoundPaint ? flat : 0;
    EXPECT_EQ(compound->getPaint(), expected);
    EXPECT_EQ(compound->asList()->getHeader()->getPaint(), c.compoundPaint ? flat : 0);
    EXPECT_EQ(compound->asList()->getTail()->getPaint(), flat);
    QorDB::objrem(list);
  }
}

// A group's paint record is written from version 20 only.
TEST_F(RecordBytesTest, GroupPaintFromVersion20) {
  for (int version : {19, 20}) {
    Bytes b;
    b.i32(0x810).u8(0);
    b.append(PathRecord(1, true, true, true).data());
    b.i32(0);
    if (version >= 20) b.append(PaintRecord(true).data());
    b.i32(0);
    QorDB::Sequence* list = QorDB::gronew();
    ASSERT_EQ(ReadList(b, version, list), 0);
    ASSERT_NE(list->getHeader(), nullptr);
    EXPECT_EQ(list->getHeader()->asList()->getCount(), 1);
    QorDB::objrem(list);
  }
}

// A tip sequence with two paths is not a text on a path: it becomes a group.
TEST_F(RecordBytesTest, TipSequenceWithTwoPathsBecomesGroup) {
  Bytes b;
  b.i32(0x210);
  b.append(PathRecord(1, true, true, true).data());
  b.append(PathRecord(1, true, true, true).data());
  b.i32(0).i32(0);
  ASSERT_EQ(ReadList(b, 20, mList), 0);
  QorDB::Object* sequence = mList->getHeader();
  ASSERT_NE(sequence, nullptr);
  EXPECT_FALSE(sequence->hasProperties(QorDB::kPropTip, true));
  EXPECT_TRUE(sequence->hasProperties(QorDB::kPropGroup, true));
}

// Objects outside the job square are dropped, the numbering goes on.
TEST_F(RecordBytesTest, ObjectOutsideTheSquareIsDropped) {
  Bytes b;
  b.i32(1).append(PaintRecord(true).data()).u8(0);
  // x = 10,000,001 in absolute terms: relative to the ruler origin.
  const int far = 10000001 - rulh(mJob);
  b.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(0).i32(far);
  b.append(PathRecord(1, true, true, true).data());
  b.i32(0);
  TivaneCore::ObjectFileIDMap map;
  ASSERT_EQ(ReadList(b, 20, mList, &map), 0);
  EXPECT_EQ(mList->getCount(), 1);
  EXPECT_EQ(map.GetCount(), 2);
  // The dropped path was freed: its number finds no object, the next one
  // the path that was kept.
  EXPECT_EQ(map.GetObject(1), nullptr);
  EXPECT_EQ(map.GetObject(2), mList->getHeader());
  EXPECT_EQ(map.GetID(mList->getHeader()), 2);
}

// Objects freed while they are read leave null entries, a freed list with
// every object inside it: a path out of the square inside a group, and a
// group at the root, where only layers are kept.
TEST_F(RecordBytesTest, FreedListsLeaveNullEntries) {
  const int far = 10000001 - rulh(mJob);
  Bytes outside;
  outside.i32(0x810).u8(0);
  outside.append(PathRecord(1, true, true, true).data());
  outside.i32(1).append(PaintRecord(true).data()).u8(0);
  outside.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(0).i32(far);
  outside.i32(0).append(PaintRecord(true).data());  // end of the group, its paint
  outside.append(PathRecord(1, true, true, true).data());
  outside.i32(0);
  TivaneCore::ObjectFileIDMap map;
  ASSERT_EQ(ReadList(outside, 20, mList, &map), 0);
  ASSERT_EQ(mList->getCount(), 2);
  ASSERT_EQ(map.GetCount(), 4);
  QorDB::Object* group = mList->getHeader();
  EXPECT_EQ(map.GetObject(1), group->asList()->getHeader());
  EXPECT_EQ(map.GetObject(2), nullptr);
  EXPECT_EQ(map.GetObject(3), group);
  EXPECT_EQ(map.GetObject(4), mList->getTail());

  // At the root only layers are kept: a group there goes with its paths.
  Bytes atRoot;
  atRoot.i32(0x810).u8(0);
  atRoot.append(PathRecord(1, true, true, true).data());
  atRoot.i32(0).append(PaintRecord(true).data());
  atRoot.i32(0);
  const auto path = mFolder / "root.bin";
  WriteBytes(path, atRoot.data());
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  SetReadVersion(20);
  TivaneCore::ObjectFileIDMap rootMap;
  EXPECT_EQ(readListOfObjects(jobGetSpahan(mJob), mJob, &file, 0, 0, nullptr, &rootMap, Open(),
                              &mReport),
            0);
  file.Close();
  EXPECT_EQ(rootMap.GetCount(), 2);
  EXPECT_EQ(rootMap.GetObject(1), nullptr);
  EXPECT_EQ(rootMap.GetObject(2), nullptr);
}

// The paths of a text's hive list are written without paint records and
// read back that way, with paint 1.
TEST_F(RecordBytesTest, HiveListRoundTrip) {
  const auto path = mFolder / "hive.bin";
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
  QorDB::Sequence* hive = QorDB::gronew();
  for (int i = 0; i < 2; ++i) {
    QorDB::Path* line = QorDB::patbeg(bortop(mJob) + i, borlef(mJob));
    QorDB::patlin(line, bortop(mJob) + 10, borlef(mJob) + 20 + i);
    QorDB::patend(line);
    line->setPaint(5);
    QorDB::objins(hive, line);
  }
  wrilis(mJob, &file, hive, 1, 0, 20, nullptr);
  ASSERT_EQ(file.Close(), 0);

  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  SetReadVersion(20);
  QorDB::Sequence* read = QorDB::gronew();
  EXPECT_EQ(readListOfObjects(read, mJob, &file, kRecordText, 1, nullptr, nullptr, Open(),
                              &mReport),
            0);
  // The whole list was consumed, its end record included.
  EXPECT_EQ(QorSys::filpos(&file), QorSys::filgeteof(&file));
  file.Close();
  ASSERT_EQ(read->getCount(), 2);
  QorDB::Object* x = hive->getHeader();
  for (QorDB::Object* y = read->getHeader(); y; y = y->getNext(), x = x->getNext()) {
    EXPECT_EQ(y->getPaint(), 1);
    y->setPaint(x->getPaint());
    EXPECT_TRUE(QorDB::objequal(x, y));
  }
  QorDB::objrem(read);
  QorDB::objrem(hive);
}

// A text record carries its contour group first; the text read back keeps it
// as its cached outlines, numbered in the file-number map.
TEST_F(RecordBytesTest, TextKeepsTheContourGroupReadWithIt) {
  const auto path = mFolder / "text.bin";
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::saveFile(&file, &record, QorSys::FileSpec(path), 0), 0);
  QorDB::Sequence* hive = QorDB::gronew();
  for (int i = 0; i < 2; ++i) {
    QorDB::objins(hive, QorDB::rec2pat(bortop(mJob) + i, borlef(mJob), bortop(mJob) + 10,
                                       borlef(mJob) + 20 + i));
  }
  QorDB::Text* text = QorDB::texnew();
  text->setStream({'a', 'b', 31});
  QorSys::FilWrite32(&file, kRecordText);
  wrilis(mJob, &file, hive, 1, 0, 20, nullptr);
  WriteFontInfoData fonts;
  WriteText(mJob, &file, text, fonts);
  QorSys::FilWrite32(&file, 0);
  ASSERT_EQ(file.Close(), 0);

  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
  SetReadVersion(20);
  texfilreaini(&file, QorDB::getppi(), 20);
  TivaneCore::ObjectFileIDMap map;
  QorDB::Sequence* read = QorDB::gronew();
  EXPECT_EQ(readListOfObjects(read, mJob, &file, 0, 0, nullptr, &map, Open(), &mReport), 0);
  file.Close();
  ASSERT_EQ(read->getCount(), 1);
  const QorDB::Text* back = read->getHeader()->asText();
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->getPaths(), nullptr);
  ASSERT_NE(back->getPaths()->asList(), nullptr);
  EXPECT_EQ(back->getPaths()->asList()->getCount(), 2);
  // The two contour paths and the text hold numbers 1, 2 and 3.
  EXPECT_EQ(map.GetObject(1), back->getPaths()->asList()->getHeader());
  EXPECT_EQ(map.GetObject(3), back);
  QorDB::objrem(read);
  QorDB::objrem(hive);
  QorDB::objrem(text);
}

// An unknown kind ends the list. With a report it is the report's damage
// (the file's reader says it, naming the file); without one, message 103
// says it in words.
TEST_F(RecordBytesTest, UnknownKindGivesMessage103) {
  Bytes b;
  b.append(PathRecord(1, true, true, true).data());
  b.i32(0x77);
  ASSERT_EQ(ReadList(b, 20, mList), 1);
  EXPECT_EQ(mList->getCount(), 1);
  EXPECT_EQ(mReport.damage, ArtworkDamage::kUnknownKind);
  EXPECT_EQ(mReport.unknownKind, 0x77);
  EXPECT_EQ(mReport.objectsRead, 1);
  EXPECT_EQ(DescribeArtworkDamage(mReport),
            "an object record of unknown kind 119 ends a list of objects");
  for (const auto& message : mMessages.Records()) EXPECT_NE(message.number, 103);

  QorDB::List* other = QorDB::gronew();
  QorSys::fil file;
  QorSys::filerrrec record;
  ASSERT_GE(QorSys::openFile(&file, &record, QorSys::FileSpec(mFolder / "records.bin")), 0);
  EXPECT_EQ(readListOfObjects(other, mJob, &file, 0x810, 0, nullptr, nullptr, Open(), nullptr), 1);
  file.Close();
  QorDB::objrem(other);
  bool found = false;
  for (const auto& message : mMessages.Records()) {
    if (message.number != 103) continue;
    found = true;
    EXPECT_NE(QorSys::Uni16ToUTF8String(message.text).find("unknown kind"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

// Nesting beyond the cap is damage, without running deep on the stack.
TEST_F(RecordBytesTest, NestingTooDeepIsDamage) {
  Bytes b;
  for (int i = 0; i < 100000; ++i) b.i32(0x810).u8(0);
  EXPECT_EQ(ReadList(b, 20, mList), QorSys::kFilErrDamagedJob);
  EXPECT_EQ(mList->getCount(), 0);
}

// A read refused for its depth leaves the next one the whole depth: groups
// nested to the cap still read after any number of refused reads (version
// 19: a group's paint record follows from version 20 only).
TEST_F(RecordBytesTest, RefusedDepthLeavesLaterReadsTheirDepth) {
  Bytes tooDeep;
  for (int i = 0; i < kMaxObjectNesting + 10; ++i) tooDeep.i32(0x810).u8(0);
  for (int i = 0; i < 3; ++i) {
    QorDB::Sequence* scratch = QorDB::gronew();
    EXPECT_EQ(ReadList(tooDeep, 19, scratch), QorSys::kFilErrDamagedJob);
    QorDB::objrem(scratch);
  }
  // The list read takes one level, each group one more.
  const int groups = kMaxObjectNesting - 1;
  Bytes deepest;
  for (int i = 0; i < groups; ++i) deepest.i32(0x810).u8(0);
  for (int i = 0; i <= groups; ++i) deepest.i32(0);
  ASSERT_EQ(ReadList(deepest, 19, mList), 0);
  int depth = 0;
  for (const QorDB::Object* o = mList->getHeader(); o && o->asList(); o = o->asList()->getHeader()) {
    ++depth;
  }
  EXPECT_EQ(depth, groups);
}

// A creator body longer than what is left is damage; an unknown creator id
// reads as no creator and the reader goes on after its body.
TEST_F(RecordBytesTest, CreatorBodies) {
  Bytes unknown;
  unknown.i32(1).append(PaintRecord(true).data());
  unknown.u8(11).i32(0).i32(0);
  for (int i = 0; i < 4; ++i) unknown.i32(0).i32(0);
  unknown.i32(0).i32(0x1ABCDEF).i32(6).i32(1).u16(2);  // unknown id, 6 body bytes
  unknown.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10).i32(20);
  unknown.i32(0);
  ASSERT_EQ(ReadList(unknown, 20, mList), 0);
  ASSERT_EQ(mList->getCount(), 1);
  EXPECT_EQ(QorDB::getValidObjectCreator(mList->getHeader()), nullptr);

  Bytes tooLong;
  tooLong.i32(1).append(PaintRecord(true).data());
  tooLong.u8(11).i32(0).i32(0);
  for (int i = 0; i < 4; ++i) tooLong.i32(0).i32(0);
  tooLong.i32(0).i32(static_cast<int32_t>(kTestCreatorId)).i32(1000000).i32(0);
  QorDB::Sequence* list = QorDB::gronew();
  EXPECT_EQ(ReadList(tooLong, 20, list), QorSys::kFilErrDamagedJob);
  QorDB::objrem(list);

  Bytes outOfRange;
  outOfRange.i32(1).append(PaintRecord(true).data());
  outOfRange.u8(11).i32(0).i32(0);
  for (int i = 0; i < 4; ++i) outOfRange.i32(0).i32(0);
  outOfRange.i32(99);  // a creator number never given
  outOfRange.i32(2).u8(0).u8(0).i32(0).i32(0).u8(1).i32(10).i32(20);
  outOfRange.i32(0);
  list = QorDB::gronew();
  crefilini();
  EXPECT_EQ(ReadList(outOfRange, 20, list), 0);
  ASSERT_EQ(list->getCount(), 1);
  EXPECT_EQ(QorDB::getValidObjectCreator(list->getHeader()), nullptr);
  QorDB::objrem(list);
}

}  // namespace
