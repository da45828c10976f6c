// Progress sections and cancel handling of the system layer.
//
// A long operation opens a `Progress` section for as long as it runs; sections
// nest (the most recently opened one still alive is the innermost). The host
// shows them through a `ProgressListener`, which is also asked whether the
// user wants to cancel each time `Progress::isCanceled` is polled. A cancel,
// once seen, stays in force until the outermost open section ends or
// `cancelset(false)` clears it, so every loop of the operation stops.
//
// Everything here is process-wide state for the host's one calling thread.
#pragma once

#include <syslib/syslib_export.h>
#include <syslib/uni16.h>

#include <string>
#include <vector>

namespace QorSys {

// Implemented by the host (and by tests) to show progress and to report the
// user's wish to cancel. All callbacks have defaults that do nothing.
class SYSLIB_API ProgressListener {
 public:
  virtual ~ProgressListener();
  // A section was opened; `depth` is 1 for the outermost one.
  virtual void OnSectionBegin(int depth, const Uni16String& text);
  // The section at `depth` is about to end.
  virtual void OnSectionEnd(int depth);
  // The section at `depth` reached `fraction` (0 to 1) of its whole.
  virtual void OnSectionStep(int depth, double fraction);
  // The text of the section at `depth` changed.
  virtual void OnSectionText(int depth, const Uni16String& text);
  // Polled by `Progress::isCanceled`; true when the user asked to cancel.
  virtual bool WantsCancel();
  // The program is busy with a step of work that has no share of a section
  // (an object of a walk, say): the host keeps its display alive.
  virtual void OnBusy();
};

// Installs the listener and returns the previous one. Not owned; the caller
// keeps it alive while installed and installs null (or the previous one)
// before destroying it.
SYSLIB_API ProgressListener* SetProgressListener(ProgressListener* listener);

class SYSLIB_API Progress {
 public:
  // A section without text whose `set` takes percent (range 100).
  Progress();
  // A section with a text; `set` takes values from 0 to `range` (a range of 0
  // or below, or NaN, is taken as 100).
  explicit Progress(const Uni16String& text, double range = 100.0);
  explicit Progress(const char* utf8Text, double range = 100.0);
  // A section made of `count` parts: `bounds` holds count + 1 percentages of
  // the whole, ascending from 0 to 100; part i covers bounds[i] to
  // bounds[i + 1]. `set` then works within the current part; `nextPart`
  // moves on. A count below 1, a null `bounds` or bounds that are not
  // ascending within 0..100 give one part covering all of it.
  Progress(int count, const int* bounds);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Sets the position within the current part, from 0 to the range; values
  // outside are clamped, NaN is ignored.
  void set(double value);
  // Advances by `fraction` of the whole section (1.0 is all of it); the
  // position never passes the end.
  void increment(double fraction);
  // Moves to the start of the next part (nothing after the last).
  void nextPart();
  void setString(const Uni16String& text);
  void setString(const char* utf8Text);

  // The position as a fraction (0 to 1) of the whole section.
  double GetFraction() const { return mFraction; }
  const Uni16String& GetString() const { return mText; }
  int GetCurrentPart() const { return mPart; }

  // True when the running operation is to stop: a cancel was set with
  // `cancelset`, or the listener reports one (polled on each call while
  // cancel handling is on). Cheap enough to call once per row.
  static bool isCanceled();

 private:
  void Begin();
  void ReportStep();
  double PartStart() const;
  double PartEnd() const;

  Uni16String mText;
  double mRange = 100.0;
  double mFraction = 0.0;
  std::vector<double> mBounds;  // fractions of the whole, size parts + 1
  int mPart = 0;
  int mDepth = 0;
  bool mReported = false;  // the listener was told of the section's begin
};

// Turns polling of the listener in `Progress::isCanceled` on or off and
// clears any cancel in force. On by default.
SYSLIB_API void cancelini(bool enable);
// Sets or clears the process-wide cancel state. A set state is also cleared
// when the outermost progress section ends.
SYSLIB_API void cancelset(bool canceled);
// While locked (the calls nest), progress positions and texts are kept but
// not reported to the listener, so that work nested inside an operation does
// not move the bar of the operation; the operation unlocks around its own
// updates.
SYSLIB_API void cancelLockProgressBar();
SYSLIB_API void cancelUnlockProgressBar();
SYSLIB_API bool IsProgressBarLocked();

// Number of progress sections now open.
SYSLIB_API int GetProgressDepth();
// The section open at `depth` (1 the outermost, GetProgressDepth() the
// innermost); null for a depth at which no section is open.
SYSLIB_API Progress* GetProgressSection(int depth);

// Tells the listener, when one is installed, that the program is busy
// (`ProgressListener::OnBusy`), also while the bar is locked: the notice
// moves no bar.
SYSLIB_API void NotifyProgressBusy();

}  // namespace QorSys
