// The CAD link of a job, the controller that announces its changes, the CAD
// line creator of the design's lines and the transformation handler that
// keeps the link in step with transformations of the whole job.
#pragma once

#include <kernel/creator/creator.h>

#include <appcore/event_dispatcher.h>
#include <objectdb/named_properties.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>
#include <syslib/geometry.h>

#include <boost/filesystem/path.hpp>

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace TivaneLib {

// A fold line: three points (x then y each, job units) and its angle.
struct FoldAngleData {
  int32_t points[6] = {};
  float angle = 0;
  bool operator==(const FoldAngleData&) const = default;
};

class CADData {
 public:
  CADData() = default;
  explicit CADData(boost::filesystem::path path) : mPath(std::move(path)) {}
  // The origin and the design's box, kept relative to the origin.
  CADData(boost::filesystem::path path, int x, int y, const QorSys::tn_rectangle<int>& box);
  virtual ~CADData();

  const boost::filesystem::path& GetPath() const { return mPath; }
  int GetXOrigin() const { return mX; }
  int GetYOrigin() const { return mY; }
  const QorSys::tn_rectangle<int>& GetBoundingBox() const { return mBox; }
  int GetAngle() const { return mAngle; }
  int GetMirror() const { return mMirror; }
  void SetMirror(int mirror) { mMirror = mirror; }
  const std::string& GetBaseFace() const { return mBaseFace; }
  const std::vector<float>& GetViewData() const { return mViewData; }
  const std::vector<FoldAngleData>& GetFoldAngleData() const { return mFolds; }
  const std::string& GetPrintableAreaID() const { return mPrintableAreaId; }
  void SetPrintableAreaID(const std::string& id) { mPrintableAreaId = id; }
  int GetPrintableAreaCount() const { return mPrintableAreaCount; }
  void SetPrintableAreaCount(int count) { mPrintableAreaCount = count; }
  bool CADChanged() const { return mChanged; }
  // Free key / value properties of the link, saved with it.
  QorDB::NamedProperties& NamedProperties() { return mNamedProperties; }
  const QorDB::NamedProperties& NamedProperties() const { return mNamedProperties; }
  int& TransformationDepth() { return mDepth; }

  // 1 for ".bag", 2 for ".dae" and ".zae", 0 for ".dml" and any other
  // extension, compared without regard to case.
  int GetFileType() const;
  bool IsMarkedChanged() const { return mChanged; }
  // Sets the mark alone (undo and redo of MarkCADAsChanged).
  void SetMarkedChanged(bool changed) { mChanged = changed; }
  // Marks the link as out of sync with its file (once), lets the controller
  // update the job's link and tells the user.
  void MarkCADAsChanged(jobstr* job);

  // The angle plus 180 for each mirror bit, reduced below 360; a result of
  // exactly 0 then inverts both mirror bits.
  void SetAngle(int angle);
  void SetTransformation(int angle, int mirror, int x, int y);
  void SetViewData(const std::string& baseFace, const std::vector<float>& viewData,
                   const std::vector<FoldAngleData>& folds);
  // Moves the origin and every fold point.
  void Move(int dx, int dy);

  // The link record (block 43 and the job preference). Reading is bounded
  // by `end`; it returns false for a record that cannot be read and for a
  // design path that names a folder. A design file that is not where the
  // record says is looked for through the host's resolver, beside the job
  // file and among the external files of the job's XMP packet; when none
  // has it the user is told and the stored path stays.
  void WriteToFile(jobstr* job, QorSys::fil* file) const;
  bool ReadFromFile(jobstr* job, QorSys::fil* file, long end);

 private:
  boost::filesystem::path mPath;
  int32_t mX = 0;
  int32_t mY = 0;
  QorSys::tn_rectangle<int> mBox{0, 0, 0, 0};
  int32_t mAngle = 0;
  int32_t mMirror = 0;
  std::string mBaseFace;
  std::vector<float> mViewData;
  std::vector<FoldAngleData> mFolds;
  bool mChanged = false;
  int mDepth = 0;
  QorDB::NamedProperties mNamedProperties;
  std::string mPrintableAreaId;
  int32_t mPrintableAreaCount = 0;
};

// Drops "." components and lets ".." take away the component before it
// (when there is one that is not itself "..").
boost::filesystem::path NormaliseCADPath(const boost::filesystem::path& path);
// The design path relative to `folder`, components separated by
// backslashes; empty when it cannot be expressed.
std::string RelativeCADPath(const boost::filesystem::path& design,
                            const boost::filesystem::path& folder);

// The host's resolver of linked design (shapes) files: given the stored
// path as wide text, it fills in the file it names and answers whether it
// resolved the name. The flag is false when the link is read. One resolver
// serves the process; an empty function removes it.
using ShapesLinkResolveFunction =
    std::function<bool(const QorSys::Uni16String& path, QorSys::FileSpec& resolved, bool flag)>;
KERNEL_API void SetShapesLinkResolveFunction(ShapesLinkResolveFunction function);
KERNEL_API const ShapesLinkResolveFunction& GetShapesLinkResolveFunction();

class CADController : public TivaneCore::EventDispatcher {
 public:
  static constexpr uint32_t kLinkChanged = TivaneCore::FourCharCode("Link");
  static constexpr uint32_t kTransformed = TivaneCore::FourCharCode("Trfm");

  static CADController& Instance();
  void Initialize();
  // Sends 'Link' with the job; nothing for a null job.
  void UpdateLink(jobstr* job);
  void Transformed(jobstr* job);

 private:
  CADController() = default;
};

// The creator of the paths that carry a design's lines.
class CADLineCreator : public Creator {
 public:
  static constexpr uint32_t kCreatorID = kCreatorCadLine;
  static constexpr int kMixed = 1;
  static constexpr int kNeutral = 9997;
  static constexpr int kMirroring = 9999;
  static constexpr int kThroughStroke = static_cast<int>(0x80000000u);

  CADLineCreator(jobstr* job, int lineType, bool fromLink);
  CADLineCreator(const CADLineCreator& other);
  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void updateCreatorAfterTransformation(QorDB::Object* object, int v1, int h1, int v2, int h2,
                                        double a, double b, double c, double d,
                                        bool keepShape) override;
  void OnObjectRemove(QorDB::Object* object) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  // Called by the stroke creators for the generator they stroke.
  void updateStrokeCreatorAfterTransformation(QorDB::Object* object, double a, double b, double c,
                                              double d);

  int GetLineType() const { return mLineType; }
  void SetLineType(int type) {
    if (type != 0xFFFF) mLineType = type;
  }
  bool IsFromLink() const { return mFromLink; }
  void SetIsFromLink(bool fromLink) { mFromLink = fromLink; }
  int GetTransformationType() const { return mTransformation; }
  // Combines: the new type replaces a none or neutral one; a different one
  // makes the type mixed.
  void SetTransformationType(int type);
  // The type as stored, without combining.
  void ResetTransformationType(int type) { mTransformation = type; }

  static void Add(QorDB::Object* object, jobstr* job, int lineType, bool fromLink);
  static CADLineCreator* Get(const QorDB::Object* object, bool throughStroke);
  static void Register(jobstr* job);

 private:
  int mLineType = 0;
  bool mFromLink = true;
  int mTransformation = 0;
};

// The kind of a matrix for the CAD lines: 2 identity, 3 scaling, 4
// rotation, 5 other, 9999 a scaling with -1 on an axis.
int CADTransformKind(double a, double b, double c, double d);

}  // namespace TivaneLib
