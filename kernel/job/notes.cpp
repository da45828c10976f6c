/*
 * Keeps the notes of a job, announces their changes, logs text edits in the edit history and
 * stores them in files. The handler installed by NotesInitialize gives each new job a
 * NoteInfoContainer and deletes it at closing; without one, the free functions here do nothing or
 * answer 0. The container shares its notes with the host, and a note reaches job, selection and
 * highlight through its back pointer, which is cleared when the two part. Setters return early on
 * an equal value, otherwise call filmod, store and send an event. History entries are written only
 * while the container's certify switch is on.
 */
#include <kernel/job/notes.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>

#include <appcore/bounding_box_list.h>
#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/units.h>
#include <sysio/file_error.h>
#include <sysio/sysio.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using TivaneCore::FourCharCode;

const uint32_t NoteInfo::kNoteDetailsChanged = FourCharCode("nich");
const uint32_t NoteInfo::kUserModificationWasRequested = FourCharCode("nmor");
const uint32_t NoteInfoContainer::kNotesChanged = FourCharCode("notc");
const uint32_t NoteInfoContainer::kCommitOfNotesWasRequested = FourCharCode("ncom");
const uint32_t NoteInfoContainer::kNoteWasHighlighted = FourCharCode("nhis");
const uint32_t NoteInfoContainer::kNoteWasUnhighlighted = FourCharCode("nhir");
const uint32_t NoteInfoContainer::kNoteWasSelected = FourCharCode("nsel");
const uint32_t NoteInfoContainer::kNoteWasDeselected = FourCharCode("ndes");

namespace {

constexpr int kNotesHistoryId = 54;
// FormatEntry cuts to one byte less, 511, which leaves room for a terminator.
constexpr size_t kHistoryTextBytes = 512;
// Both excerpt sizes count UTF-16 units, not characters or bytes.
constexpr size_t kExcerptLimit = 32;
constexpr size_t kExcerptHalf = 16;
constexpr char16_t kEllipsis = u'\u2026';
// The largest value the 16-bit length field of the narrow text can hold.
constexpr size_t kNarrowTextBytes = 65535;
// From this version on a record has a length, a UTF-8 text and the popup's state, place and size.
constexpr int kFirstLongFormVersion = 18;
constexpr int kNoteMessageNumber = 102;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The last `n` units of `text` behind an ellipsis (a surrogate pair is never
// split: a lone low half at the start is dropped).
QorSys::Uni16String TailWithEllipsis(const QorSys::Uni16String& text, size_t n) {
  // For 20 units and n = 16 the start is 4, and the result has 17 units with the ellipsis. A text
  // no longer than n is kept whole but still gets the ellipsis.
  size_t start = text.size() > n ? text.size() - n : 0;
  if (start > 0 && start < text.size() && text[start] >= 0xDC00 && text[start] <= 0xDFFF) ++start;
  QorSys::Uni16String out(1, kEllipsis);
  out.append(text, start, QorSys::Uni16String::npos);
  return out;
}

// `text` as logged for an added or cleared note: its first 32 units, with an
// ellipsis when it has 32 or more.
QorSys::Uni16String LoggedText(const QorSys::Uni16String& text) {
  if (text.size() < kExcerptLimit) return text;
  size_t n = kExcerptLimit;
  // A high surrogate as the 32nd unit would lose its other half in the cut, so just 31 units are
  // kept.
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  QorSys::Uni16String out = text.substr(0, n);
  out.push_back(kEllipsis);
  return out;
}

// `format` with each "%s" replaced by the next of `arguments` ("%%" is one
// percent sign); a format without a place for them (an untranslated key)
// gets them appended. Cut to fit the history's buffer at a character.
std::string FormatEntry(const std::string& format, std::initializer_list<std::string> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        // A "%s" beyond the last argument vanishes from the text.
        if (next != arguments.end()) out += *next++;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  // An untranslated key "KEY" with arguments a and b becomes "KEY: a / b".
  for (const char* separator = ": "; next != arguments.end(); separator = " / ") {
    out += separator;
    out += *next++;
  }
  if (out.size() >= kHistoryTextBytes) {
    // n is the first byte to be cut. While it is a UTF-8 continuation byte the cut moves back, so
    // it falls before a whole character.
    size_t n = kHistoryTextBytes - 1;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return out;
}

void AddHistory(jobstr* job, const std::string& text) {
  if (job && job->editHistory) {
    const TivaneCore::BoundingBoxList boxes;
    job->editHistory->AddEntry(kNotesHistoryId, text, &boxes);
  }
}

std::string Utf8(const QorSys::Uni16String& text) { return QorSys::Uni16ToUTF8String(text); }

NoteInfoContainer* ContainerOf(const jobstr* job) { return job ? job->notes : nullptr; }

// Bytes that may still be read from `file`: up to the read limit in force or
// the end of the file, whichever comes first.
long BytesLeft(const QorSys::fil* file) {
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  // A position already behind the end counts as nothing left, not as a negative amount.
  return std::max(0L, end - QorSys::filpos(file));
}

// The default distance, both down and across, between a note's anchor and its popup.
long PopupOffset() { return QorDB::getppi() / 10; }

// Reads one record after its marker; false ends the list.
bool ReadNoteRecord(jobstr* job, NoteInfoContainer& container, QorSys::fil* file, int version) {
  const bool longForm = version >= kFirstLongFormVersion;
  long recordEnd = LONG_MAX;
  if (longForm) {
    const int32_t length = QorSys::FilRead32(file);
    // A length that is negative or reaches past the readable bytes ends the list before a note is
    // made.
    if (length < 0 || length > BytesLeft(file)) return false;
    recordEnd = QorSys::filpos(file) + length;
  }
  QorSys::FileReadLimit limit(file, recordEnd);
  // No event for each note: NotesReadScope sends a single one when the whole list has been read.
  const std::shared_ptr<NoteInfo> note = container.CreateNewNote(false);
  // Anchors are stored relative to bortop and borlef, so the job's present values are added back.
  const long v = QorSys::FilRead32(file) + static_cast<long>(bortop(job));
  const long h = QorSys::FilRead32(file) + static_cast<long>(borlef(job));
  note->SetAnchorLocation({v, h});
  // A default that stands unless the record brings its own popup place further down.
  note->SetPopupLocation({v + PopupOffset(), h + PopupOffset()});
  const int32_t narrowLength = QorSys::FilRead16(file);
  if (narrowLength > BytesLeft(file)) return false;
  std::string narrow(static_cast<size_t>(narrowLength), '\0');
  QorSys::filrea(file, narrow.data(), narrowLength);
  // The NUL behind the text is not part of the stored length and has to be skipped.
  QorSys::FilRead8(file);
  note->SetText(QorSys::PlatformToUni16String(narrow.c_str()));
  // The UTF-8 text replaces the narrow one, which may have been cut at 65535 bytes or lack
  // characters that the platform's encoding does not have.
  if (longForm && QorSys::filpos(file) < recordEnd) {
    const int32_t utf8Length = QorSys::FilRead32(file);
    if (utf8Length < 0 || utf8Length > BytesLeft(file)) return false;
    std::string utf8(static_cast<size_t>(utf8Length), '\0');
    QorSys::filrea(file, utf8.data(), utf8Length);
    QorSys::FilRead8(file);
    note->SetText(QorSys::UTF8ToUni16String(utf8.c_str()));
    if (QorSys::filpos(file) < recordEnd) {
      note->SetPopupState(NoteInfo::PopupState{QorSys::FilRead32(file)});
      // Unlike the anchor, the popup place is stored as it is, without taking off bortop and
      // borlef.
      const long popupV = QorSys::FilRead32(file);
      const long popupH = QorSys::FilRead32(file);
      note->SetPopupLocation({popupV, popupH});
      note->SetPopupWidth(QorSys::FilRead32(file));
      note->SetPopupHeight(QorSys::FilRead32(file));
    }
  }
  // Moves past fields that were not read, so the next marker is found. The short form has no
  // length and simply continues where its text ended.
  if (longForm) QorSys::filpos(file, recordEnd);
  return true;
}

// Turns the certify switch back on and tells of the notes, however the read
// ends.
class NotesReadScope {
 public:
  explicit NotesReadScope(NoteInfoContainer& container) : mContainer(container) {
    // Texts that come from a file are not edits and must not be logged as added notes.
    mContainer.DisableCertify();
  }
  ~NotesReadScope() {
    mContainer.EnableCertify();
    mContainer.DispatchEvent(NoteInfoContainer::kNotesChanged, nullptr);
  }
  NotesReadScope(const NotesReadScope&) = delete;
  NotesReadScope& operator=(const NotesReadScope&) = delete;

 private:
  NoteInfoContainer& mContainer;
};

}  // namespace

// Builds short excerpts of an old and a new text around their first difference, and returns false
// if the texts are equal. At each shared blank before the difference the excerpts start anew with
// an ellipsis, so they begin at the word that changed: "red car" and "red cat" give "…car" and
// "…cat".
bool NoteChangeExcerpts(const QorSys::Uni16String& a, const QorSys::Uni16String& b,
                        QorSys::Uni16String& x, QorSys::Uni16String& y) {
  x.clear();
  y.clear();
  bool different = false;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    if (!different && a[i] == b[i] && IsBlank(a[i])) {
      x.assign(1, kEllipsis);
      y.assign(1, kEllipsis);
      continue;
    }
    if (!different && a[i] != b[i]) {
      different = true;
      // At the first difference at most 16 shared units are kept in front, so that the 32 leave
      // room for what follows.
      if (x.size() > kExcerptHalf) {
        x = TailWithEllipsis(x, kExcerptHalf);
        y = TailWithEllipsis(y, kExcerptHalf);
      }
    }
    // A long shared word is shortened again and again: with 32 units collected it falls to the
    // ellipsis and 16. Once the difference is in, 32 units are enough and the loop ends.
    if (x.size() >= kExcerptLimit) {
      if (different) break;
      x = TailWithEllipsis(x, kExcerptHalf);
      y = TailWithEllipsis(y, kExcerptHalf);
    }
    x += a[i];
    y += b[i];
  }
  // One text may just continue the other. "abc" and "abcd" show no difference in the loop, but
  // their sizes differ, and the rest is added below.
  if (!different && a.size() == b.size()) return false;
  // Fills the excerpt up to 32 units from where the loop stopped and marks remaining text with an
  // ellipsis. It copies i, so it has to be made after the loop.
  const auto finish = [i](const QorSys::Uni16String& text, QorSys::Uni16String& excerpt) {
    size_t k = i;
    while (excerpt.size() < kExcerptLimit && k < text.size()) excerpt += text[k++];
    if (k < text.size()) excerpt += kEllipsis;
  };
  finish(a, x);
  finish(b, y);
  return true;
}

// ---- NoteInfo ---------------------------------------------------------------------

NoteInfo::NoteInfo(NoteInfoContainer* container) : mContainer(container) {}
NoteInfo::~NoteInfo() = default;

// Null once the note has been taken out of its container.
jobstr* NoteInfo::GetJob() const { return mContainer ? mContainer->GetJob() : nullptr; }
bool NoteInfo::IsHighlighted() const {
  return mContainer && mContainer->GetHighlightedNote() == this;
}
bool NoteInfo::IsSelected() const { return mContainer && mContainer->GetSelectedNote() == this; }

void NoteInfo::Changed() { DispatchEvent(kNoteDetailsChanged, nullptr); }

void NoteInfo::SetFlag(int32_t flags) {
  if (flags == mFlags) return;
  // A note whose lowest flag bit is newly set loses selection and highlight first. Going from 0 to
  // 1 does this; going from 1 to 3 does not.
  if ((flags & 1) != 0 && (mFlags & 1) == 0) {
    Deselect();
    Unhighlight();
  }
  filmod(GetJob(), 0, false);
  mFlags = flags;
  Changed();
}

void NoteInfo::SetAnchorLocation(Point anchor) {
  if (anchor == mAnchor) return;
  filmod(GetJob(), 0, false);
  mAnchor = anchor;
  Changed();
}

void NoteInfo::SetPopupLocation(Point popup) {
  if (popup == mPopup) return;
  filmod(GetJob(), 0, false);
  mPopup = popup;
  Changed();
}

void NoteInfo::SetPopupWidth(long width) {
  // Raised to the minimum before the comparison, so asking for less on a note that is already at
  // the minimum is no change and sends no event.
  width = std::max(width, skmMinimumWidth);
  if (width == mPopupWidth) return;
  filmod(GetJob(), 0, false);
  mPopupWidth = width;
  Changed();
}

void NoteInfo::SetPopupHeight(long height) {
  height = std::max(height, skmMinimumHeight);
  if (height == mPopupHeight) return;
  filmod(GetJob(), 0, false);
  mPopupHeight = height;
  Changed();
}

void NoteInfo::SetPopupState(PopupState state) {
  if (state == mPopupState) return;
  filmod(GetJob(), 0, false);
  mPopupState = state;
  Changed();
}

void NoteInfo::SetText(const QorSys::Uni16String& text) {
  // A text never set differs from an empty one: the first call passes here even with an empty
  // string and is logged as an added note.
  if (mText && *mText == text) return;
  jobstr* job = GetJob();
  TivaneLib::ScopedUnUndoableActionIndicator scope(job);
  // The log entry needs the old text, so it is made before mText is replaced. A note without a
  // container is not logged.
  if (mContainer && mContainer->DoCertify()) {
    if (mText) {
      QorSys::Uni16String x;
      QorSys::Uni16String y;
      if (NoteChangeExcerpts(*mText, text, x, y)) {
        AddHistory(job, FormatEntry(TivaneCore::GetLocalizedUTF8String("EDITLOG/CHANGED NOTE FROM"),
                                    {Utf8(x), Utf8(y)}));
      }
    } else {
      AddHistory(job, FormatEntry(TivaneCore::GetLocalizedUTF8String("EDITLOG/ADDED NOTE"),
                                  {Utf8(LoggedText(text))}));
    }
  }
  filmod(job, 0, false);
  mText = text;
  Changed();
}

void NoteInfo::Highlight() {
  if (mContainer) mContainer->HighlightNote(this);
}
void NoteInfo::Select() {
  if (mContainer) mContainer->SelectNote(this);
}
void NoteInfo::Unhighlight() {
  if (mContainer) mContainer->UnhighlightNote(this);
}
void NoteInfo::Deselect() {
  if (mContainer) mContainer->DeselectNote(this);
}

// ---- NoteInfoContainer ---------------------------------------------------------

NoteInfoContainer::NoteInfoContainer(jobstr* job) : mJob(job) {}

NoteInfoContainer::~NoteInfoContainer() {
  // Notes the host still holds outlive the container: they forget it.
  for (const std::shared_ptr<NoteInfo>& note : mNotes) note->mContainer = nullptr;
}

// Appends an empty note. With `notify` the event goes out before the caller has set place or text,
// so listeners learn those from the note's own change events.
std::shared_ptr<NoteInfo> NoteInfoContainer::CreateNewNote(bool notify) {
  mNotes.push_back(std::make_shared<NoteInfo>(this));
  std::shared_ptr<NoteInfo> note = mNotes.back();
  if (notify) DispatchEvent(kNotesChanged, nullptr);
  return note;
}

// At most one note is highlighted. The old one's event is sent while it is still recorded as
// highlighted; the new note is recorded before its own event.
void NoteInfoContainer::HighlightNote(NoteInfo* note) {
  if (note == mHighlighted) return;
  if (mHighlighted) {
    const NoteEventParameter old(mHighlighted);
    DispatchEvent(kNoteWasUnhighlighted, &old);
  }
  mHighlighted = note;
  const NoteEventParameter now(note);
  DispatchEvent(kNoteWasHighlighted, &now);
}

void NoteInfoContainer::SelectNote(NoteInfo* note) {
  if (note == mSelected) return;
  if (mSelected) {
    const NoteEventParameter old(mSelected);
    DispatchEvent(kNoteWasDeselected, &old);
  }
  mSelected = note;
  const NoteEventParameter now(note);
  DispatchEvent(kNoteWasSelected, &now);
}

// Does nothing unless this very note is highlighted. The pointer is cleared before the event, so
// IsHighlighted is already false for listeners.
void NoteInfoContainer::UnhighlightNote(NoteInfo* note) {
  if (!note || note != mHighlighted) return;
  mHighlighted = nullptr;
  const NoteEventParameter parameter(note);
  DispatchEvent(kNoteWasUnhighlighted, &parameter);
}

void NoteInfoContainer::DeselectNote(NoteInfo* note) {
  if (!note || note != mSelected) return;
  mSelected = nullptr;
  const NoteEventParameter parameter(note);
  DispatchEvent(kNoteWasDeselected, &parameter);
}

// A null note, or one that is not in this container, is ignored. The text is logged and selection
// and highlight are given up while the note is still in the list, then it is taken out and
// detached.
void NoteInfoContainer::DeleteNote(NoteInfo* note) {
  const auto it = std::find_if(mNotes.begin(), mNotes.end(),
                               [note](const std::shared_ptr<NoteInfo>& n) { return n.get() == note; });
  if (!note || it == mNotes.end()) return;
  TivaneLib::ScopedUnUndoableActionIndicator scope(mJob);
  if (mCertify) {
    AddHistory(mJob, FormatEntry(TivaneCore::GetLocalizedUTF8String("EDITLOG/CLEARED NOTE"),
                                 {Utf8(LoggedText(note->GetText()))}));
  }
  UnhighlightNote(note);
  DeselectNote(note);
  // If the list held the last reference, the erase would free the note before its back pointer is
  // cleared two lines on.
  const std::shared_ptr<NoteInfo> keep = *it;  // lives on while the host holds it
  mNotes.erase(it);
  keep->mContainer = nullptr;
  filmod(mJob, 0, false);
  DispatchEvent(kNotesChanged, nullptr);
}

void NoteInfoContainer::DeleteAllNotes() {
  TivaneLib::ScopedUnUndoableActionIndicator scope(mJob);
  // Both calls accept null, so no test is needed when nothing is highlighted or selected.
  UnhighlightNote(mHighlighted);
  DeselectNote(mSelected);
  // The notes are kept alive here until their back pointers are cleared. A moved-from vector has
  // no guaranteed content, hence the clear.
  const std::vector<std::shared_ptr<NoteInfo>> gone = std::move(mNotes);
  mNotes.clear();
  for (const std::shared_ptr<NoteInfo>& note : gone) note->mContainer = nullptr;
  // One entry stands for all the notes; their texts are not logged here.
  if (mCertify) {
    AddHistory(mJob, TivaneCore::GetLocalizedUTF8String("EDITLOG/CLEARED ALL NOTES"));
  }
  filmod(mJob, 0, false);
  DispatchEvent(kNotesChanged, nullptr);
}

void NoteInfoContainer::RequestCommitOfNotes() { DispatchEvent(kCommitOfNotesWasRequested, nullptr); }

// ---- Reading and writing ------------------------------------------------------------

void notrea(jobstr* job, QorSys::fil* file, int version) {
  NoteInfoContainer* container = ContainerOf(job);
  if (!container || !file) return;
  NotesReadScope scope(*container);
  // A byte of 1 stands before each record, and another value ends the list. Asking for the bytes
  // left first lets a file without an end marker finish quietly.
  while (BytesLeft(file) > 0 && QorSys::FilRead8(file) == 1) {
    // Notes read before the bad record stay in the container.
    if (!ReadNoteRecord(job, *container, file, version)) break;
  }
}

void notwri(const jobstr* job, QorSys::fil* file, int olderForm, int version) {
  NoteInfoContainer* container = ContainerOf(job);
  if (!container || !file) return;
  // Lets listeners put pending edits into the notes before these are written.
  container->RequestCommitOfNotes();
  // The short form is written only for an older form below version 18: olderForm 1 with version 17
  // is short, olderForm 0 is long whatever the version.
  const bool longForm = !(olderForm != 0 && version < kFirstLongFormVersion);
  for (const std::shared_ptr<NoteInfo>& note : container->GetNotes()) {
    QorSys::filwri8sub(file, 1);
    // Marks the place of the record length, which filwrilen enters when the record is complete.
    const long token = longForm ? QorSys::filwripos(file) : 0;
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetAnchorLocation().v - bortop(job)));
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetAnchorLocation().h - borlef(job)));
    const QorSys::Uni16String text = note->GetText();
    // The narrow form has a 16-bit length: a longer text is cut there, at a
    // character (the UTF-8 form keeps it whole).
    std::vector<char> narrow(kNarrowTextBytes + 1, '\0');
    const size_t narrowLength =
        QorSys::Uni16CharToPlatformCString(text.c_str(), narrow.data(), narrow.size());
    QorSys::filwri16sub(file, static_cast<int32_t>(narrowLength));
    QorSys::filwri(file, narrow.data(), static_cast<long>(narrowLength));
    // A NUL behind the text, not counted in the length; ReadNoteRecord skips it.
    QorSys::filwri8sub(file, 0);
    if (!longForm) continue;
    const std::string utf8 = QorSys::Uni16ToUTF8String(text);
    QorSys::filwri32sub(file, static_cast<int32_t>(utf8.size()));
    QorSys::filwri(file, utf8.data(), static_cast<long>(utf8.size()));
    QorSys::filwri8sub(file, 0);
    // The order state, v, h, width, height is what ReadNoteRecord expects.
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetPopupState()));
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetPopupLocation().v));
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetPopupLocation().h));
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetPopupWidth()));
    QorSys::filwri32sub(file, static_cast<int32_t>(note->GetPopupHeight()));
    QorSys::filwrilen(file, token);
  }
  // The end marker, written even when there are no notes.
  QorSys::filwri8sub(file, 0);
}

// Adds the notes of a separate file to those the job already has. If the job has no container or
// the file does not open, nothing happens.
void notesAutoLoad(jobstr* job, const QorSys::filref& ref) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (!ContainerOf(job) || QorSys::filope(&file, &record, ref) != 0) return;
  QorSys::FileErrorScope scope(&file, &record);
  try {
    const int32_t kind = QorSys::FilRead8(&file);
    // The first byte tells the form: 'p' is read as version 18, 'o' as 17. Any other byte brings a
    // warning and is read as 17 too.
    int version = 17;
    if (kind == 'p') {
      version = 18;
    } else if (kind != 'o') {
      QorGen::message(QorGen::kSeverityWarning, QorGen::kVolatilityVolatile, kNoteMessageNumber);
    }
    notrea(job, &file, version);
  } catch (const QorSys::FileError&) {
    // A damaged notes file keeps the notes read before the damage.
  }
  file.Close();
}

unsigned notesCount(const jobstr* job) {
  const NoteInfoContainer* container = ContainerOf(job);
  return container ? container->GetNumberOfNotes() : 0;
}

// Takes absolute coordinates. The text is set through SetText, so the new note is logged while
// certify is on.
void addNote(jobstr* job, const QorSys::Uni16String& text, int v, int h, bool notify) {
  NoteInfoContainer* container = ContainerOf(job);
  if (!container) return;
  const std::shared_ptr<NoteInfo> note = container->CreateNewNote(notify);
  note->SetAnchorLocation({v, h});
  note->SetPopupLocation({v + PopupOffset(), h + PopupOffset()});
  note->SetText(text);
}

void SendNotesChanged(jobstr* job) {
  if (NoteInfoContainer* container = ContainerOf(job)) {
    container->DispatchEvent(NoteInfoContainer::kNotesChanged, nullptr);
  }
}

// Applies the matrix a, b, c, d to each anchor around the centre (cv, ch) and then shifts it by
// (tv, th). With centre (10, 20), shift (5, 0) and the matrix 0, 1, -1, 0, the anchor (10, 50) has
// the distances 0 and 30 and lands at v = 30 + 10 + 5 = 45, h = 0 + 20 = 20.
void TransformNotes(jobstr* job, int cv, int ch, double tv, double th, double a, double b,
                    double c, double d) {
  NoteInfoContainer* container = ContainerOf(job);
  if (!container) return;
  for (const std::shared_ptr<NoteInfo>& note : container->GetNotes()) {
    const NoteInfo::Point anchor = note->GetAnchorLocation();
    const double dv = static_cast<double>(anchor.v - cv);
    const double dh = static_cast<double>(anchor.h - ch);
    const long v = static_cast<long>(QorSys::iround(a * dv + b * dh) + (cv + tv));
    const long h = static_cast<long>(QorSys::iround(c * dv + d * dh) + (ch + th));
    note->SetAnchorLocation({v, h});
    // The popup is set from the new anchor with the default offset, so a place it was given before
    // is replaced.
    note->SetPopupLocation({v + PopupOffset(), h + PopupOffset()});
  }
}

// Has to run before a job is created, because the job's container is made in answer to its created
// event.
void NotesInitialize() {
  QorGen::AddEventHandler([](const QorGen::Event& event) {
    jobstr* job = event.GetJob();
    if (!job) return;
    switch (event.GetID()) {
      case kJobEventCreated:
        if (!job->notes) job->notes = new NoteInfoContainer(job);
        break;
      case kJobEventClosing:
        delete job->notes;
        // Cleared so that ContainerOf answers null from here on.
        job->notes = nullptr;
        break;
      case kJobEventReverted:
        if (NoteInfoContainer* container = job->notes) {
          // Reverting is not an edit of the notes, so their removal is kept out of the history.
          container->DisableCertify();
          container->DeleteAllNotes();
          container->EnableCertify();
        }
        break;
      default:
        break;
    }
  });
}
