// The notes of a job: comments pinned to points of the artwork, each with a
// popup and a text, kept in one container per job. The host edits them here
// and hears of every change through four-character events. Block 8 of the
// job file stores them; a notes file beside the job file may bring them too.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>
#include <sysio/filref.h>
#include <syslib/geometry.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class jobstr;
class NoteInfoContainer;

namespace QorSys {
class fil;
}

class KERNEL_API NoteInfo : public TivaneCore::EventDispatcher {
 public:
  enum PopupState : int32_t {};
  using Point = QorSys::TemplatePoint<long>;

  static const uint32_t kNoteDetailsChanged;             // 'nich'
  static const uint32_t kUserModificationWasRequested;   // 'nmor', for the host
  static constexpr long skmMinimumWidth = 75;
  static constexpr long skmMinimumHeight = 50;

  explicit NoteInfo(NoteInfoContainer* container);
  ~NoteInfo() override;

  jobstr* GetJob() const;
  // The container, none once the note was deleted from it.
  NoteInfoContainer* GetContainer() const { return mContainer; }
  int32_t GetFlag() const { return mFlags; }
  bool IsHidden() const { return (mFlags & 1) != 0; }
  Point GetAnchorLocation() const { return mAnchor; }
  Point GetPopupLocation() const { return mPopup; }
  long GetPopupWidth() const { return mPopupWidth; }
  long GetPopupHeight() const { return mPopupHeight; }
  PopupState GetPopupState() const { return mPopupState; }
  QorSys::Uni16String GetText() const { return mText.value_or(QorSys::Uni16String()); }
  bool IsHighlighted() const;
  bool IsSelected() const;

  // Each setter does nothing for the stored value; otherwise it marks the job
  // modified, stores the value and sends 'nich'.
  void SetFlag(int32_t flags);
  void SetAnchorLocation(Point anchor);
  void SetPopupLocation(Point popup);
  void SetPopupWidth(long width);    // at least skmMinimumWidth
  void SetPopupHeight(long height);  // at least skmMinimumHeight
  void SetPopupState(PopupState state);
  // Also logs the change in the job's edit history while the container's
  // certify switch is on.
  void SetText(const QorSys::Uni16String& text);

  void Highlight();
  void Unhighlight();
  void Select();
  void Deselect();

 private:
  friend class NoteInfoContainer;
  void Changed();

  NoteInfoContainer* mContainer;
  int32_t mFlags = 0;
  Point mAnchor{0, 0};
  Point mPopup{5000000, 5000000};
  long mPopupWidth = 150;
  long mPopupHeight = 100;
  PopupState mPopupState = PopupState{1};
  std::optional<QorSys::Uni16String> mText;
};

class KERNEL_API NoteEventParameter : public TivaneCore::EventParameter {
 public:
  explicit NoteEventParameter(NoteInfo* note) : mNote(note) {}
  NoteInfo* GetNote() const { return mNote; }

 private:
  NoteInfo* mNote;
};

class KERNEL_API NoteInfoContainer : public TivaneCore::EventDispatcher {
 public:
  static const uint32_t kNotesChanged;               // 'notc'
  static const uint32_t kCommitOfNotesWasRequested;  // 'ncom'
  static const uint32_t kNoteWasHighlighted;         // 'nhis'
  static const uint32_t kNoteWasUnhighlighted;       // 'nhir'
  static const uint32_t kNoteWasSelected;            // 'nsel'
  static const uint32_t kNoteWasDeselected;          // 'ndes'

  explicit NoteInfoContainer(jobstr* job);
  ~NoteInfoContainer() override;

  jobstr* GetJob() const { return mJob; }
  bool IsEmpty() const { return mNotes.empty(); }
  unsigned GetNumberOfNotes() const { return static_cast<unsigned>(mNotes.size()); }
  const std::vector<std::shared_ptr<NoteInfo>>& GetNotes() const { return mNotes; }

  std::shared_ptr<NoteInfo> CreateNewNote(bool notify);
  NoteInfo* GetHighlightedNote() const { return mHighlighted; }
  NoteInfo* GetSelectedNote() const { return mSelected; }
  void HighlightNote(NoteInfo* note);
  void SelectNote(NoteInfo* note);
  void UnhighlightNote(NoteInfo* note);
  void DeselectNote(NoteInfo* note);
  void DeleteNote(NoteInfo* note);
  void DeleteAllNotes();

  void DisableCertify() { mCertify = false; }
  void EnableCertify() { mCertify = true; }
  bool DoCertify() const { return mCertify; }
  void RequestCommitOfNotes();

 private:
  jobstr* mJob;
  std::vector<std::shared_ptr<NoteInfo>> mNotes;
  NoteInfo* mHighlighted = nullptr;
  NoteInfo* mSelected = nullptr;
  bool mCertify = true;
};

// Reads a list of note records (block 8, or a notes file after its first
// byte) of the data version `version` into the job's container. The list
// ends at a marker other than 1, at a record that does not fit what is left
// to read, or at the end of what may be read.
KERNEL_API void notrea(jobstr* job, QorSys::fil* file, int version);
// Writes the job's notes as block 8 content; `olderForm` with a version
// below 18 writes the short records.
KERNEL_API void notwri(const jobstr* job, QorSys::fil* file, int olderForm, int version);
// Reads the notes file `ref` ('o' short records, 'p' long ones); a file that
// does not open is ignored.
KERNEL_API void notesAutoLoad(jobstr* job, const QorSys::filref& ref);
KERNEL_API unsigned notesCount(const jobstr* job);
// A new note at (v, h) with `text`, its popup a tenth of an inch below and
// right of it.
KERNEL_API void addNote(jobstr* job, const QorSys::Uni16String& text, int v, int h, bool notify);
KERNEL_API void SendNotesChanged(jobstr* job);
// Moves the anchors of the job's notes by the affine map with centre
// (cv, ch), matrix rows (a, b) and (c, d) and shift (tv, th); the popups
// follow their anchors.
KERNEL_API void TransformNotes(jobstr* job, int cv, int ch, double tv, double th, double a,
                               double b, double c, double d);
// The change excerpts of an edit-history entry for a text changed from `a`
// to `b`; false when the texts are the same.
KERNEL_API bool NoteChangeExcerpts(const QorSys::Uni16String& a, const QorSys::Uni16String& b,
                                   QorSys::Uni16String& x, QorSys::Uni16String& y);
// Registers the job-event handler that gives every job its container.
void NotesInitialize();
