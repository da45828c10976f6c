// CIP3 Print Production Format (PPF 2.0) files of a job: the sheet front's
// administrative data, optional cut blocks gathered from its placed files,
// and one 8-bit preview image per used separation, for the ink-zone
// presetting of a press.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/geometry.h>

#include <string>
#include <string_view>
#include <vector>

namespace QorSys {
class FileSpec;
}
namespace QorDB {
class Object;
}
class jobstr;

namespace TivaneLib {

// Writes the PPF file of `job` with previews at `resolution` pixels per inch
// (rendered at its whole part, stated as given) and `oversampling`, with
// the cut data when `cutData`. 0 on success; otherwise the error code of
// creating or writing the file (said in a message), and nothing is left
// under the name. `failure`, when given, receives for a failure of another
// file than the PPF itself that file and the system's reason ("a temporary
// preview file in FOLDER: REASON" for the previews' scratch file in the
// temporary folder); it is left empty when the PPF itself failed.
KERNEL_API int cip3Output(jobstr* job, const QorSys::FileSpec& target, double resolution,
                          int oversampling, bool cutData, std::string* failure = nullptr);

// Whether `head`, the first bytes of a file, starts as the PPF files of
// `cip3Output` do: a PostScript first line ("%!PS-Adobe...") followed by the
// "%%CIP3-File" line, the lines ended by CR, LF or CR LF.
KERNEL_API bool isCip3File(std::string_view head);

// The cut rectangle of a placed-file object: its picture's box (the one the
// object's creator asks for, else the trim box) turned by the picture's
// quarter turns, moved to the paint's origin and clipped to the object's
// bounding box. Top, left, bottom, right in job units.
KERNEL_API QorSys::tn_rectangle<int> getPlacedCutRect(const jobstr* job,
                                                      const QorDB::Object* object);

// Rectangles of placed files that overlap one another (by more than 5 job
// units both ways) form one cut block.
struct KERNEL_API CutBlock {
  explicit CutBlock(const QorSys::tn_rectangle<int>& first);
  // Adds `r` when it overlaps one of the block's rectangles by more than 5
  // units in both directions; false (nothing added) otherwise.
  bool TryAdd(const QorSys::tn_rectangle<int>& r);

  std::vector<QorSys::tn_rectangle<int>> rects;
  QorSys::tn_rectangle<int> bounds;
};

// The writing order of blocks: by the top of their bounds, then the left.
KERNEL_API bool cutBlockBefore(const CutBlock& a, const CutBlock& b);

}  // namespace TivaneLib
