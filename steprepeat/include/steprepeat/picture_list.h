// Picture lists: tab-separated text files that list placed pictures with
// their positions, sizes, rotations and page boxes relative to a job's
// border. A job's placed pictures are exported into one; a list is imported
// into a job as rectangles painted with the pictures.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <cstdint>
#include <string>

class jobstr;
namespace QorSys {
class fil;
class filref;
}  // namespace QorSys

// Supplied by the host: where the pictures named in a list are, and what
// to place when one cannot be opened.
class STEPREPEAT_API PictureListFindImageHandler {
 public:
  // The file reference of a name from the list (UTF-8).
  virtual void FindImage(const std::string& name, QorSys::filref& file) = 0;
  // Asked once per file that cannot be opened: the picture number to place
  // instead, negative for none (the unknown picture is placed).
  virtual int ImageNotFound(jobstr* job, const std::string& name,
                            const QorSys::filref& file) = 0;

 protected:
  ~PictureListFindImageHandler() = default;
};

// The header text that starts a picture list.
inline constexpr const char* kPictureListHeader = "Tivane Picture File V1.0";

// Writes the list of the job's placed files (and, with `withImages`, mapped
// images) into the open file; `longLines` adds the centres and page boxes.
// 1 without a job, else 0.
STEPREPEAT_API int exportPictureList(const jobstr* job, QorSys::fil* file, bool withImages,
                                     bool longLines);

// Reads the list in the open file and places every listed picture into the
// job's current layer, as one undo step. 0 on success (also for an empty
// file), -1 for a file that is not a picture list, -3 for a wrong unit line,
// -2 without a job. Lines that cannot be placed are skipped with a warning
// each.
STEPREPEAT_API int LoadPictureListIntoJob(jobstr* job, QorSys::fil* file,
                                          PictureListFindImageHandler& handler, int defaultBox,
                                          bool singleSeparation);

namespace StepRepeat {

// A length of the job in list units: millimetres (two decimals) or inches.
STEPREPEAT_API double PictureListLength(int units, bool millimetres);
// A number of the list back in job units; a value beyond the integers (or
// not a number) gives one that is still beyond them.
STEPREPEAT_API int64_t PictureListUnits(float value, bool millimetres);
// Whole degrees in quarter turns, 0..3.
STEPREPEAT_API int PictureListQuarterTurns(int degrees);
// The page box kind of a box name, -1 for an unknown name; and the name of a
// kind ("" for none).
STEPREPEAT_API int PictureListBoxKind(const std::string& name);
STEPREPEAT_API const char* PictureListBoxName(int kind);

}  // namespace StepRepeat
