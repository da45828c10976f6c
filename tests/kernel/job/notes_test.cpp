// The notes of a job: setters and their events, the edit-history excerpts,
// block 8 in both record forms, notes files, and damaged records.
#include "tests/kernel/job/job_file_test_util.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/notes.h>

#include <appcore/edit_history.h>
#include <genlib/event.h>
#include <objectdb/units.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/localization.h>
#include <syslib/text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TestJobFile::JobFixture;
using TestJobFile::ReadBytes;
using TestJobFile::WriteBytes;

QorSys::Uni16String NotesU(const std::string& utf8) { return QorSys::UTF8ToUni16String(utf8); }
std::string NotesUtf8(const QorSys::Uni16String& text) { return QorSys::Uni16ToUTF8String(text); }

// Counts the events of one dispatcher by code.
class NotesEventLog : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter* parameter) override {
    codes.push_back(code);
    const auto* note = dynamic_cast<const NoteEventParameter*>(parameter);
    notes.push_back(note ? note->GetNote() : nullptr);
  }
  int Count(uint32_t code) const {
    int n = 0;
    for (uint32_t c : codes) n += c == code ? 1 : 0;
    return n;
  }
  std::vector<uint32_t> codes;
  std::vector<NoteInfo*> notes;
};

class NotesTest : public JobFixture {
 protected:
  NoteInfoContainer& Notes() { return *mJob->notes; }
  std::vector<std::string> History() const {
    std::vector<std::string> out;
    for (int i = 0; i < mJob->editHistory->NumEntries(); ++i) {
      const TivaneCore::EditHistoryEntry* e = mJob->editHistory->GetEntry(i);
      EXPECT_EQ(e->GetID(), 54);
      out.push_back(e->GetDescription());
    }
    return out;
  }
  // Block-8 content of the job's notes.
  std::vector<uint8_t> Written(int olderForm, int version) {
    const auto path = Path("notes.bin");
    QorSys::fil file;
    EXPECT_EQ(QorSys::saveFile(&file, nullptr, QorSys::FileSpec(path), 0), 0);
    notwri(mJob, &file, olderForm, version);
    EXPECT_EQ(file.Close(), 0);
    return ReadBytes(path);
  }
  // Reads `bytes` as block-8 content of `version` into `job`.
  void ReadBack(jobstr* job, const std::vector<uint8_t>& bytes, int version) {
    const auto path = Path("read.bin");
    WriteBytes(path, bytes);
    QorSys::fil file;
    QorSys::filerrrec record;
    ASSERT_EQ(QorSys::openFile(&file, &record, QorSys::FileSpec(path)), 0);
    notrea(job, &file, version);
    file.Close();
  }
};

TEST_F(NotesTest, SettersClampAndStaySilentForTheStoredValue) {
  ASSERT_NE(mJob->notes, nullptr);
  const std::shared_ptr<NoteInfo> note = Notes().CreateNewNote(false);
  EXPECT_EQ(note->GetPopupWidth(), 150);
  EXPECT_EQ(note->GetPopupHeight(), 100);
  EXPECT_EQ(note->GetPopupLocation(), (NoteInfo::Point{5000000, 5000000}));
  NotesEventLog log;
  note->AddReceiver(&log);
  note->SetPopupWidth(10);
  EXPECT_EQ(note->GetPopupWidth(), 75);
  note->SetPopupWidth(10);
  note->SetPopupHeight(1);
  EXPECT_EQ(note->GetPopupHeight(), 50);
  EXPECT_EQ(log.Count(NoteInfo::kNoteDetailsChanged), 2);
  note->SetText(u"same");
  note->SetText(u"same");
  EXPECT_EQ(log.Count(NoteInfo::kNoteDetailsChanged), 3);
  EXPECT_EQ(History().size(), 1u);
  EXPECT_TRUE(mJob->fileState->IsModified());
  note->RemoveReceiver(&log);
}

TEST_F(NotesTest, HighlightAndSelectionSendOldThenNew) {
  const std::shared_ptr<NoteInfo> a = Notes().CreateNewNote(false);
  const std::shared_ptr<NoteInfo> b = Notes().CreateNewNote(false);
  NotesEventLog log;
  Notes().AddReceiver(&log);
  a->Highlight();
  a->Highlight();
  b->Highlight();
  EXPECT_EQ(log.codes, (std::vector<uint32_t>{NoteInfoContainer::kNoteWasHighlighted,
                                              NoteInfoContainer::kNoteWasUnhighlighted,
                                              NoteInfoContainer::kNoteWasHighlighted}));
  EXPECT_EQ(log.notes, (std::vector<NoteInfo*>{a.get(), a.get(), b.get()}));
  b->Select();
  b->SetFlag(1);  // hidden: deselected and unhighlighted first
  EXPECT_FALSE(b->IsSelected());
  EXPECT_FALSE(b->IsHighlighted());
  log.codes.clear();
  NoteInfo stranger(&Notes());
  Notes().DeleteNote(&stranger);
  EXPECT_TRUE(log.codes.empty());
  Notes().DeleteNote(a.get());
  EXPECT_EQ(Notes().GetNumberOfNotes(), 1u);
  EXPECT_EQ(a->GetContainer(), nullptr) << "a deleted note forgets its container";
  Notes().RemoveReceiver(&log);
}

struct NotesExcerptCase {
  const char* before;
  const char* after;
  const char* x;
  const char* y;
};

TEST_F(NotesTest, ChangeExcerpts) {
  const NotesExcerptCase cases[] = {
      {"Hello world", "Hello there", "\u2026world", "\u2026there"},
      {"abc", "abd", "abc", "abd"},
      {"note", "notes", "note", "notes"},
      // A change behind a long run without blanks: the 16 before it.
      {"abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstuvwxyz2", "\u2026klmnopqrstuvwxyz1",
       "\u2026klmnopqrstuvwxyz2"},
  };
  for (const NotesExcerptCase& c : cases) {
    QorSys::Uni16String x;
    QorSys::Uni16String y;
    EXPECT_TRUE(NoteChangeExcerpts(NotesU(c.before), NotesU(c.after), x, y)) << c.before;
    EXPECT_EQ(NotesUtf8(x), c.x) << c.before;
    EXPECT_EQ(NotesUtf8(y), c.y) << c.before;
  }
  QorSys::Uni16String x;
  QorSys::Uni16String y;
  EXPECT_FALSE(NoteChangeExcerpts(u"same", u"same", x, y));
}

TEST_F(NotesTest, HistoryLogsAddedChangedAndClearedNotes) {
  QorSys::Localization::AddString("Tivane", "EDITLOG/ADDED NOTE", "added <%s>");
  QorSys::Localization::AddString("Tivane", "EDITLOG/CHANGED NOTE FROM", "<%s> to <%s>");
  QorSys::Localization::AddString("Tivane", "EDITLOG/CLEARED NOTE", "cleared <%s>");
  const std::string thirtyTwo(32, 'a');
  const std::string thirtyOne(31, 'b');
  addNote(mJob, NotesU(thirtyTwo), 0, 0, true);
  addNote(mJob, NotesU(thirtyOne), 0, 0, true);
  Notes().GetNotes()[1]->SetText(u"Hello world");
  Notes().GetNotes()[1]->SetText(u"Hello there");
  Notes().DeleteNote(Notes().GetNotes()[0].get());
  const std::vector<std::string> expected = {
      "added <" + thirtyTwo + "\u2026>", "added <" + thirtyOne + ">",
      "<" + thirtyOne + "> to <Hello world>",
      "<\u2026world> to <\u2026there>", "cleared <" + thirtyTwo + "\u2026>"};
  const std::vector<std::string> got = History();
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got[0], expected[0]);
  EXPECT_EQ(got[1], expected[1]);
  EXPECT_EQ(got[2], expected[2]);
  EXPECT_EQ(got[3], expected[3]);
  EXPECT_EQ(got[4], expected[4]);
  Notes().DisableCertify();
  Notes().DeleteAllNotes();
  EXPECT_EQ(History().size(), expected.size()) << "nothing logged without certify";
  EXPECT_TRUE(Notes().IsEmpty());
}

// Block 8 byte for byte: the short form of older files and the long form.
TEST_F(NotesTest, Block8GoldenBytesInBothForms) {
  addNote(mJob, u"Hi \u00e9", 1000 + bortop(mJob), 2000 + borlef(mJob), false);
  const std::shared_ptr<NoteInfo> note = Notes().GetNotes()[0];
  note->SetPopupLocation({300, 400});
  note->SetPopupWidth(200);
  note->SetPopupHeight(120);
  note->SetPopupState(NoteInfo::PopupState{2});
  const std::string narrow = QorSys::Uni16ToPlatformString(u"Hi \u00e9");
  TestSupport::Bytes shortForm;
  shortForm.u8(1).i32(1000).i32(2000).u16(static_cast<int>(narrow.size())).text(narrow);
  shortForm.u8(0);
  EXPECT_EQ(Written(1, 17), shortForm.data());
  TestSupport::Bytes rest;
  rest.i32(1000).i32(2000).u16(static_cast<int>(narrow.size())).text(narrow);
  rest.i32(5).text("Hi \xc3\xa9").i32(2).i32(300).i32(400).i32(200).i32(120);
  TestSupport::Bytes longForm;
  longForm.u8(1).i32(rest.size()).append(rest.data()).u8(0);
  EXPECT_EQ(Written(1, 18), longForm.data());
  EXPECT_EQ(Written(0, 17), longForm.data());

  jobstr* other = jobnew(false);
  ReadBack(other, longForm.data(), 20);
  ASSERT_EQ(notesCount(other), 1u);
  const NoteInfo& back = *other->notes->GetNotes()[0];
  EXPECT_EQ(back.GetAnchorLocation(), note->GetAnchorLocation());
  EXPECT_EQ(back.GetPopupLocation(), (NoteInfo::Point{300, 400}));
  EXPECT_EQ(back.GetPopupWidth(), 200);
  EXPECT_EQ(back.GetPopupState(), NoteInfo::PopupState{2});
  EXPECT_EQ(back.GetText(), u"Hi \u00e9");
  EXPECT_TRUE(other->notes->DoCertify());
  EXPECT_EQ(other->editHistory->NumEntries(), 0) << "reading logs nothing";
}

// A version-17 block holds no popup: the popup lies a tenth of an inch right
// and below its anchor, 150 x 100, state 1.
TEST_F(NotesTest, ShortRecordsGetDefaultPopups) {
  TestSupport::Bytes bytes;
  bytes.u8(1).i32(10).i32(20).u16(2).text("ab").u8(7);
  ReadBack(mJob, bytes.data(), 17);
  ASSERT_EQ(notesCount(mJob), 1u);
  const NoteInfo& note = *Notes().GetNotes()[0];
  const long p = QorDB::getppi() / 10;
  const long v = 10 + bortop(mJob);
  const long h = 20 + borlef(mJob);
  EXPECT_EQ(note.GetAnchorLocation(), (NoteInfo::Point{v, h}));
  EXPECT_EQ(note.GetPopupLocation(), (NoteInfo::Point{v + p, h + p}));
  EXPECT_EQ(note.GetPopupWidth(), 150);
  EXPECT_EQ(note.GetPopupHeight(), 100);
  EXPECT_EQ(note.GetPopupState(), NoteInfo::PopupState{1});
}

// Long records: extra bytes are skipped, a length that is negative or runs
// past what is left ends the list, keeping the notes before it.
TEST_F(NotesTest, DamagedLongRecordsEndTheList) {
  TestSupport::Bytes good;
  good.i32(1).i32(2).u16(1).text("a").i32(1).text("a").i32(1).i32(0).i32(0).i32(80).i32(60);
  good.u8(9).u8(9);  // bytes of a later writer
  for (const int64_t badLength : {int64_t{-5}, int64_t{100000}}) {
    TestSupport::Bytes bytes;
    bytes.u8(1).i32(good.size()).append(good.data());
    bytes.u8(1).i32(badLength).append(good.data()).u8(0);
    jobstr* job = jobnew(false);
    ReadBack(job, bytes.data(), 20);
    EXPECT_EQ(notesCount(job), 1u) << badLength;
    EXPECT_EQ(job->notes->GetNotes()[0]->GetPopupWidth(), 80);
  }
}

// A text too long for the narrow field is cut there at a character; the
// UTF-8 field keeps it whole.
TEST_F(NotesTest, LongTextIsCutOnlyInTheNarrowField) {
  QorSys::Uni16String text(40000, u'\u00e9');
  addNote(mJob, text, 0, 0, false);
  const std::vector<uint8_t> bytes = Written(0, 20);
  jobstr* other = jobnew(false);
  ReadBack(other, bytes, 20);
  ASSERT_EQ(notesCount(other), 1u);
  EXPECT_EQ(other->notes->GetNotes()[0]->GetText(), text);
  const size_t narrowLength = (size_t{bytes[13]} << 8) | bytes[14];
  EXPECT_LE(narrowLength, 65535u);
  const std::string narrow(bytes.begin() + 15, bytes.begin() + 15 + static_cast<long>(narrowLength));
  EXPECT_EQ(QorSys::Uni16ToPlatformString(QorSys::PlatformToUni16String(narrow)), narrow)
      << "no character split";
}

// Notes files: 'o' short records, 'p' long ones, anything else warns (102)
// and is read as short records; a job file with notes loads no notes file.
TEST_F(NotesTest, NotesFilesAndTheJobFile) {
  TestSupport::Bytes shortRecord;
  shortRecord.u8(1).i32(1).i32(2).u16(1).text("o").u8(0);
  TestSupport::Bytes longRecord;
  TestSupport::Bytes rest;
  rest.i32(1).i32(2).u16(1).text("p").i32(1).text("p");
  longRecord.u8(1).i32(rest.size()).append(rest.data()).u8(0);
  struct {
    char kind;
    const TestSupport::Bytes& records;
    const char* text;
    bool warns;
  } const cases[] = {{'o', shortRecord, "o", false}, {'p', longRecord, "p", false},
                     {'x', shortRecord, "o", true}};
  for (const auto& c : cases) {
    jobstr* job = jobnew(false);
    TestSupport::Bytes file;
    file.u8(c.kind).append(c.records.data());
    WriteBytes(Path("n.notes"), file.data());
    mMessages.Clear();
    QorSys::filref ref;
    QorSys::filrefnew(&ref, Path("n.notes").c_str());
    notesAutoLoad(job, ref);
    ASSERT_EQ(notesCount(job), 1u) << c.kind;
    EXPECT_EQ(NotesUtf8(job->notes->GetNotes()[0]->GetText()), c.text);
    const bool warned = !mMessages.Records().empty() && mMessages.Records()[0].number == 102;
    EXPECT_EQ(warned, c.warns) << c.kind;
  }
  QorSys::filref missing;
  QorSys::filrefnew(&missing, Path("none.notes").c_str());
  notesAutoLoad(mJob, missing);
  EXPECT_EQ(notesCount(mJob), 0u);

  // Through the job file: block 8 comes back; the notes file beside the job
  // is read only when the job file brought no notes.
  QorSys::Localization::AddString("Tivane", "NOTES EXTENSION", ".notes");
  addNote(mJob, u"in the job", 5, 6, false);
  SaveTivaneFileOptions options;
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path("a.job")), nullptr, options, nullptr), 0);
  TestSupport::Bytes beside;
  beside.u8('p').append(longRecord.data());
  WriteBytes(Path("a.job.notes"), beside.data());
  ReadOptions open;
  jobstr* reopened = jobnew(false);
  ASSERT_EQ(filstr::OpenFile(reopened, QorSys::FileSpec(Path("a.job")), open, nullptr), 0);
  ASSERT_EQ(notesCount(reopened), 1u);
  EXPECT_EQ(reopened->notes->GetNotes()[0]->GetText(), u"in the job");
  Notes().DeleteAllNotes();
  ASSERT_EQ(dosaveas(mJob, 1, QorSys::FileSpec(Path("b.job")), nullptr, options, nullptr), 0);
  WriteBytes(Path("b.job.notes"), beside.data());
  jobstr* withFile = jobnew(false);
  ASSERT_EQ(filstr::OpenFile(withFile, QorSys::FileSpec(Path("b.job")), open, nullptr), 0);
  ASSERT_EQ(notesCount(withFile), 1u);
  EXPECT_EQ(withFile->notes->GetNotes()[0]->GetText(), u"p");
}

TEST_F(NotesTest, TransformMovesAnchorsAndPopupsAndRevertClears) {
  addNote(mJob, u"n", 100, 200, false);
  TransformNotes(mJob, 0, 0, 10.0, 20.0, 0.0, 1.0, -1.0, 0.0);  // a quarter turn and a shift
  const NoteInfo& note = *Notes().GetNotes()[0];
  EXPECT_EQ(note.GetAnchorLocation(), (NoteInfo::Point{210, -80}));
  const long p = QorDB::getppi() / 10;
  EXPECT_EQ(note.GetPopupLocation(), (NoteInfo::Point{210 + p, -80 + p}));
  const int entries = mJob->editHistory->NumEntries();
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventReverted, mJob));
  EXPECT_EQ(notesCount(mJob), 0u);
  EXPECT_EQ(mJob->editHistory->NumEntries(), entries) << "a revert logs nothing";
  EXPECT_TRUE(Notes().DoCertify());
}

}  // namespace
