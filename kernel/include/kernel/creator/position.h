// The position creator and the placement of an object as the host editor
// shows it: a reference point of the object's box, two scales, a rotation
// and a shear angle (radians), read from and turned into the creator
// transformation.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

// Reference points: a vertical part (8 top, 16 middle, 32 bottom) plus a
// horizontal part (1 left, 2 centre, 4 right).
inline constexpr int kAlignTopLeft = 9;
inline constexpr int kAlignCentre = 18;
inline constexpr int kAlignBottomRight = 36;

// Remembers the size of the box of an object that has no shape creator.
class KERNEL_API PositionCreator : public Creator {
 public:
  explicit PositionCreator(jobstr* job);
  PositionCreator(jobstr* job, int vSize, int hSize);
  PositionCreator(const PositionCreator& other) = default;
  PositionCreator& operator=(const PositionCreator& other) = default;
  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void GetSize(int& v, int& h) const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;

 private:
  int mVSize = 0;
  int mHSize = 0;
};

KERNEL_API void AlignInitialize();
// The placement of an object that carries a creator; false (outputs
// untouched) for an object without one. For an unknown reference point v
// and h are left alone.
KERNEL_API bool AlignGetPosition(QorDB::Object* object, int referencePoint, int& v, int& h,
                                 double& vScale, double& hScale, double& angle, double& shear);
// Places the object so; returns the object that now stands for it (the
// object itself when nothing changes, when it carries no creator or when its
// current matrix cannot be inverted), else a transformed copy that the
// caller puts in its place.
KERNEL_API QorDB::Object* AlignSetPosition(QorDB::Object* object, int referencePoint, int v, int h,
                                           double vScale, double hScale, double angle,
                                           double shear);
