// Trim and bleed of a nested repeat: every selected picture cut back to its
// own turned-back box less four trims and then bled (rectangular), or
// handed to interactive trim and bleed with the resolver a subclass makes;
// and the removal of holes from picture outlines.
#pragma once

#include <steprepeat/steprepeat_export.h>
#include <steprepeat/trim_and_bleed.h>

class jobstr;
class NestedParameters;

class STEPREPEAT_API TrimAndBleed {
 public:
  TrimAndBleed(int interactive, int trimTop, int trimBottom, int trimLeft, int trimRight, int bleed,
               int trimFromNested, int bleedFromNested);
  TrimAndBleed(const TrimAndBleed&) = default;
  TrimAndBleed& operator=(const TrimAndBleed&) = default;
  virtual ~TrimAndBleed();

  // A new resolver for a run on the job; `nested` may be null.
  virtual InteractiveTrimAndBleed::OverlapResolver* createOverlapResolver(
      jobstr* job, const NestedParameters* nested) = 0;

  // Trims (when doTrim is not 0) and bleeds the selected pictures, the
  // values taken from `nested` where the flags say so. Always false.
  bool calculate(jobstr* job, int doTrim, const NestedParameters* nested);
  // Fills the holes of the selected picture outlines; true when the last
  // picture handled gave a result.
  bool removeHoles(jobstr* job);

  // The rectangular way alone: each selected picture cut to its own box
  // less the trims, then the selection bled. Always false.
  static bool RectangularTrim(jobstr* job, int top, int bottom, int left, int right, int bleed);

 private:
  int mInteractive;
  int mTrimTop;
  int mTrimBottom;
  int mTrimLeft;
  int mTrimRight;
  int mTrimFromNested;
  int mBleedFromNested;
  int mBleed;
};
