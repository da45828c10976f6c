// The reading order of the placed pictures of a nested repeat (rows or
// columns, start corner, serpentine), a handler visited once per picture in
// that order, and two handlers: station numbers and the first nested
// parameters.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;
class NestedParameters;
namespace QorDB {
class Object;
}

class STEPREPEAT_API NestedSortInterface {
 public:
  // Non-zero stops the visit.
  virtual int handlePicture(jobstr* job, int index, QorDB::Object* picture) = 0;
  virtual ~NestedSortInterface();
};

class STEPREPEAT_API NestedRepeatSorter {
 public:
  // Start corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
  NestedRepeatSorter(int byRows, bool halfSizeTolerance, bool serpentine, int startCorner);
  NestedRepeatSorter(const NestedRepeatSorter&) = default;
  NestedRepeatSorter& operator=(const NestedRepeatSorter&) = default;

  // Visits the placed pictures of the job (flags 0x10000: only the selected
  // ones) in reading order; returns how many were collected, also when the
  // handler stopped early.
  int sortPictures(jobstr* job, int flags, NestedSortInterface& handler) const;

  // One collected picture.
  struct Entry {
    int lineKey = 0;   // centre across the lines
    int orderKey = 0;  // centre along the line
    int tolerance = 1;
  };
  // An entry of a picture with this bounding box.
  Entry MakeEntry(int top, int bottom, int left, int right) const;
  // The entries' indexes in visiting order.
  std::vector<int> Order(const std::vector<Entry>& entries) const;

 private:
  int mByRows;
  bool mHalfSizeTolerance;
  bool mSerpentine;
  int mStartCorner;
};

// Writes a station number (prefix and running number) onto every picture.
// The prefix is UTF-8; the text holds its characters in Windows-1252, the
// kernel's text encoding, and a prefix with a character that set cannot hold
// (or a control character) fails the first picture with a message.
class STEPREPEAT_API SetStationNumbers : public NestedSortInterface {
 public:
  SetStationNumbers(int useNestedStationNumbers, const std::string& prefix, int writeNumber,
                    int writePrefix, int offsetV, int offsetH, int& counter, int box);
  SetStationNumbers(const SetStationNumbers&) = default;
  ~SetStationNumbers() override;

  // 0 on success, -1 on failure (with an error message).
  int handlePicture(jobstr* job, int index, QorDB::Object* picture) override;
  // The host's text settings; each preset to 0x80000000 (not given).
  virtual void getTextSettings(jobstr* job, int& size, int& font, int& paint) = 0;
  void setTextOffset(int offsetV, int offsetH, int code);

 private:
  int ChoosePaint(jobstr* job, int hostPaint) const;

  int mBaseNumber = 0;
  int mWriteNumber;
  int mWritePrefix;
  int mUseNestedStationNumbers;
  int mOffsetV;
  int mOffsetH;
  int mReferenceCode = 18;
  int* mCounter;
  int mBox;
  std::string mPrefix;
};

// The nested parameters of the first picture (columns from the top left)
// that has them; null when none has.
STEPREPEAT_API const NestedParameters* findNestedParameters(jobstr* job);
