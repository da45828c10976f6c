// Guards of walks through patterns and opacity masks: a pattern may hold
// objects whose paints name the pattern again (directly or through other
// patterns and masks), so every walk that follows those references keeps
// the set of patterns it is inside.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

class jobstr;

class PatternWalkGuard {
 public:
  PatternWalkGuard(const jobstr* job, uint16_t pattern) : mKey(job, pattern) {
    mEntered = Active().insert(mKey).second;
  }
  ~PatternWalkGuard() {
    if (mEntered) Active().erase(mKey);
  }
  PatternWalkGuard(const PatternWalkGuard&) = delete;
  PatternWalkGuard& operator=(const PatternWalkGuard&) = delete;
  // False when the walk is already inside this pattern.
  bool Entered() const { return mEntered; }

 private:
  using Key = std::pair<const jobstr*, uint16_t>;
  static std::set<Key>& Active() {
    static std::set<Key> active;
    return active;
  }
  Key mKey;
  bool mEntered = false;
};
