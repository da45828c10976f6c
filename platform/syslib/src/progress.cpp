/*
 * Keeps one shared list of open progress sections and reports their changes to a single listener.
 * A Progress object joins the list in its constructor and leaves it in its destructor, so the
 * nesting of objects gives the depth, counted from 1. The methods set, increment and nextPart all
 * end in mFraction, a position from 0 to 1 within the whole section, which ReportStep passes on.
 * The cancel flag sits in the same shared state and outlives single sections, but not the last
 * open one.
 */
#include <syslib/progress.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <syslib/text.h>

namespace QorSys {
namespace {

struct ProgressState {
  std::vector<Progress*> sections;  // open sections, outermost first
  ProgressListener* listener = nullptr;
  bool pollListener = true;
  bool canceled = false;
  int lockCount = 0;
};

ProgressState& ProgressStateOf() {
  static ProgressState state;
  return state;
}

bool MayReport(const ProgressState& state) {
  return state.listener != nullptr && state.lockCount == 0;
}

// The method set divides by the range, so NaN, zero and negative ranges fall back to 100.
double ValidRange(double range) { return (std::isnan(range) || range <= 0.0) ? 100.0 : range; }

}  // namespace

// ---- ProgressListener --------------------------------------------------------

ProgressListener::~ProgressListener() = default;
void ProgressListener::OnSectionBegin(int, const Uni16String&) {}
void ProgressListener::OnSectionEnd(int) {}
void ProgressListener::OnSectionStep(int, double) {}
void ProgressListener::OnSectionText(int, const Uni16String&) {}
bool ProgressListener::WantsCancel() { return false; }
void ProgressListener::OnBusy() {}

// Returns the previous listener so that a caller can put it back. A section opened while there was
// no listener stays silent later too, because mReported is decided once, in Begin.
ProgressListener* SetProgressListener(ProgressListener* listener) {
  return std::exchange(ProgressStateOf().listener, listener);
}

// ---- Progress ------------------------------------------------------------------

Progress::Progress() : mBounds{0.0, 1.0} { Begin(); }

Progress::Progress(const Uni16String& text, double range)
    : mText(text), mRange(ValidRange(range)), mBounds{0.0, 1.0} {
  Begin();
}

Progress::Progress(const char* utf8Text, double range)
    : mText(UTF8ToUni16String(utf8Text ? utf8Text : "")),
      mRange(ValidRange(range)),
      mBounds{0.0, 1.0} {
  Begin();
}

// The array must hold count + 1 percentages, ascending from 0 to 100; equal neighbours are
// allowed. Bounds 0, 30, 100 with count 2 give the parts 0 to 0.3 and 0.3 to 1. Rejected input
// leaves the single part 0 to 1.
Progress::Progress(int count, const int* bounds) : mBounds{0.0, 1.0} {
  if (count >= 1 && bounds != nullptr && count <= 100000) {
    bool ascending = bounds[0] == 0 && bounds[count] == 100;
    for (int i = 0; ascending && i < count; ++i) ascending = bounds[i] <= bounds[i + 1];
    if (ascending) {
      mBounds.clear();
      for (int i = 0; i <= count; ++i) mBounds.push_back(bounds[i] / 100.0);
    }
  }
  Begin();
}

Progress::~Progress() {
  ProgressState& state = ProgressStateOf();
  // The end is sent even under a lock, so that a begin already reported gets its counterpart.
  if (mReported && state.listener) state.listener->OnSectionEnd(mDepth);
  // Searched by address, since sections need not close in reverse order.
  auto found = std::find(state.sections.begin(), state.sections.end(), this);
  if (found != state.sections.end()) state.sections.erase(found);
  // The operation is over: a cancel does not reach into the next one.
  if (state.sections.empty()) state.canceled = false;
}

void Progress::Begin() {
  ProgressState& state = ProgressStateOf();
  state.sections.push_back(this);
  mDepth = static_cast<int>(state.sections.size());
  if (MayReport(state)) {
    mReported = true;
    state.listener->OnSectionBegin(mDepth, mText);
  }
}

double Progress::PartStart() const { return mBounds[static_cast<size_t>(mPart)]; }
double Progress::PartEnd() const { return mBounds[static_cast<size_t>(mPart) + 1]; }

void Progress::ReportStep() {
  ProgressState& state = ProgressStateOf();
  if (mReported && MayReport(state)) state.listener->OnSectionStep(mDepth, mFraction);
}

void Progress::set(double value) {
  if (std::isnan(value)) return;
  const double share = std::clamp(value / mRange, 0.0, 1.0);
  mFraction = PartStart() + share * (PartEnd() - PartStart());
  ReportStep();
}

// Adds a share of the whole section, not an amount in units of mRange, and can carry mFraction
// past the end of the current part.
void Progress::increment(double fraction) {
  if (std::isnan(fraction)) return;
  mFraction = std::clamp(mFraction + fraction, 0.0, 1.0);
  ReportStep();
}

void Progress::nextPart() {
  // The last part has index mBounds.size() - 2; stopping there keeps PartEnd inside the vector.
  if (static_cast<size_t>(mPart) + 2 >= mBounds.size()) return;
  ++mPart;
  mFraction = PartStart();
  ReportStep();
}

void Progress::setString(const Uni16String& text) {
  mText = text;
  ProgressState& state = ProgressStateOf();
  if (mReported && MayReport(state)) state.listener->OnSectionText(mDepth, mText);
}

void Progress::setString(const char* utf8Text) {
  setString(UTF8ToUni16String(utf8Text ? utf8Text : ""));
}

bool Progress::isCanceled() {
  ProgressState& state = ProgressStateOf();
  // A yes from the listener is remembered, so later calls answer without polling it again.
  if (state.canceled) return true;
  if (state.pollListener && state.listener && state.listener->WantsCancel()) {
    state.canceled = true;
  }
  return state.canceled;
}

// ---- Cancel handling -------------------------------------------------------------

void cancelini(bool enable) {
  ProgressState& state = ProgressStateOf();
  state.pollListener = enable;
  state.canceled = false;
}

void cancelset(bool canceled) { ProgressStateOf().canceled = canceled; }

void cancelLockProgressBar() { ++ProgressStateOf().lockCount; }

void cancelUnlockProgressBar() {
  ProgressState& state = ProgressStateOf();
  // A surplus unlock is ignored; a negative count would swallow the next lock.
  if (state.lockCount > 0) --state.lockCount;
}

bool IsProgressBarLocked() { return ProgressStateOf().lockCount > 0; }

int GetProgressDepth() { return static_cast<int>(ProgressStateOf().sections.size()); }

Progress* GetProgressSection(int depth) {
  const std::vector<Progress*>& sections = ProgressStateOf().sections;
  if (depth < 1 || static_cast<size_t>(depth) > sections.size()) return nullptr;
  return sections[static_cast<size_t>(depth) - 1];
}

void NotifyProgressBusy() {
  if (ProgressListener* listener = ProgressStateOf().listener) listener->OnBusy();
}

}  // namespace QorSys
