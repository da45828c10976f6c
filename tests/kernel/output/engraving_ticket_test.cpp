// Engraving tickets and test-cut areas: tickets built by hand after the
// format's table are read (magic, revision 3 against 4, the image-flag
// rules, every position and length checked against the file) and updated
// byte for byte (status, name, histogram, replaced, dropped and appended
// lines, even padding, the run and log sections, the further rectangles);
// an update that cannot write leaves the status at 1. Test-cut areas are
// made, found and renumbered. The ticket export finds the tickets of a job's
// folder, checks their size and parameters, writes one engraving image per
// separation (checked with libtiff) and updates each ticket.
#include <kernel/output/engraving_ticket.h>
#include <kernel/output/gravure_jobticket.h>

#include "tests/kernel/output/output_test_util.h"
#include "tests/kernel/output/tiff_read_back.h"
#include "tests/support/file_size_limit.h"

#include <kernel/creator/shapes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/path.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>
#include <syslib/localization.h>
#include <syslib/progress.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace OutputTest;
using TivaneLib::ticoutpartyp;

namespace {

using TicketFile = std::vector<uint8_t>;

// Stores v with its high byte first, so 0x01020304 becomes 01 02 03 04. When the field ends past
// the buffer, the buffer grows and the gap is filled with zeros. The expected tickets rely on this
// where an update makes the file longer.
void TicketPut32(TicketFile& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
// Reads what TicketPut32 stores. It does not check the length, so the buffer must hold four bytes
// from `at`; tests that read a shortened file compare its size first.
uint32_t TicketGet32(const TicketFile& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
// Copies by the string's length and adds no terminator. NULs inside `text` are therefore kept, and
// a caller that needs a closing NUL must put it in the string itself, as ExpectedTicket does for
// the name.
void TicketPutText(TicketFile& b, size_t at, const std::string& text) {
  if (b.size() < at + text.size()) b.resize(at + text.size());
  std::memcpy(b.data() + at, text.data(), text.size());
}

// A ticket laid out as an engraver writes one: the fixed sections, then the
// text section and the log block at the end.
struct HandTicket {
  uint32_t revision = 4;
  // Positions of the sections in the file. Build writes them into the header or into the directory
  // at A, and the reader has to find everything through those entries. A test moves a section by
  // changing the member before Build, or makes an entry lie by patching the built bytes.
  uint32_t A = 200, B = 300, C = 320, N = 400, H = 700, D = 1760, E = 3300, F = 7300, P = 7400;
  uint32_t X = 7500;
  std::string lines = "PantoneColor=old\r\n";
  uint32_t logLength = 40;
  uint32_t logCount = 7;
  uint32_t axial = 123450;           // 1/100 mm
  uint32_t circumference = 6543210;  // 1/10000 mm
  // Left, top, right and bottom of area 1, measured from the border in 1/100 mm: {100, 300, 600,
  // 500} runs from 1.00, 3.00 to 6.00, 5.00 mm.
  uint32_t first[4] = {};            // F + 32
  uint32_t further = 0;              // E + 52
  // Start along the axis, start along the circumference and the two sizes, in 1/1000 mm, unlike
  // the first rectangle, which holds end points in 1/100 mm. {10000, 1000, 2500, 3000} starts at
  // 10.00, 1.00 mm and measures 2.50 by 3.00 mm.
  uint32_t rects[3][4] = {};         // E + 60 + k * 268
  uint32_t flags = 0x10;
  // Entry 1 is the resolution and entry 3 the oversampling factor; JobTicket sets these two to
  // steer the export.
  uint32_t parameters[4] = {3, 200, 0, 4};
  uint32_t parametersPresent = 1;

  // The 32 bytes in front of the text lines. They count towards the text length, and the marker in
  // the last byte lets the byte comparison show that an update carries the head over unchanged.
  std::string Head() const {
    std::string head(32, '\0');
    head.replace(0, 5, "TEXT1");
    head[31] = '\x7f';
    return head;
  }
  uint32_t TextLength() const { return static_cast<uint32_t>(32 + lines.size()); }
  // The log starts ten bytes after the text, not right behind it. With the default lines the text
  // is 32 + 18 = 50 bytes long, so it ends at 7550, the log starts at 7560 and the file is 7600
  // bytes long.
  uint32_t Y() const { return X + TextLength() + 10; }

  TicketFile Build() const {
    // The buffer has its final size from the start, so with the default positions the writes below
    // all land inside it and the bytes between sections stay zero.
    TicketFile b(Y() + logLength, 0);
    TicketPutText(b, 0, "form");
    b[4] = static_cast<uint8_t>(revision >> 8);
    b[5] = static_cast<uint8_t>(revision);
    TicketPut32(b, 10, B);
    TicketPut32(b, 14, C);
    TicketPut32(b, 76, H);
    TicketPut32(b, 84, D);
    TicketPut32(b, 92, A);
    TicketPut32(b, 96, N);
    TicketPut32(b, 104, E);
    TicketPut32(b, A, F);
    TicketPut32(b, A + 4, 0xA4A4A4A4);  // not interpreted, carried over
    TicketPut32(b, A + 8, X);
    TicketPut32(b, A + 12, TextLength());
    TicketPut32(b, A + 24, Y());
    TicketPut32(b, A + 28, logLength);
    TicketPut32(b, A + 56, P);
    TicketPut32(b, A + 60, parametersPresent);
    TicketPut32(b, B + 8, axial);
    TicketPut32(b, C, circumference);
    for (int i = 0; i < 4; ++i) TicketPut32(b, F + 32 + 4 * i, first[i]);
    TicketPut32(b, E + 52, further);
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 4; ++i) TicketPut32(b, E + 60 + k * 268 + 4 * i, rects[k][i]);
    }
    TicketPut32(b, E + 3952, flags);
    // The parameters are written only when they are marked present. A test can then set P to
    // 0x10000000 without the buffer growing to that position.
    if (parametersPresent != 0) {
      for (int i = 0; i < 4; ++i) TicketPut32(b, P + 36 + 4 * i, parameters[i]);
    }
    TicketPutText(b, N + 32, "old name");
    TicketPutText(b, X, Head() + lines);
    TicketPutText(b, Y(), "LOGHEAD");
    TicketPut32(b, Y() + 32, logCount);
    return b;
  }
};

// Keeps the cylinder size that the reader hands over, in mm. The fixture opens the ticket files
// itself and passes them to the reader, so the remaining answers are fixed values.
class TicketHost : public TivaneLib::GravureJobticket::Interface {
 public:
  void SetEngravingWidth(float mm) override { width = mm; }
  void SetEngravingCircumference(float mm) override { circumference = mm; }
  int OpenTicket(QorSys::fil*, const QorSys::filref*, const std::string&) override { return 1; }
  bool StopOnSizeMismatch(const std::string&) override { return true; }
  void Report(uint32_t, const std::string&, int) override {}
  void TiffCreated(const QorSys::FileSpec&) override {}
  float width = 0;
  float circumference = 0;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which
// then fails the comparison in the calling test.
TicketFile TicketFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class EngravingTicketTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    // One job unit is 1/100 mm: the ticket's values are job lengths.
    QorDB::setppi(2540);
    // filsavall is global, so its value is kept here and put back in TearDown; otherwise the 0
    // would carry over into later tests.
    mSavedFilsavall = filsavall;
    filsavall = 0;
    mPreviousSink = QorGen::SetMessageSink(&mMessages);
    // The box is given as top, left, bottom, right: the border starts at 2000 from the left and
    // 1000 from the top. Neither is zero, so a position that is not taken relative to the border
    // gives a wrong number in the tests, and the two differ, so swapped axes show as well.
    setbox(mJob, getcurrentboxtype(mJob), {1000, 2000, 9000, 12000}, false, false, false);
    ASSERT_EQ(borlef(mJob), 2000);
    ASSERT_EQ(bortop(mJob), 1000);
  }
  void TearDown() override {
    QorGen::SetMessageSink(mPreviousSink);
    filsavall = mSavedFilsavall;
    QorDB::setppi(mUnitsPerInch);
    OutputFixture::TearDown();
  }

  std::filesystem::path Write(const TicketFile& bytes, const std::string& name = "Orange1") {
    const auto path = ScratchPath(name);
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is returned and the file is opened for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  // Reads a ticket in the two steps the library needs: first the sections and their checks, then
  // the text and log buffers. The second step depends on positions the first has accepted, so it
  // is left out when the first fails. The first result is returned.
  int Read(const std::filesystem::path& path, ticoutpartyp& record) {
    QorSys::fil file;
    EXPECT_EQ(QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)), 0);
    int result = TivaneLib::readEngravingTicket(&record, &file, mJob, mHost);
    if (result == 0) {
      EXPECT_EQ(TivaneLib::loadEngravingTicketBuffers(&record, &file), 0);
    }
    file.Close();
    return result;
  }
  // Opens the ticket for modification and updates it from a record filled by an earlier Read. The
  // caller sets record.imageName in between, and mHistogram and mRuns supply the tone counts and
  // blank rows that are written.
  int Update(const std::filesystem::path& path, ticoutpartyp& record, int slot) {
    QorSys::fil file;
    QorSys::filref ref;
    ref.convertFromFileSpec(QorSys::FileSpec(path));
    EXPECT_EQ(QorSys::filsavmod(&file, nullptr, ref), 0);
    return TivaneLib::updateEngravingTicket(mJob, &file, &record, slot, mHistogram, mRuns);
  }
  // Counts the messages equal to the whole text, so a test can require that something is said
  // exactly once.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& t : mMessages.Texts()) n += t == text ? 1 : 0;
    return n;
  }
  // The path must be one whose creator is a crebox, as the test-cut areas are; the result of the
  // cast is used directly.
  int AreaType(QorDB::Path* path) const {
    return dynamic_cast<crebox*>(QorDB::getValidObjectCreator(path))->GetType();
  }
  // Area 1 at 1.00, 3.00 to 6.00, 5.00 mm from the border; area 2 at 10.00,
  // 1.00 mm, 2.50 by 3.00 mm.
  void TwoAreas() {
    // The arguments after the number are left, right, top and bottom in job units. Less the
    // border, 2100 and 2600 become 1.00 and 6.00 mm along the axis, and 1300 and 1500 become 3.00
    // and 5.00 mm along the circumference.
    ASSERT_EQ(TivaneLib::GravureJobticket::MakeTestcutArea(mJob, 1, 2100, 2600, 1300, 1500), 0);
    ASSERT_EQ(TivaneLib::GravureJobticket::MakeTestcutArea(mJob, 2, 3000, 3250, 1100, 1400), 0);
  }

  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPreviousSink = nullptr;
  TicketHost mHost;
  uint32_t mHistogram[256] = {};
  TivaneLib::EngravingRuns mRuns;
  int mSavedFilsavall = 0;
  // Taken when the fixture is constructed, before SetUp changes the unit, so TearDown can restore
  // the value that was there.
  int mUnitsPerInch = QorDB::getppi();
};

TEST_F(EngravingTicketTest, ReadsTheCylinderAndRevisionFourParameters) {
  HandTicket t;
  ticoutpartyp record;
  ASSERT_EQ(Read(Write(t.Build()), record), 0);
  // 123450 hundredths of a millimetre are 1234.5 mm, and 6543210 ten-thousandths are 654.321 mm.
  // The two lengths are stored at different scales.
  EXPECT_FLOAT_EQ(mHost.width, 1234.5F);
  EXPECT_FLOAT_EQ(mHost.circumference, 654.321F);
  EXPECT_EQ(record.revision, 4);
  EXPECT_EQ(record.textSection, 7500);
  EXPECT_EQ(record.textLength, static_cast<int32_t>(t.TextLength()));
  EXPECT_EQ(record.flags, 0x10);
  // The loaded text still begins with its 32-byte head. Building a string from the bare pointer
  // also needs a NUL behind the last line, so this checks that the buffer is terminated.
  EXPECT_EQ(std::string(record.text.data() + 32), t.lines);
  ASSERT_EQ(record.log.size(), 40U);
  int32_t values[4] = {};
  QorSys::fil file;
  ASSERT_EQ(QorSys::openFile(&file, nullptr, QorSys::FileSpec(ScratchPath("Orange1"))), 0);
  ASSERT_TRUE(TivaneLib::readEngravingParameters(record, &file, values));
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[1], 200);
  EXPECT_EQ(values[3], 4);

  // Revision 3 has no engraving parameters; an unknown revision is read on.
  for (uint32_t revision : {3U, 7U}) {
    // `file` is still the revision 4 ticket with its parameters in place. A refusal for revision 3
    // therefore comes from the revision in the record, not from absent data, while 7 is handled
    // like 4.
    HandTicket old;
    old.revision = revision;
    ticoutpartyp r3;
    ASSERT_EQ(Read(Write(old.Build(), "old"), r3), 0) << revision;
    EXPECT_EQ(TivaneLib::readEngravingParameters(r3, &file, values), revision >= 4) << revision;
  }
  EXPECT_TRUE(mMessages.Texts().empty());
}

TEST_F(EngravingTicketTest, DamagedTicketsAreRejected) {
  struct Case {
    const char* what;
    void (*damage)(HandTicket&, TicketFile&);
  };
  // Each case changes one thing in a ticket that otherwise reads well. Some positions lie inside
  // the file and are still wrong: a first rectangle at 7490 has its values at 7522, inside the
  // text that starts at 7500. Others aim at the arithmetic: 0xFFFFFFF0 is -16 as a signed number,
  // and a text length of 0x7FFFFFF0 added to 7500 passes the signed 32-bit range. A log of 20
  // bytes is too short for the counter at its byte 32.
  const Case cases[] = {
      {"upper-case magic", [](HandTicket&, TicketFile& b) { TicketPutText(b, 0, "FORM"); }},
      {"cut after the header", [](HandTicket&, TicketFile& b) { b.resize(100); }},
      {"cut inside the log", [](HandTicket&, TicketFile& b) { b.resize(b.size() - 1); }},
      {"text shorter than its head",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A + 12, 16); }},
      {"text beyond the end",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A + 12, 0x7FFFFFF0); }},
      {"negative directory", [](HandTicket&, TicketFile& b) { TicketPut32(b, 92, 0xFFFFFFF0); }},
      {"directory in the header", [](HandTicket&, TicketFile& b) { TicketPut32(b, 92, 20); }},
      {"test-cut section past the text",
       [](HandTicket&, TicketFile& b) { TicketPut32(b, 104, 5000); }},
      {"first rectangle past the text",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A, 7490); }},
      {"name field past the text", [](HandTicket&, TicketFile& b) { TicketPut32(b, 96, 7300); }},
      {"parameters beyond the end",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A + 56, 0x10000000); }},
      {"log counter outside the log",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A + 28, 20); }},
      {"log beyond the end",
       [](HandTicket& t, TicketFile& b) { TicketPut32(b, t.A + 24, 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    HandTicket t;
    TicketFile bytes = t.Build();
    c.damage(t, bytes);
    // The messages are emptied for each case, so the count of one below belongs to this ticket
    // alone.
    mMessages.Clear();
    ticoutpartyp record;
    EXPECT_EQ(Read(Write(bytes), record), -1) << c.what;
    EXPECT_EQ(Count("Error in format"), 1) << c.what;
  }
  // Without parameters, their position is not looked at.
  HandTicket t;
  // Both members are set before Build, so the entry for the parameters points far past the end
  // while the ticket says there are none.
  t.parametersPresent = 0;
  t.P = 0x10000000;
  ticoutpartyp record;
  EXPECT_EQ(Read(Write(t.Build()), record), 0);
}

TEST_F(EngravingTicketTest, ImageFlagRules) {
  struct Case {
    const char* what;
    bool areas;
    uint32_t first[4];
    uint32_t further;
    uint32_t rect[4];
    bool expected;
  };
  // The numbers match the two areas made by TwoAreas. A case that differs does so by the smallest
  // step shown in the lines: 101 for 100 is 0.01 mm in the first rectangle, and 3010 for 3000 is
  // 0.01 mm in the further one. Without an area in the job the flag stays off, whatever the ticket
  // holds.
  const Case cases[] = {
      {"no area", false, {100, 300, 600, 500}, 1, {10000, 1000, 2500, 3000}, false},
      {"first rectangle zero", true, {0, 0, 0, 0}, 1, {10000, 1000, 2500, 3000}, true},
      {"first rectangle differs", true, {101, 300, 600, 500}, 1, {10000, 1000, 2500, 3000}, true},
      {"no further rectangle", true, {100, 300, 600, 500}, 0, {}, false},
      {"further rectangle matches",
       true,
       {100, 300, 600, 500},
       1,
       {10000, 1000, 2500, 3000},
       false},
      {"further rectangle differs", true, {100, 300, 600, 500}, 1, {10000, 1000, 2500, 3010}, true},
      {"second further has no area",
       true,
       {100, 300, 600, 500},
       2,
       {10000, 1000, 2500, 3000},
       false},
      // Only two further rectangles can have an area: a huge count reads no
      // more of the section.
      {"huge count", true, {100, 300, 600, 500}, 0x7FFFFFFF, {10000, 1000, 2500, 3000}, false},
      {"far outside", true, {0x7FFFFFFF, 300, 600, 500}, 1, {10000, 1000, 2500, 3000}, true},
  };
  for (const Case& c : cases) {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    // The areas are objects of the job, so every case gets a new job; areas of the case before
    // would otherwise be compared with this ticket.
    mJob = jobnew(false);
    setbox(mJob, getcurrentboxtype(mJob), {1000, 2000, 9000, 12000}, false, false, false);
    if (c.areas) TwoAreas();
    HandTicket t;
    std::copy(std::begin(c.first), std::end(c.first), t.first);
    t.further = c.further;
    std::copy(std::begin(c.rect), std::end(c.rect), t.rects[0]);
    ticoutpartyp record;
    ASSERT_EQ(Read(Write(t.Build()), record), 0) << c.what;
    // The function takes no record: it answers for the ticket read last, so it has to be asked
    // before another one is read.
    EXPECT_EQ(TivaneLib::TestcutCoordinatesBasedOnImage(), c.expected) << c.what;
  }
}

TEST_F(EngravingTicketTest, AreasAreMadeFoundAndRenumbered) {
  using namespace TivaneLib::GravureJobticket;
  QorDB::Path* areas[3];
  FindTickets(mJob, areas);
  // A job without areas needs no renumbering, which the sort reports as 0. It returns 1 when it
  // had to change a number.
  EXPECT_EQ(SortTestCutAreas(mJob, areas), 0);

  // Areas 2 and 3 without area 1 become 1 and 2, said once by the read.
  ASSERT_EQ(MakeTestcutArea(mJob, 2, 2100, 2600, 1300, 1500), 0);
  ASSERT_EQ(MakeTestcutArea(mJob, 3, 3000, 3250, 1100, 1400), 0);
  FindTickets(mJob, areas);
  // The slot in the array is the area's number less one, so areas 2 and 3 are found in slots 1 and
  // 2 while slot 0 stays empty.
  ASSERT_TRUE(areas[1] && areas[2]);
  QorDB::Path* second = areas[1];
  QorDB::Path* third = areas[2];
  // The rectangle comes back as top, left, bottom, right, while MakeTestcutArea takes left, right,
  // top, bottom.
  EXPECT_EQ(QorDB::objrec(second), (QorSys::tn_rectangle<int>{1300, 2100, 1500, 2600}));
  EXPECT_EQ(second->getPaint(), 2);
  EXPECT_FALSE(BadTestcutArea(second));
  ticoutpartyp record;
  // Reading a ticket renumbers the job's areas as a side effect. Two areas change their number
  // here, yet the message comes once.
  ASSERT_EQ(Read(Write(HandTicket().Build()), record), 0);
  EXPECT_EQ(Count("INVALID TESTCUT AREA SEQUENCE. AREAS RENUMBERED"), 1);
  EXPECT_EQ(AreaType(second), 1);
  EXPECT_EQ(AreaType(third), 2);
  EXPECT_EQ(SortTestCutAreas(mJob, areas), 0);
  EXPECT_EQ(areas[0], second);
  EXPECT_EQ(areas[1], third);

  // A second area 1 stops being an area; a lone area 3 becomes area 1.
  ASSERT_EQ(MakeTestcutArea(mJob, 1, 5000, 5100, 5000, 5100), 0);
  // Two areas now claim number 1. The one found before keeps the slot, and the second search below
  // gives the same answer.
  FindTickets(mJob, areas);
  EXPECT_EQ(areas[0], second);
  QorDB::Path* all[3];
  FindTickets(mJob, all);
  EXPECT_EQ(all[0], second);

  while (jobstr* job = jobGetFirstJob()) jobClose(job);
  mJob = jobnew(false);
  ASSERT_EQ(MakeTestcutArea(mJob, 3, 0, 100, 0, 100), 0);
  ASSERT_EQ(MakeTestcutArea(mJob, 1, 0, 100, 200, 300), 0);
  // The sort fills the array itself: the pointers left in it belong to the job closed above. Areas
  // 1 and 3 become 1 and 2, the last slot is emptied, and the new number is written into the
  // object as well.
  EXPECT_EQ(SortTestCutAreas(mJob, areas), 1);
  ASSERT_TRUE(areas[0] && areas[1] && !areas[2]);
  EXPECT_EQ(AreaType(areas[1]), 2);

  // A turned rectangle: its first segment runs slanted.
  QorDB::Path* turned = QorDB::patbeg(0, 50);
  QorDB::patlin(turned, 50, 100);
  QorDB::patlin(turned, 100, 50);
  QorDB::patlin(turned, 50, 0);
  QorDB::patendclo(turned);
  EXPECT_TRUE(BadTestcutArea(turned));
  // The path was not put into a job, so the test owns it and has to free it.
  delete turned;
}

// The bytes an update of `t` must leave, written out after the format's
// table: `text` is the expected text lines, `further` the rectangles of
// revision 4 and later.
TicketFile ExpectedTicket(const HandTicket& t, const std::string& text, const uint32_t first[4],
                          const std::vector<std::vector<uint32_t>>& further, uint32_t count,
                          bool flag, const uint32_t histogram[256],
                          const TivaneLib::EngravingRuns& runs, const std::string& name) {
  // Starts from the ticket as built and overwrites what an update changes. Bytes that are not
  // mentioned must survive, including the remains of an old text that was longer than the new one.
  TicketFile b = t.Build();
  TicketPut32(b, t.D + 632, 2);
  TicketPut32(b, t.D + 1464, 2);
  // The closing NUL ends the new name inside the field; whatever the old name left behind it
  // stays.
  TicketPutText(b, t.N + 32, name + std::string(1, '\0'));
  for (int i = 0; i < 256; ++i) TicketPut32(b, t.H + 32 + 4 * i, histogram[i]);
  // A null `first` stands for a job without area 1: the rectangle in the ticket is then left as it
  // was.
  if (first) {
    for (int i = 0; i < 4; ++i) TicketPut32(b, t.F + 32 + 4 * i, first[i]);
  }
  const std::string section = t.Head() + text;
  TicketPutText(b, t.X, section);
  size_t at = t.X + section.size();
  // The pad byte moves the run section to an even position but is not counted in the text length
  // stored next. A section of 101 bytes at 7500 ends at 7601, so the runs start at 7602 and the
  // length still says 101.
  if (at % 2) TicketPutText(b, at++, std::string(1, '\0'));
  TicketPut32(b, t.A + 12, static_cast<uint32_t>(section.size()));
  TicketPut32(b, t.A + 16, static_cast<uint32_t>(at));
  const size_t runs0 = at;
  // The run section has a 32-byte head, a count and eight bytes for each run, holding its first
  // and last row. It is 36 bytes long without runs and 52 with two.
  TicketPutText(b, at, std::string("1.00") + std::string(28, '\0'));
  TicketPut32(b, at + 32, static_cast<uint32_t>(runs.size()));
  at += 36;
  for (const auto& run : runs) {
    TicketPut32(b, at, static_cast<uint32_t>(run.first));
    TicketPut32(b, at + 4, static_cast<uint32_t>(run.second));
    at += 8;
  }
  TicketPut32(b, t.A + 20, static_cast<uint32_t>(at - runs0));
  TicketPut32(b, t.A + 24, static_cast<uint32_t>(at));
  const size_t log0 = at;
  const TicketFile original = t.Build();
  b.resize(std::max(b.size(), at + t.logLength));
  // The log is copied from a fresh build, not from b: the longer text and the run section may
  // already have overwritten the place where it stood.
  std::copy(original.begin() + t.Y(), original.begin() + t.Y() + t.logLength, b.begin() + at);
  at += t.logLength;
  // The record: a zero date and time, the program, 3 and eight zeros.
  TicketPutText(b, at, std::string(20, '\0') + "Tivane 18.0 rev 0" + std::string(31, '\0'));
  TicketPut32(b, at + 68, 3);
  TicketPutText(b, at + 72, std::string(8, '\0'));
  at += 80;
  // The counter is raised in the moved copy of the log, and the stored log length covers the old
  // bytes and the new record together.
  TicketPut32(b, log0 + 32, t.logCount + 1);
  TicketPut32(b, t.A + 28, static_cast<uint32_t>(at - log0));
  // A count of 0xFFFFFFFF asks for no count and no further rectangles. Revision 3 leaves that part
  // of the section untouched in any case.
  if (t.revision >= 4 && count != 0xFFFFFFFF) {
    TicketPut32(b, t.E + 52, count);
    for (size_t k = 0; k < further.size(); ++k) {
      for (int i = 0; i < 4; ++i) TicketPut32(b, t.E + 60 + k * 268 + 4 * i, further[k][i]);
    }
  }
  // Only this bit is added and the others stay: 0x10 becomes 0x18.
  if (flag) TicketPut32(b, t.E + 3952, t.flags | 8);
  return b;
}

TEST_F(EngravingTicketTest, UpdateRevisionFourReplacesAppendsAndPads) {
  TwoAreas();
  const int slot = TivaneLib::AddSeparation(mJob, "Orange", 45.0F, 0, 60, 100, 0, 255, 128, 0, true,
                                            0, 0, 0, false, true, "");
  ASSERT_GE(slot, 0);
  HandTicket t;
  // The lines cover the different fates of a key: replaced where it stands, kept because it is
  // unknown, kept because there is no second further area (7.77), and a last line without a line
  // end, which must get one before anything is appended.
  t.lines =
      "PantoneColor=old\r\n"
      "YForPantoneColorSim=0\r\n"
      "MForPantoneColorSim=0\r\n"
      "FileNameCT=old.tif\r\n"
      "Opaque=0\r\n"
      "TestCutRectangleAxialStartCoordinate=0.00\r\n"
      "TestCutRectangleCircumferentialEndCoordinate=0.00\r\n"
      "Comment=kept\r\n"
      "NumberOfTestCutRectangles=0\r\n"
      "TestCutRectangleCoordinatesBasedOnImage=no\r\n"
      "TestCutRectangleAxialSize_1=9.99\r\n"
      "TestCutRectangleAxialSize_2=7.77\r\n"
      "Last=no line end";
  const auto path = Write(t.Build());
  ticoutpartyp record;
  ASSERT_EQ(Read(path, record), 0);
  // The first rectangle is all zeros: the coordinates are the image's.
  EXPECT_TRUE(TivaneLib::TestcutCoordinatesBasedOnImage());
  // The update takes the image name from the record, which Read does not fill with the new name.
  // It ends up in the name section and in the FileNameCT line.
  record.imageName = "Orange1.tif";
  for (int i = 0; i < 256; ++i) mHistogram[i] = static_cast<uint32_t>(i * 3 + 1);
  mRuns = {{0, 3}, {10, 10}};
  ASSERT_EQ(Update(path, record, slot), 0);
  EXPECT_TRUE(record.text.empty());

  // Lines already there keep their place and their bare equals sign, while appended ones are
  // written with blanks around it. Only missing keys of the further rectangle are appended; the
  // absent start along the circumference of area 1 is not. The number of rectangles is 1 because
  // area 1 is not counted. The ink values run backwards: 100 of yellow gives 1 and 60 of magenta
  // gives 103.
  const std::string text =
      "PantoneColor=Orange\r\n"
      "YForPantoneColorSim=1\r\n"
      "MForPantoneColorSim=103\r\n"
      "FileNameCT=Orange1.tif\r\n"
      "Opaque=1\r\n"
      "TestCutRectangleAxialStartCoordinate=1.00\r\n"
      "TestCutRectangleCircumferentialEndCoordinate=5.00\r\n"
      "Comment=kept\r\n"
      "NumberOfTestCutRectangles=1\r\n"
      "TestCutRectangleCoordinatesBasedOnImage=yes\r\n"
      "TestCutRectangleAxialSize_1=2.50\r\n"
      "TestCutRectangleAxialSize_2=7.77\r\n"
      "Last=no line end\r\n"
      "TestCutRectangleAxialStartCoordinate_1 = 10.00\r\n"
      "TestCutRectangleCircumferentialStartCoordinate_1 = 1.00\r\n"
      "TestCutRectangleCircumferentialSize_1 = 3.00\r\n";
  const uint32_t first[4] = {100, 300, 600, 500};
  const TicketFile expected = ExpectedTicket(t, text, first, {{10000, 1000, 2500, 3000}}, 1, true,
                                             mHistogram, mRuns, "Orange1.tif");
  const TicketFile actual = TicketFileBytes(path);
  // Compared one by one so that a failure names the first wrong position, which can be looked up
  // in the section table; comparing whole vectors would print thousands of bytes.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "at byte " << i;
  }
  // Follows the directory to the log's new position, so this also shows that the stored position
  // leads to the counter.
  EXPECT_EQ(TicketGet32(actual, TicketGet32(actual, t.A + 24) + 32), 8U) << "log count 7 becomes 8";
}

TEST_F(EngravingTicketTest, UpdateRevisionThreeWithoutAreas) {
  const int slot = TivaneLib::AddSeparation(mJob, "Cyan", 15.0F, 100, 0, 0, 0);
  HandTicket t;
  t.revision = 3;
  // An odd text length: one NUL before the run section.
  t.lines =
      "TestCutRectangleAxialStartCoordinate=1.00\r\n"
      "TestCutRectangleCircumferentialStartCoordinate=1.00\r\n"
      "TestCutRectangleAxialEndCoordinate=1.00\r\n"
      "TestCutRectangleCircumferentialEndCoordinate=1.00\r\n"
      "NumberOfTestCutRectangles=2\r\n"
      "KForPantoneColorSim=9\r\n"
      "Opaque=1\r\n"
      "X=1\r\n";
  // Values that must survive: without an area 1 the rectangle is not rewritten, and revision 3
  // does not get a new count.
  t.first[0] = 55;
  t.further = 2;
  const auto path = Write(t.Build());
  ticoutpartyp record;
  ASSERT_EQ(Read(path, record), 0);
  EXPECT_FALSE(TivaneLib::TestcutCoordinatesBasedOnImage());
  EXPECT_EQ(record.parameters, 0);
  record.imageName = "Cyan.tif";
  ASSERT_EQ(Update(path, record, slot), 0);
  const std::string text =
      "NumberOfTestCutRectangles=2\r\n"
      "KForPantoneColorSim=254\r\n"
      "Opaque=0\r\n"
      "X=1\r\n";
  // Makes sure the padding is really exercised. The text has 29 + 25 + 10 + 5 = 69 bytes, and the
  // even head of 32 keeps the sum odd.
  ASSERT_EQ(text.size() % 2, 1U);
  const TicketFile expected =
      ExpectedTicket(t, text, nullptr, {}, 0xFFFFFFFF, false, mHistogram, mRuns, "Cyan.tif");
  EXPECT_EQ(TicketFileBytes(path), expected);
}

TEST_F(EngravingTicketTest, FailedUpdateLeavesTheStatusUnderWay) {
  TwoAreas();
  const int slot = TivaneLib::AddSeparation(mJob, "Cyan", 15.0F, 100, 0, 0, 0);
  HandTicket t;
  const TicketFile original = t.Build();
  const auto path = Write(original);
  ticoutpartyp record;
  ASSERT_EQ(Read(path, record), 0);
  record.imageName = "Cyan.tif";
  // The appended lines, runs and log do not fit under the limit.
  int result = 0;
  {
    // The limit is the present size, so changes inside the ticket still succeed and only its
    // growth fails. It ends with this block, before the file is read back.
    TestSupport::FileSizeLimit limit(original.size());
    ASSERT_TRUE(limit.IsSet());
    result = Update(path, record, slot);
  }
  EXPECT_NE(result, 0);
  const TicketFile after = TicketFileBytes(path);
  // Makes sure that the four bytes of the status at D + 632 are there before they are read.
  ASSERT_GE(after.size(), t.D + 636U);
  EXPECT_EQ(TicketGet32(after, t.D + 632), 1U);
}

TEST(EngravingRows, TonesHistogramAndBlankRuns) {
  // Two channels a pixel, channel 1 taken; rows of 3 pixels.
  struct Row {
    uint8_t ink[3];
  };
  const Row rows[] = {{{0, 0, 0}},   {{0, 0, 0}}, {{0, 9, 0}}, {{0, 0, 0}},
                      {{255, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}};
  const int count = static_cast<int>(std::size(rows));
  uint32_t histogram[256] = {};
  TivaneLib::EngravingRuns runs;
  // A start equal to the number of rows means that no blank run is open. The value is kept by the
  // caller from row to row, together with the histogram and the list of runs.
  int32_t start = count;
  for (int r = 0; r < count; ++r) {
    uint8_t line[6];
    for (int i = 0; i < 3; ++i) {
      // The other channel holds 77, which would come out as 178 if the wrong byte of a pixel were
      // taken.
      line[2 * i] = 77;
      line[2 * i + 1] = rows[r].ink[i];
    }
    uint8_t out[3];
    TivaneLib::extractEngravingRow(line, 1, 2, 3, r, count, out, histogram, runs, start);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], 255 - rows[r].ink[i]);
  }
  // Rows 0 and 1 are blank, row 2 has ink, row 3 is blank, row 4 has ink, and rows 5 and 6 are
  // blank. Both ends of a run are included, and the last one is closed by the end of the image,
  // not by a row with ink.
  EXPECT_EQ(runs, (TivaneLib::EngravingRuns{{0, 1}, {3, 3}, {5, 6}}));
  // Tones are counted after inversion: of the 21 pixels, 19 are blank at 255, ink 9 gives 246 and
  // ink 255 gives 0.
  EXPECT_EQ(histogram[255], 19U);
  EXPECT_EQ(histogram[246], 1U);
  EXPECT_EQ(histogram[0], 1U);
  // A blank last row after ink is a run of one row.
  TivaneLib::EngravingRuns last;
  // The start is set to the new number of rows, 2, again meaning that no run is open. The
  // histogram is used again, since its counts are not looked at any more.
  start = 2;
  const uint8_t ink[2] = {1, 1};
  const uint8_t none[2] = {0, 0};
  uint8_t out[2];
  TivaneLib::extractEngravingRow(ink, 0, 1, 2, 0, 2, out, histogram, last, start);
  TivaneLib::extractEngravingRow(none, 0, 1, 2, 1, 2, out, histogram, last, start);
  EXPECT_EQ(last, (TivaneLib::EngravingRuns{{1, 1}}));
}

// Opens the tickets for real and records what the engine tells its host. A size mismatch is
// answered with stop, which skips that separation. Reports are stored with a leading E or W, so
// tests can tell errors from warnings by the first two characters.
class EngineHost : public TivaneLib::GravureJobticket::Interface {
 public:
  void SetEngravingWidth(float) override {}
  void SetEngravingCircumference(float) override {}
  int OpenTicket(QorSys::fil* file, const QorSys::filref* ticket, const std::string&) override {
    return ticket ? QorSys::filope(file, nullptr, *ticket) : 1;
  }
  bool StopOnSizeMismatch(const std::string&) override {
    ++mismatches;
    return true;
  }
  void Report(uint32_t code, const std::string& text, int) override {
    reports.push_back((code == TivaneLib::GravureJobticket::kReportError ? "E " : "W ") + text);
  }
  void TiffCreated(const QorSys::FileSpec& file) override {
    created.push_back(file.GetNameAsUtf8());
  }
  int mismatches = 0;
  std::vector<std::string> reports;
  std::vector<std::string> created;
};

using EngravingImage = OutputTest::TiffReadBack;
constexpr auto ReadEngravingImage = OutputTest::ReadTiffBack;

// A job "Box" of 3.2 by 1.6 mm (at 200 per cm: 64 by 32 pixels) with Cyan
// over its left half and Orange over its top half; its tickets in a folder
// "Box#" inside the export folder.
class TicketEngineTest : public EngravingTicketTest {
 protected:
  void SetUp() override {
    EngravingTicketTest::SetUp();
    filnamset(mJob, "Box", true);
    // The box is 160 high and 320 wide in 1/100 mm. At 200 per cm that is 1.6 mm or 32 pixels by
    // 3.2 mm or 64 pixels.
    setbox(mJob, getcurrentboxtype(mJob), {0, 0, 160, 320}, false, false, false);
    mSlots = AddSeparations(mJob, {"Cyan", "Orange"});
    uint8_t values[64];
    // 255 leaves a separation alone in this paint. The Orange rectangle lies over the Cyan one at
    // the top left, yet the Cyan image must still show full ink there.
    std::fill(std::begin(values), std::end(values), 255);
    values[mSlots[0]] = 100;
    AddRectangle(mJob, {0, 0, 160, 160}, FlatPaint(mJob, colnew(mJob, values, false), kNoScreen));
    values[mSlots[0]] = 255;
    values[mSlots[1]] = 50;
    AddRectangle(mJob, {0, 0, 80, 320}, FlatPaint(mJob, colnew(mJob, values, false), kNoScreen));
    mFolder = ScratchPath("export");
    mTickets = mFolder / "Box#";
    std::filesystem::create_directories(mTickets);
  }
  // A ticket for the job's cylinder, at `resolution` and `factor`.
  HandTicket JobTicket(int resolution = 200, int factor = 4) {
    HandTicket t;
    // 320 is in 1/100 mm and 160 * 100 in 1/10000 mm, so both agree with the job's box of 3.2 by
    // 1.6 mm. The size check of the export compares these.
    t.axial = 320;
    t.circumference = 160 * 100;
    t.parameters[1] = static_cast<uint32_t>(resolution);
    t.parameters[3] = static_cast<uint32_t>(factor);
    t.lines = "PantoneColor=\r\nFileNameCT=\r\n";
    return t;
  }
  void PutTicket(const std::string& name, const HandTicket& t) {
    const TicketFile bytes = t.Build();
    std::ofstream(mTickets / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  // Exports into the parent folder; the engine has to find "Box#" inside it from the job's name.
  // The messages are printed for each export that fails, also where a test expects it to.
  int Export(TivaneLib::GravureJobticketEngine& engine, bool checkCount = false) {
    QorSys::filref folder;
    folder.convertFromFileSpec(QorSys::FileSpec(mFolder));
    const int result = engine.WriteJob(mJob, folder, false, true, true, checkCount, false, false);
    if (result != 0) {
      std::cerr << "messages: " << ::testing::PrintToString(mMessages.Texts())
                << "\nreports: " << ::testing::PrintToString(mEngineHost.reports) << "\n";
    }
    return result;
  }
  std::vector<int> mSlots;
  std::filesystem::path mFolder;
  std::filesystem::path mTickets;
  EngineHost mEngineHost;
};

TEST_F(TicketEngineTest, ImagesInEngravingOrientationAndUpdatedTickets) {
  PutTicket("Box#1", JobTicket());
  PutTicket("Box#2 ", JobTicket());  // a name with a trailing blank
  TivaneLib::GravureJobticketEngine engine(mEngineHost);
  ASSERT_EQ(Export(engine), 0);
  // The tickets go with the separations in order, Cyan to the first and Orange to the second. The
  // trailing blank stays part of the image's name.
  EXPECT_EQ(mEngineHost.created, (std::vector<std::string>{"Box#1.tif", "Box#2 .tif"}));
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::string ticketName = k == 0 ? "Box#1" : "Box#2 ";
    const EngravingImage image = ReadEngravingImage(mTickets / (ticketName + ".tif"));
    // Rows run along the circumference: 32 pixels long, one row per axial pixel.
    ASSERT_EQ(image.width, 32U);
    ASSERT_EQ(image.height, 64U);
    // Orientation 5 tells a reader that rows run along the left side and columns along the top, so
    // a viewer turns the image back to the layout of the job.
    EXPECT_EQ(image.orientation, 5);
    EXPECT_EQ(image.bits, 8);
    EXPECT_EQ(image.samples, 1);
    EXPECT_EQ(image.unit, RESUNIT_CENTIMETER);
    EXPECT_FLOAT_EQ(image.resolution, 200.0F);
    ASSERT_EQ(image.rows.size(), 64U);
    const TicketFile bytes = TicketFileBytes(mTickets / ticketName);
    const HandTicket t = JobTicket();
    EXPECT_EQ(TicketGet32(bytes, t.D + 632), 2U);
    uint64_t sum = 0;
    uint32_t counted[256] = {};
    for (const auto& row : image.rows) {
      for (uint8_t v : row) ++counted[v];
    }
    // Counts the tones of the written image and compares them with the ticket, so the histogram
    // must describe the file as it is. The sum shows that each of the 2048 pixels was counted
    // once.
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(TicketGet32(bytes, t.H + 32 + 4 * i), counted[i]) << "tone " << i;
      sum += TicketGet32(bytes, t.H + 32 + 4 * i);
    }
    EXPECT_EQ(sum, 64U * 32U);
    const size_t runs = TicketGet32(bytes, t.A + 16);
    if (k == 0) {
      // Cyan covers the left half: the first 32 rows are full ink.
      EXPECT_EQ(image.rows[0], std::vector<uint8_t>(32, 0));
      EXPECT_EQ(image.rows[63], std::vector<uint8_t>(32, 255));
      // The right half has no Cyan: one blank run, from row 32 to row 63. Orange reaches every row
      // with its first 16 pixels, so its ticket holds no run.
      EXPECT_EQ(TicketGet32(bytes, runs + 32), 1U);
      EXPECT_EQ(TicketGet32(bytes, runs + 36), 32U);
      EXPECT_EQ(TicketGet32(bytes, runs + 40), 63U);
    } else {
      // Orange covers the top half: the first 16 pixels of each row.
      EXPECT_GT(image.rows[10][0], 0);
      EXPECT_LT(image.rows[10][0], 255);
      EXPECT_EQ(image.rows[10][31], 255);
      EXPECT_EQ(TicketGet32(bytes, runs + 32), 0U);
    }
    const std::string text(reinterpret_cast<const char*>(bytes.data()) + t.X + 32,
                           TicketGet32(bytes, t.A + 12) - 32);
    EXPECT_NE(text.find("FileNameCT=" + ticketName + ".tif\r\n"), std::string::npos) << text;
  }
}

TEST_F(TicketEngineTest, UnitsParametersAndGroups) {
  TivaneLib::GravureJobticketEngine engine(mEngineHost);
  EXPECT_EQ(engine.GetDefaultResolution(), 200);
  engine.SetResolutionUnit(0);
  // The unit 0 counts per inch: 200 per cm times 2.54 is 508. A copied engine keeps the unit.
  EXPECT_EQ(engine.GetDefaultResolution(), 508);
  TivaneLib::GravureJobticketEngine copy(engine);
  EXPECT_EQ(copy.GetDefaultResolution(), 508);
  // A factor of 9 counts as 0, then as 1; a second ticket at 250 per cm
  // makes a second group.
  PutTicket("Box#1", JobTicket(200, 9));
  PutTicket("Box#2", JobTicket(250, 4));
  ASSERT_EQ(Export(engine), 0);
  // The export has taken the resolution and the unit from the tickets, replacing the unit chosen
  // before it.
  EXPECT_EQ(engine.GetDefaultResolution(), 200);
  EXPECT_EQ(engine.GetResolutionUnit(), 1);
  EXPECT_EQ(Count("The job ticket's oversampling factor 1 differs from the factor asked for."), 1);
  EXPECT_EQ(Count("The job ticket's resolution 250 differs from the resolution asked for."), 1);
  EXPECT_EQ(ReadEngravingImage(mTickets / "Box#1.tif").height, 64U);
  // 3.2 mm at 250 per cm are 80 rows, so the second image follows its own ticket and not the first
  // one.
  EXPECT_EQ(ReadEngravingImage(mTickets / "Box#2.tif").height, 80U);
}

TEST_F(TicketEngineTest, SizeCheckMissingTicketsAndCounts) {
  struct Case {
    int circumferenceOff;
    int result;
    int mismatches;
  };
  // The deviation is in 1/100 mm: 0.01 mm is accepted, while 0.02 mm asks the host, which stops
  // that separation. Its image is then missing, but the export as a whole still succeeds.
  for (const Case c : {Case{1, 0, 0}, Case{2, 1, 1}}) {
    SCOPED_TRACE(c.circumferenceOff);
    std::filesystem::remove_all(mTickets);
    std::filesystem::create_directories(mTickets);
    mEngineHost = EngineHost();
    HandTicket t = JobTicket();
    t.circumference = static_cast<uint32_t>((160 + c.circumferenceOff) * 100);
    PutTicket("Box#1", t);
    PutTicket("Box#2", JobTicket());
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    EXPECT_EQ(Export(engine), 0) << "the second separation is exported in any case";
    EXPECT_EQ(mEngineHost.mismatches, c.mismatches);
    EXPECT_EQ(std::filesystem::exists(mTickets / "Box#1.tif"), c.mismatches == 0);
  }
  // A separation without ticket: a warning, no image.
  std::filesystem::remove_all(mTickets);
  std::filesystem::create_directories(mTickets);
  mEngineHost = EngineHost();
  PutTicket("Box#2", JobTicket());
  TivaneLib::GravureJobticketEngine engine(mEngineHost);
  EXPECT_EQ(Export(engine), 0);
  ASSERT_EQ(mEngineHost.reports.size(), 1U);
  // A search from the end limited to position 0 finds the text only at the very start, which makes
  // it a test for the prefix.
  EXPECT_EQ(mEngineHost.reports[0].rfind("W ", 0), 0U);
  EXPECT_FALSE(std::filesystem::exists(mTickets / "Box#1.tif"));
  EXPECT_TRUE(std::filesystem::exists(mTickets / "Box#2.tif"));
  // The count of tickets must match the separations.
  EXPECT_EQ(Export(engine, true), 1);
  EXPECT_EQ(mEngineHost.reports.back(), "E Number of separations not matching number of tickets");
  std::filesystem::create_directories(mTickets / "Box#9");
  PutTicket("Box#1", JobTicket());
  // The folder now also holds the directory "Box#9" and the image "Box#2.tif" from the export
  // above. Neither may be counted, so exactly two tickets remain.
  EXPECT_TRUE(TivaneLib::countTicketFiles(2, QorSys::FileSpec(mTickets)));
  // No folder at all.
  std::filesystem::remove_all(mFolder);
  EXPECT_EQ(Export(engine), 1);
  EXPECT_EQ(mEngineHost.reports.back().rfind("E Could not find ticket folder ", 0), 0U);
}

TEST_F(TicketEngineTest, StepAndRepeatNameScanIsBounded) {
  QorSys::Localization::AddString(TivaneCore::kLocalizationTable, "SR/S&R OF %s", "S&R of %s");
  // The name after the format's text names the ticket folder.
  filnamset(mJob, "S&R of Box# tail", true);
  PutTicket("Box#1", JobTicket());
  PutTicket("Box#2", JobTicket());
  TivaneLib::GravureJobticketEngine engine(mEngineHost);
  EXPECT_EQ(Export(engine), 0);
  EXPECT_TRUE(std::filesystem::exists(mTickets / "Box#1.tif"));
  // A word far longer than any buffer: no folder of that name, no harm.
  filnamset(mJob, ("S&R of " + std::string(5000, 'x')).c_str(), true);
  // Assigning a new host clears its records but keeps the same object, so the engine created above
  // still reports to it.
  mEngineHost = EngineHost();
  EXPECT_EQ(Export(engine), 1);
  EXPECT_EQ(mEngineHost.reports.size(), 2U);
  // The added string is global and must not reach other tests. The checks above are all of the
  // kind that carries on after a failure, so this line is reached in any case.
  QorSys::Localization::Clear();
}

// Over the images of an earlier export, an export that cannot write one of
// its files (a file size limit, an image's name taken by a folder) fails,
// tells the host which file and why, and leaves every earlier image and
// ticket as it was; one that succeeds replaces all of them, and while the
// caller holds an output set open for the folder, only when the set commits.
TEST_F(TicketEngineTest, AFailedExportKeepsTheEarlierImagesAndTickets) {
  const auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Builds the state each case starts from: two unused tickets and an earlier image for each, with
  // a text that no export could produce.
  const auto reset = [&] {
    std::filesystem::remove_all(mTickets);
    std::filesystem::create_directories(mTickets);
    PutTicket("Box#1", JobTicket());
    PutTicket("Box#2", JobTicket());
    std::ofstream(mTickets / "Box#1.tif", std::ios::binary) << "the earlier image 1";
    std::ofstream(mTickets / "Box#2.tif", std::ios::binary) << "the earlier image 2";
    mEngineHost = EngineHost();
  };
  const auto expectEarlier = [&] {
    EXPECT_EQ(slurp(mTickets / "Box#1.tif"), "the earlier image 1");
    // In one case a folder stands under this name, and there is no earlier text to compare.
    if (std::filesystem::is_regular_file(mTickets / "Box#2.tif")) {
      EXPECT_EQ(slurp(mTickets / "Box#2.tif"), "the earlier image 2");
    }
    const TicketFile ticket = JobTicket().Build();
    EXPECT_EQ(TicketFileBytes(mTickets / "Box#1"), ticket);
    EXPECT_EQ(TicketFileBytes(mTickets / "Box#2"), ticket);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mTickets)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The list must match exactly, so temporary files left in the folder are noticed too.
    EXPECT_EQ(names, (std::vector<std::string>{"Box#1", "Box#1.tif", "Box#2", "Box#2.tif"}));
  };
  const auto reported = [&](const std::string& path, const std::string& reason) {
    // Compared as a prefix, so the report may go on after the system's reason.
    const std::string wanted = "E cannot write " + path + ": " + reason;
    return std::any_of(mEngineHost.reports.begin(), mEngineHost.reports.end(),
                       [&](const std::string& report) { return report.rfind(wanted, 0) == 0; });
  };
  {
    SCOPED_TRACE("file size limit");
    reset();
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    int result = 0;
    {
      // 100 bytes are less than either a ticket or an image of 2048 pixels. The report expected
      // below names the first ticket.
      TestSupport::FileSizeLimit limit(100);
      ASSERT_TRUE(limit.IsSet());
      result = Export(engine);
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(reported((mTickets / "Box#1").string(), std::strerror(EFBIG)))
        << ::testing::PrintToString(mEngineHost.reports);
    expectEarlier();
  }
  {
    SCOPED_TRACE("an image's name taken by a folder");
    reset();
    std::filesystem::remove(mTickets / "Box#2.tif");
    std::filesystem::create_directories(mTickets / "Box#2.tif");
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    EXPECT_EQ(Export(engine), 1);
    EXPECT_TRUE(reported((mTickets / "Box#2.tif").string(), std::strerror(EISDIR)))
        << ::testing::PrintToString(mEngineHost.reports);
    EXPECT_TRUE(std::filesystem::is_directory(mTickets / "Box#2.tif"));
    expectEarlier();
  }
  {
    SCOPED_TRACE("a set the caller holds");
    reset();
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    QorSys::OutputSet set(mTickets.string());
    ASSERT_EQ(Export(engine), 0);
    // The export has succeeded, but its files belong to the caller's set: until the commit the
    // folder shows the earlier content and no extra names.
    expectEarlier();
    ASSERT_TRUE(set.Commit()) << set.Error();
    for (const char* image : {"Box#1.tif", "Box#2.tif"}) {
      EXPECT_EQ(ReadEngravingImage(mTickets / image).height, 64U) << image;
    }
    EXPECT_NE(TicketFileBytes(mTickets / "Box#1"), JobTicket().Build());
  }
  {
    SCOPED_TRACE("success");
    reset();
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    ASSERT_EQ(Export(engine), 0);
    for (const char* image : {"Box#1.tif", "Box#2.tif"}) {
      EXPECT_EQ(ReadEngravingImage(mTickets / image).height, 64U) << image;
    }
    EXPECT_NE(TicketFileBytes(mTickets / "Box#2"), JobTicket().Build());
  }
}

// A ticket that is there but that the system will not open (no descriptor
// left, a name that is no file to read) is not a missing ticket: the export
// fails naming it with the system's reason and leaves the earlier images
// and tickets as they were; a ticket that is not there is only warned of.
TEST_F(TicketEngineTest, ATicketThatCannotBeOpenedFailsTheExportWithTheReason) {
  const auto slurp = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  struct Case {
    const char* name;
    const char* refused;  // the ticket the system will not open
    int error;
  };
  for (const Case c : {Case{"no descriptor left", "Box#1", EMFILE},
                       Case{"a socket where the second ticket is", "Box#2", ENXIO}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(mTickets);
    std::filesystem::create_directories(mTickets);
    PutTicket("Box#1", JobTicket());
    std::ofstream(mTickets / "Box#1.tif", std::ios::binary) << "the earlier image";
    mEngineHost = EngineHost();
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    int result = 0;
    if (c.error == EMFILE) {
      PutTicket("Box#2", JobTicket());
      // Every descriptor from the lowest free one on is refused.
      const int lowest = ::dup(0);
      ASSERT_GE(lowest, 0);
      ::close(lowest);
      rlimit before{};
      ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
      rlimit low = before;
      // The limit is one more than the highest number allowed. If the lowest free descriptor is 7,
      // a limit of 7 leaves those in use working and refuses the next one.
      low.rlim_cur = static_cast<rlim_t>(lowest);
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
      // The old limit comes back right after the export, before any check, because the checks
      // below have to open files themselves.
      result = Export(engine);
      ::setrlimit(RLIMIT_NOFILE, &before);
    } else {
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(socket, 0);
      // Bound by its name in the folder: the whole path may be longer than
      // a socket address holds.
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The name is a few characters long and fits the address; the full path of the scratch
      // folder might not.
      std::strcpy(address.sun_path, c.refused);
      const std::filesystem::path here = std::filesystem::current_path();
      std::filesystem::current_path(mTickets);
      const int bound =
          ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
      // Saved at once, since restoring the folder and closing the socket may change errno. The
      // working folder is restored before the check, which could leave the test. Closing the
      // socket does not remove its name, so the export meets it as a file that cannot be opened.
      const int error = errno;
      std::filesystem::current_path(here);
      ::close(socket);
      ASSERT_EQ(bound, 0) << std::strerror(error);
      result = Export(engine);
    }
    EXPECT_EQ(result, 1);
    const std::string wanted =
        "E cannot open " + (mTickets / c.refused).string() + ": " + std::strerror(c.error);
    EXPECT_NE(std::find(mEngineHost.reports.begin(), mEngineHost.reports.end(), wanted),
              mEngineHost.reports.end())
        << ::testing::PrintToString(mEngineHost.reports);
    // A warning would mean that the ticket was treated as missing and its separation passed over.
    for (const std::string& report : mEngineHost.reports) {
      EXPECT_EQ(report.rfind("W ", 0), std::string::npos) << "no ticket taken for missing";
    }
    // In the second case the first ticket can be opened without trouble, and still its image and
    // its bytes must stay: one refused ticket holds back the whole export.
    EXPECT_EQ(slurp(mTickets / "Box#1.tif"), "the earlier image");
    EXPECT_EQ(TicketFileBytes(mTickets / "Box#1"), JobTicket().Build());
    EXPECT_FALSE(std::filesystem::exists(mTickets / "Box#2.tif"));
  }
}

TEST_F(TicketEngineTest, CancelAndFailedImagesLeaveNoImageAndTicketsAsTheyWere) {
  class Cancelling : public QorSys::ProgressListener {
   public:
    bool WantsCancel() override { return true; }
  };
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "full disk");
    std::filesystem::remove_all(mTickets);
    std::filesystem::create_directories(mTickets);
    PutTicket("Box#1", JobTicket());
    PutTicket("Box#2", JobTicket());
    const TicketFile before = TicketFileBytes(mTickets / "Box#1");
    TivaneLib::GravureJobticketEngine engine(mEngineHost);
    int result = 0;
    if (cancel) {
      Cancelling listener;
      QorSys::ProgressListener* previous = QorSys::SetProgressListener(&listener);
      result = Export(engine);
      // The listener lives in this block, so the previous one has to be back before it ends. The
      // cancel state is cleared too; otherwise it would still be set for the export in the next
      // round.
      QorSys::SetProgressListener(previous);
      QorSys::cancelset(false);
    } else {
      // Images of 2 KB do not fit under 100 bytes.
      TestSupport::FileSizeLimit limit(100);
      ASSERT_TRUE(limit.IsSet());
      result = Export(engine);
    }
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(std::filesystem::exists(mTickets / "Box#1.tif"));
    EXPECT_FALSE(std::filesystem::exists(mTickets / "Box#2.tif"));
    EXPECT_EQ(TicketFileBytes(mTickets / "Box#1"), before);
  }
  // A blend mode that does not preserve white refuses the job.
  uint8_t values[64];
  std::fill(std::begin(values), std::end(values), 255);
  // The paint uses a small amount of Cyan, since the refusal is due to the blend mode and one
  // object with it is enough to stop the job.
  values[mSlots[0]] = 30;
  AddRectangle(mJob, {0, 0, 10, 10},
               painewrec(mJob, kPaintFlat, 0, colnew(mJob, values, false), 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, kOpaque, static_cast<BlendMode>(10), kNoSoftMask, kNoScreen, false));
  TivaneLib::GravureJobticketEngine engine(mEngineHost);
  EXPECT_EQ(Export(engine), 1);
  EXPECT_EQ(Count(TivaneCore::GetLocalizedUTF8String(
                "GRAVURE TIFF EXPORT/NONWHITEPRESERVING BLENDMODE")),
            1);
}

}  // namespace
