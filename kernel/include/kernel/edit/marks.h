// Printer's marks around a rectangle of a job: registration targets, crop
// marks, one line of information text and the artwork of a marks file
// stretched to the rectangle; cut marks of a grid of copies. Every mark
// object carries a RegmarkCreator so that it is recognised as a mark.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <appcore/string_property.h>
#include <genlib/popup_data_model.h>
#include <syslib/geometry.h>
#include <sysio/filref.h>

class jobstr;

namespace QorDB {
class Object;
class Sequence;
class Text;
}  // namespace QorDB
namespace QorSys {
class fil;
}

class KERNEL_API MarksSettings {
 public:
  MarksSettings();
  MarksSettings(const MarksSettings&) = default;
  MarksSettings& operator=(const MarksSettings&) = default;
  virtual ~MarksSettings();

  // The dialog's defaults: crop marks on, the crop box marked, PDF output.
  virtual void SetupDefaults();
  // Lets a host change the parameters of the marks text; nothing here.
  virtual void SetupTextSettings(jobstr* job, int* parameters) const;
  // The room the marks need outside the marked rectangle.
  int getMargin() const;

  int showFileName = 1;
  int showJobVersion = 0;
  int showDateTime = 1;
  int showSeparationNames = 1;
  int showDistortion = 0;
  int showExtraFile = 0;
  int showColourProfile = 0;
  int textToOutlines = 0;
  int customTextSettings = 0;
  int textInside = 0;
  int cropMarks = 0;
  int registrationMarks = 1;
  int registrationCentred = 0;
  int marksFromFile = 0;
  int reservedFlag = 0;
  // Values 0 "Current", 1 "MediaBox", 2 "CropBox", 3 "BleedBox", 4
  // "TrimBox", 5 "ArtBox".
  QorGen::PopupDataModel markedBox;
  int adjustCropBox = 0;
  int extendMediaBox = 0;
  // 0 "For PS", 1 "For PDF"; for the host.
  QorGen::PopupDataModel marksOutput;
  TivaneCore::StringProperty customText;
  QorSys::filref marksFile;
};

struct KERNEL_API ExtraMarksSettings {
  float verticalDistortion = 0.0f;    // percent
  float horizontalDistortion = 0.0f;  // percent
  QorSys::filref extraFile;
};

// Tags mark objects; keeps no geometry.
class KERNEL_API RegmarkCreator : public Creator {
 public:
  explicit RegmarkCreator(jobstr* job);
  RegmarkCreator(const RegmarkCreator& other);
  ~RegmarkCreator() override;
  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
};

// The marks group (not inserted in any list) around `rect`, transformed by
// (a, b, c, d) about its top-left corner.
KERNEL_API QorDB::Object* regmarksobj(jobstr* job, MarksSettings& settings,
                                      const ExtraMarksSettings& extra, QorDB::Object* placed,
                                      const QorSys::tn_rectangle<int>& rect, double a, double b,
                                      double c, double d, int kind, int parameterGroup,
                                      bool readOption, bool skipEmpty);
// The same around the rectangle the settings choose (or the selection's
// bounds for kinds 5 and -1).
KERNEL_API QorDB::Object* regmarksobjUsingSettings(jobstr* job, MarksSettings& settings,
                                                   const ExtraMarksSettings& extra, int kind,
                                                   int parameterGroup, bool readOption,
                                                   bool skipEmpty);
// Reads the marks file into the job and stretches what was read to `rect`;
// 0 or the job-file reader's error.
KERNEL_API int regmarksFromFile(jobstr* job, QorSys::fil* file,
                                const QorSys::tn_rectangle<int>& rect, int readInsert,
                                bool readOption);
// Puts back the boxes the last regmarksobj widened.
KERNEL_API void regmarksRestoreBoxes(jobstr* job);
// Adds the text (or its outlines) on top of the current list.
KERNEL_API void AddMarksText(const MarksSettings& settings, QorDB::Text* text);
// A new group of cut marks at rows v, v + dv and columns h, h + dh of the
// rectangle top ... bottom, left ... right (rows and columns outside it are
// left out); not inserted.
KERNEL_API QorDB::Sequence* cutMark(jobstr* job, int top, int bottom, int left, int right, int v,
                                    int h, int dv, int dh);
KERNEL_API bool regObjectIsMark(const QorDB::Object* object);

// Stretches the selected objects that a marks file brought in to the marked
// rectangle: the file's ruler origin goes to the rectangle's top-left
// corner; what lies in the first quarter of the file's height (width) stays,
// the middle half moves by half the growth, the last quarter by all of it.
// Barcodes within one band are only moved.
class KERNEL_API StretchVisitor : public TNObjectVisitor {
 public:
  StretchVisitor(jobstr* job, int top, int left, int dv, int dh, int height, int width);

  bool VisitCompound(QorDB::Sequence* compound) override;
  void EndVisitCompound(QorDB::Sequence* compound) override;
  bool VisitGroup(QorDB::Sequence* group) override;
  bool VisitPath(QorDB::Path* path) override;
  bool VisitText(QorDB::Text* text) override;

  int StretchV(int v) const;
  int StretchH(int h) const;

 private:
  void Replace(QorDB::Object* old, QorDB::Object* replacement, double sv, double sh);

  jobstr* mJob;
  int mTop;
  int mLeft;
  int mDv;
  int mDh;
  int64_t mFirstBandV;
  int64_t mFirstBandH;
  int64_t mSecondBandV;
  int64_t mSecondBandH;
};
