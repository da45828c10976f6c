// A three-line window that fills unpainted pixels from painted neighbours,
// one line late: across each line from the left or the right neighbour, then
// along the columns from the line above or below. A pixel takes at most one
// neighbour's value in each direction, so a one-pixel gap closes while the
// middle of a wider gap stays unpainted.
#pragma once

#include <genlib/genlib_export.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace QorGen {

template <class T>
class GENLIB_API digitrap {
 public:
  // `lines` lines of `length` pixels; `first` is the first line (length
  // pixels), which the filler copies.
  digitrap(int lines, int length, const T* first)
      : mLines(lines),
        mLength(std::max(length, 0)),
        mFromAbove(static_cast<std::size_t>(mLength), 0),
        mFromBelow(static_cast<std::size_t>(mLength), 0),
        mPrevious(static_cast<std::size_t>(mLength)),
        mMiddle(static_cast<std::size_t>(mLength)),
        mCurrent(first, first + mLength) {
    FillAcross(mCurrent);
  }
  virtual ~digitrap() = default;
  digitrap(const digitrap&) = default;
  digitrap& operator=(const digitrap&) = default;

  // A value no paint put there.
  virtual bool IsEmpty(T value) const { return value == static_cast<T>(255); }

  // Takes the next line (`line`, length pixels) and gives back in it the
  // line before, filled. Once every line was given, the last one is
  // repeated: a call with any buffer flushes the last line.
  void Feed(T* line) {
    mPrevious = mDone == 0 ? mCurrent : mMiddle;
    mMiddle = mCurrent;
    if (mDone < mLines - 1) {
      std::copy(line, line + mLength, mCurrent.begin());
      FillAcross(mCurrent);
    } else {
      mCurrent = mMiddle;
    }
    FillAlong();
    std::copy(mMiddle.begin(), mMiddle.end(), line);
    ++mDone;
  }

  int GetLinesDone() const { return mDone; }

 private:
  void FillAcross(std::vector<T>& row) const {
    bool fromLeft = false;
    bool fromRight = false;
    const int last = mLength - 1;
    for (int i = 0; i < mLength; ++i) {
      if (!IsEmpty(row[static_cast<std::size_t>(i)])) continue;
      if (i > 0) {
        if (fromLeft) {
          fromLeft = false;
        } else if (!IsEmpty(row[static_cast<std::size_t>(i - 1)])) {
          row[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i - 1)];
          fromLeft = true;
          continue;
        }
      }
      if (i < last) {
        if (fromRight) {
          fromRight = false;
        } else if (!IsEmpty(row[static_cast<std::size_t>(i + 1)])) {
          row[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i + 1)];
          fromRight = true;
        }
      }
    }
  }

  void FillAlong() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(mLength); ++i) {
      if (!IsEmpty(mMiddle[i])) continue;
      if (mFromAbove[i]) {
        mFromAbove[i] = 0;
      } else if (!IsEmpty(mPrevious[i])) {
        mMiddle[i] = mPrevious[i];
        mFromAbove[i] = 1;
        continue;
      }
      if (mFromBelow[i]) {
        mFromBelow[i] = 0;
      } else if (!IsEmpty(mCurrent[i])) {
        mMiddle[i] = mCurrent[i];
        mFromBelow[i] = 1;
      }
    }
  }

  int mLines;
  int mLength;
  int mDone = 0;
  std::vector<int> mFromAbove;
  std::vector<int> mFromBelow;
  std::vector<T> mPrevious;
  std::vector<T> mMiddle;
  std::vector<T> mCurrent;
};

extern template class digitrap<unsigned char>;

}  // namespace QorGen
