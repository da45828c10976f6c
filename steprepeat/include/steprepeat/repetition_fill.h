// The repetition fill: the group of pictures of a full repeat inside a
// target rectangle. It fits as many rows and columns as the rectangle takes,
// centres them, walks the positions line by line (stagger, groups, turned
// lines) and gives every position a clip box and the placed-file paint of
// the next picture of a `FillPics` sequencer. Lengths are job units; the
// geometry is worked out in 64 bits.
#pragma once

#include <steprepeat/repeat_settings.h>
#include <steprepeat/steprepeat_export.h>

#include <cstdint>
#include <functional>

class crefil;
class FillPic;
class FillPics;
class jobstr;
namespace QorDB {
class Object;
}
namespace QorSys {
class filref;
}

// The host's picture list for the next fill; null for a plain repeat.
STEPREPEAT_API extern FillPics* reppics;

// The group of one picture repeated in the rectangle, or null.
STEPREPEAT_API QorDB::Object* fillit(jobstr* job, const QorSys::filref& file, int vFrom, int vTo,
                                     int hFrom, int hTo, int picture,
                                     const FullSRParameters& parameters);
// The group of the sequencer's pictures in the rectangle, or null. `picture`
// sizes the cell.
STEPREPEAT_API QorDB::Object* fillitWithPictures(jobstr* job, const QorSys::filref& file,
                                                 int vFrom, int vTo, int hFrom, int hTo,
                                                 int picture, FillPics* pictures,
                                                 const FullSRParameters& parameters);
// A fill creator that records the parameters; it takes `pictures` (may be
// null). Null when allocation fails.
STEPREPEAT_API crefil* newCrefil(jobstr* job, const QorSys::filref& file, FillPics* pictures,
                                 const FullSRParameters& parameters);
// The counts of the last fill.
STEPREPEAT_API void GetFillCounts(int& columns, int& rows);

namespace StepRepeat {

// The fitted layout of a fill.
struct FillLayout {
  int64_t cellV = 0, cellH = 0;
  int64_t rowStep = 0, columnStep = 0;  // packed for the round patterns
  int64_t offV = 0, offH = 0;           // stagger offsets
  int rows = 0, columns = 0;            // fitted counts
  int64_t usedV = 0, usedH = 0;         // used lengths
  int64_t firstV = 0, firstH = 0;       // the first row and column
  int64_t endV = 0, endH = 0;           // the end of the fitted area
  int64_t toV = 0, toH = 0;             // the end of the target rectangle
  int64_t cV = 0, cH = 0;               // packed corrections
  int64_t extent = 0;                   // stagger extent L
  int64_t limitTop = 0, limitBottom = 0, limitLeft = 0, limitRight = 0;
};

// Steps 1 to 7 of the fill for a cell; false when a step is not positive
// or more than a million copies would fit.
STEPREPEAT_API bool FitFill(const FullSRParameters& parameters, int64_t cellV, int64_t cellH,
                            int64_t vFrom, int64_t vTo, int64_t hFrom, int64_t hTo,
                            FillLayout& layout);

// One position of the walk.
struct FillPosition {
  int row = 0, column = 0;  // indexes from 0
  int64_t v = 0, h = 0;     // the cell's corner
  bool firstRow = false, lastRow = false, firstColumn = false, lastColumn = false;
};

// Walks the lines of a fitted layout, asking the sequencer for a slot at
// every position (null for a blank); `handle` returns false to end the
// walk. Returns the positions visited.
STEPREPEAT_API int64_t WalkFill(
    const FullSRParameters& parameters, const FillLayout& layout, FillPics& pictures,
    const std::function<bool(const FillPosition&, const FillPic*)>& handle);

// The rotation of a slot's picture at a position.
STEPREPEAT_API int FillRotation(const FullSRParameters& parameters, const FillPic& slot, int row,
                                int column);

// The clip box of a cell without the file's own bleed (before the limits).
struct FillClip {
  int64_t top = 0, bottom = 0, left = 0, right = 0;
};
STEPREPEAT_API FillClip FillClipBox(const FullSRParameters& parameters, const FillLayout& layout,
                                    const FillPosition& position);

}  // namespace StepRepeat
