// The job information document "kvs.job.info" of a job: its job-file block
// 23 (with a fresh job ticket at every save), the accessors of its parts and
// the station-number, trim, bleed and flap elements for output files.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;

namespace QorSys {
class fil;
}
namespace Xml {
class Document;
class Element;
}  // namespace Xml

// Writes the document part of block 23 (after the separator byte): the
// customer information and converted spot colours of the job's document and
// a job ticket built now.
KERNEL_API void writeJobInfo(QorSys::fil* file, const jobstr* job);
// Reads the document part of block 23 and makes it the job's document; XML
// that does not parse leaves the job's document as it was.
KERNEL_API void readJobInfo(QorSys::fil* file, jobstr* job);
// One document parsed from the file's position to its end or read limit;
// null when it does not parse.
KERNEL_API std::unique_ptr<Xml::Document> getJobInfo(QorSys::fil* file);

KERNEL_API Xml::Element* getCustomerInfo(const jobstr* job);
KERNEL_API std::string getJobDescription(const jobstr* job);
// True when the job has a station-number text or trim-and-bleed information.
KERNEL_API bool hasJobInfo(const jobstr* job, uint32_t m1, uint32_t t1, uint32_t m2, uint32_t t2);
// Rebuilds "TrimAndBleedInfo" from the station globals (snrBleed, ...).
KERNEL_API void updateTrimAndBleedInfo(jobstr* job);

// Elements owned by the caller, or null when their source is missing.
KERNEL_API std::unique_ptr<Xml::Element> createStationNumberElement(const jobstr* job);
KERNEL_API std::unique_ptr<Xml::Element> createTrimElement(const jobstr* job);
KERNEL_API std::unique_ptr<Xml::Element> createBleedElement(const jobstr* job);
KERNEL_API std::unique_ptr<Xml::Element> createFlapsElement(const jobstr* job);
// 0 "Left", 1 "Center", 2 "Right", any other "Justify".
KERNEL_API std::string createAlignmentValue(int alignment);

// The station-number text as the text calculation cursor describes it.
struct StationNumberText {
  int32_t startV = 0;  // text start, job units
  int32_t startH = 0;
  double matrix[4] = {1.0, 0.0, 0.0, 1.0};  // base matrix m1..m4, scaled by unitsPerInch
  double unitsPerInch = 1.0;
  std::string fontName;
  double size = 0.0;    // job units
  int32_t spacing = 0;  // 16.16 fixed point
  int32_t alignH = 0;
  int32_t alignV = 0;
  int32_t color = 1;  // paint number: 0 white, 1 black, 2 transparent
};
// "StationNumber" of a text described by `text`, relative to the trim-box
// centre of the job.
KERNEL_API std::unique_ptr<Xml::Element> createStationNumberElement(const jobstr* job,
                                                                    const StationNumberText& text);

// A flap: its bounding box and its box type (10 trim, 11 bleed).
struct FlapBox {
  QorSys::tn_rectangle<int> box;
  int type = 10;
};
// "Flaps" with one "Flap" per flap in order; null for none.
KERNEL_API std::unique_ptr<Xml::Element> createFlapsElement(const jobstr* job,
                                                            const std::vector<FlapBox>& flaps);
