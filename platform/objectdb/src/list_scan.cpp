/*
 * Hands out the members of a list one per call, so that a caller can stop, copy or restart a walk
 * at will. ListScan goes depth first through nested lists and filters what it returns, while
 * queryseq stays on the top level. Both keep their position in a cursor made by ini or quebeg;
 * without one, or after clear or queend, they answer null. Copies get a cursor of their own and
 * continue independently from the same position.
 */
#include <objectdb/list_scan.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <platform/objectdb/src/walk_cursor_p.h>

namespace QorDB {

namespace detail {

enum class StepMode { kAll, kGroup, kHigh };

class ScanCursor : public WalkCursor {
 public:
  // The start list itself is neither returned nor tested against the masks. A null list leaves no
  // frames, so Step answers null at once.
  void Start(List* list, uint32_t kinds, uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2) {
    mFrames.clear();
    if (list != nullptr) mFrames.push_back({list, list->getHeader()});
    mKinds = kinds;
    mM1 = m1;
    mT1 = t1;
    mM2 = m2;
    mT2 = t2;
  }

  // A list comes before its members, because its frame is pushed here but read by the next call.
  // The mode counts for this call alone, so one walk may mix modes.
  Object* Step(StepMode mode) {
    while (!mFrames.empty()) {
      WalkFrame& frame = mFrames.back();
      Object* object = frame.pending;
      if (object == nullptr) {
        // Keep the start frame: later calls keep answering null.
        if (mFrames.size() == 1) return nullptr;
        mFrames.pop_back();
        // The finished list's successor was taken when the list was entered.
        continue;
      }
      // Take the successor now, so the caller may remove what it gets.
      frame.pending = object->getNext();
      // Fetched ahead: the caller's work on this object hides the wait.
      if (frame.pending != nullptr) __builtin_prefetch(frame.pending);
      const uint32_t properties = object->getProperties();
      if (object->isList() && Enters(properties, mode)) {
        List* list = object->asList();
        // Pushed after frame.pending is stored, since growing mFrames may invalidate frame.
        mFrames.push_back({list, list->getHeader()});
      }
      // One common bit with mKinds is enough, but the mM1 bits must equal mT1. With kinds 6, m1 16
      // and t1 0, properties 2 pass and 18 do not. A list rejected here may still have been
      // entered above.
      if ((properties & mKinds) != 0 && (properties & mM1) == mT1) return object;
    }
    return nullptr;
  }

 private:
  bool Enters(uint32_t properties, StepMode mode) const {
    // Masks of 0 and 0 let every list through; a bit in mT2 that mM2 lacks shuts all of them out.
    if ((properties & mM2) != mT2) return false;
    switch (mode) {
      case StepMode::kAll:
        return true;
      case StepMode::kGroup:
        return (properties & kPropUnitSequence) == 0;
      case StepMode::kHigh:
        return (properties & (kPropRoot | kPropLayer)) != 0;
    }
    return false;
  }

  uint32_t mKinds = 0;
  uint32_t mM1 = 0;
  uint32_t mT1 = 0;
  uint32_t mM2 = 0;
  uint32_t mT2 = 0;
};

class SequenceCursor : public WalkCursor {
 public:
  void Start(List* list) {
    mFrames.clear();
    if (list != nullptr) mFrames.push_back({list, list->getHeader()});
  }

  // Uses the one frame Start made and never descends. At the end pending stays null, so further
  // calls keep answering null.
  Object* Step() {
    if (mFrames.empty()) return nullptr;
    Object* object = mFrames.front().pending;
    if (object != nullptr) mFrames.front().pending = object->getNext();
    return object;
  }
};

}  // namespace detail

// ---- ListScan ---------------------------------------------------------------

ListScan::ListScan() = default;

ListScan::ListScan(List* list, uint32_t kinds, uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2) {
  ini(list, kinds, m1, t1, m2, t2);
}

ListScan::ListScan(const ListScan& other) {
  if (other.mCursor) mCursor = std::make_unique<detail::ScanCursor>(*other.mCursor);
}

// Takes over the other walk's position, reusing the cursor already allocated here if there is one.
ListScan& ListScan::operator=(const ListScan& other) {
  if (this == &other) return *this;
  if (!other.mCursor) {
    mCursor.reset();
  } else if (mCursor) {
    *mCursor = *other.mCursor;
  } else {
    mCursor = std::make_unique<detail::ScanCursor>(*other.mCursor);
  }
  return *this;
}

ListScan::~ListScan() = default;

void ListScan::ini(List* list, uint32_t kinds, uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2) {
  // An existing cursor is reused; Start drops its old position and filters.
  if (!mCursor) mCursor = std::make_unique<detail::ScanCursor>();
  mCursor->Start(list, kinds, m1, t1, m2, t2);
}

Object* ListScan::next() { return mCursor ? mCursor->Step(detail::StepMode::kAll) : nullptr; }

Object* ListScan::nexgro() { return mCursor ? mCursor->Step(detail::StepMode::kGroup) : nullptr; }

Object* ListScan::nexhig() { return mCursor ? mCursor->Step(detail::StepMode::kHigh) : nullptr; }

void ListScan::clear() { mCursor.reset(); }

// ---- queryseq ---------------------------------------------------------------

queryseq::queryseq() = default;

queryseq::queryseq(List* list) { quebeg(list); }

queryseq::queryseq(const queryseq& other) {
  if (other.mCursor) mCursor = std::make_unique<detail::SequenceCursor>(*other.mCursor);
}

queryseq& queryseq::operator=(const queryseq& other) {
  if (this == &other) return *this;
  if (!other.mCursor) {
    mCursor.reset();
  } else if (mCursor) {
    *mCursor = *other.mCursor;
  } else {
    mCursor = std::make_unique<detail::SequenceCursor>(*other.mCursor);
  }
  return *this;
}

queryseq::~queryseq() = default;

void queryseq::quebeg(List* list) {
  if (!mCursor) mCursor = std::make_unique<detail::SequenceCursor>();
  mCursor->Start(list);
}

Object* queryseq::quenex() { return mCursor ? mCursor->Step() : nullptr; }

void queryseq::queend() { mCursor.reset(); }

}  // namespace QorDB
