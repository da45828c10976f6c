// Bleed of the selected placed pictures into the free background around
// them: a temporary tree of the background rectangle and copies of the
// pictures goes through the trapping engine, which grows every picture by
// the distance where it borders the background; each grown region is
// united with its picture, which is replaced in the job.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <trapperlib/mix_trapper.h>

#include <syslib/generic_params.h>
#include <syslib/geometry.h>

class jobstr;
namespace QorDB {
class Object;
}

// Bleeds every selected object filled with a placed file by `distance` job
// units into the background. Nothing happens for a distance of 0 or below
// or without such objects. Objects that received bleed are replaced by new
// ones (same paint, same place in their list).
STEPREPEAT_API void BleedSelection(jobstr& job, int distance);

namespace StepRepeat {

// The paint id of the background in a bleed run.
inline constexpr int kBleedBackgroundPaint = 1;

// The 21 parameters of a bleed run for a distance, `treeBox` being the
// bounds of the temporary tree grown by 5 on every side.
STEPREPEAT_API QorSys::GenericParams BleedParameters(int distance,
                                                     const QorSys::tn_rectangle<int>& treeBox);

// One object taking part in a bleed run: its source in the job (null for
// the background) and the source's paint as paint id (1 for the
// background).
class STEPREPEAT_API BleedPaintMixObject : public QorTrapper::PaintMixObject {
 public:
  BleedPaintMixObject(jobstr* job, QorDB::Object* source, int paint);
  ~BleedPaintMixObject() override;
  bool IsSamePaintSelf(const QorTrapper::PaintMixObject& other) const override;

  QorDB::Object* GetSource() const { return mSource; }
  void SetSource(QorDB::Object* source) { mSource = source; }
  jobstr* GetJob() const { return mJob; }

 private:
  jobstr* mJob;
  QorDB::Object* mSource;
};

// The engine's subclass for the bleed: pictures grow into the background,
// never into each other, and every grown region is merged into its
// picture.
class STEPREPEAT_API BleedPaintMixer : public QorTrapper::MixTrapper {
 public:
  explicit BleedPaintMixer(QorTrapper::BlendGroup* group);
  ~BleedPaintMixer() override;

  // Public for the tests that drive a run step by step.
  void OutputMixedObject(QorDB::Object* piece, void* unused) override;
  int GetObjectPaintID(QorDB::Object* object) override;
  bool DecideTrapsSelf() override;
};

}  // namespace StepRepeat
