// The parametric shape creators (box, rounded box, ellipse, polygon, star,
// spiral), which regenerate their path when a job parameter linked to their
// width or height changes, and the arrow-head creator, whose twelve values
// belong to the host editor.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/kernel_export.h>

#include <cstdint>

// The part the six shapes share: the full extents and the two job
// parameters that drive them (0 = none).
class KERNEL_API credvdh : public Creator {
 public:
  credvdh(jobstr* job, uint32_t id);
  credvdh(const credvdh& other);
  credvdh& operator=(const credvdh& other);

  Creator* Copy(cliboatyp* context) override;
  void GetSize(int& v, int& h) const override;
  QorDB::Object* ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) override;
  int FindParameter(QorDB::Object* object, int parameter) const override;
  int GetParameters(QorDB::Object* object, std::set<int>& parameters) override;
  bool UnlinkAllParameters(QorDB::Object* object) override;

  void SetSize(int dv, int dh) {
    mDv = dv;
    mDh = dh;
  }
  void SetSizeLinks(uint32_t v, uint32_t h) {
    mLinkV = v;
    mLinkH = h;
  }
  uint32_t GetVerticalSizeLink() const { return mLinkV; }
  uint32_t GetHorizontalSizeLink() const { return mLinkH; }

  // The shape's path of the current size about the centre, untransformed;
  // null when it has none.
  virtual QorDB::Path* MakePath(int centreV, int centreH) const = 0;

 protected:
  // Body pieces: the size, and the links (written when either names an
  // existing parameter, read while the body goes on).
  void WriteSize(QorSys::fil* file) const;
  void ReadSize(QorSys::fil* file);
  bool LinksExist() const;
  void WriteLinks(QorSys::fil* file) const;
  void ReadLinks(QorSys::fil* file);

  int mDv = 0;
  int mDh = 0;
  uint32_t mLinkV = 0;
  uint32_t mLinkH = 0;
};

class KERNEL_API crebox : public credvdh {
 public:
  explicit crebox(jobstr* job);
  crebox(const crebox& other) = default;
  crebox& operator=(const crebox& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;

  // Box types of the host editor; 10 and 11 are the trim and bleed flaps.
  void SetType(int type) { mType = type; }
  int GetType() const { return mType; }
  bool IsFlap() const { return mType == 10 || mType == 11; }

 private:
  int mType = -1;
};

class KERNEL_API crernd : public credvdh {
 public:
  explicit crernd(jobstr* job);
  crernd(const crernd& other) = default;
  crernd& operator=(const crernd& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;

  // Corner 1 to 4: its kind (0 to 3) and radii.
  void SetCorner(int corner, int kind, int radiusV, int radiusH);
  int GetCornerKind(int corner) const { return mKind[corner - 1]; }
  int GetRadiusV(int corner) const { return mRadiusV[corner - 1]; }
  int GetRadiusH(int corner) const { return mRadiusH[corner - 1]; }

 private:
  int mKind[4] = {};
  int mRadiusV[4] = {};
  int mRadiusH[4] = {};
};

class KERNEL_API creell : public credvdh {
 public:
  explicit creell(jobstr* job);
  creell(const creell& other) = default;
  creell& operator=(const creell& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;
};

class KERNEL_API crepol : public credvdh {
 public:
  explicit crepol(jobstr* job);
  crepol(const crepol& other) = default;
  crepol& operator=(const crepol& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;

  // Corner count; rotation in percent of one corner step.
  void SetPolygon(int count, int rotation) {
    mCount = count;
    mRotation = rotation;
  }
  int GetCount() const { return mCount; }
  int GetRotation() const { return mRotation; }

 private:
  int mCount = 0;
  int mRotation = 0;
};

class KERNEL_API cresta : public credvdh {
 public:
  explicit cresta(jobstr* job);
  cresta(const cresta& other) = default;
  cresta& operator=(const cresta& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;

  // Point count; rotation in percent of one point step; inner radius in
  // percent of the outer.
  void SetStar(int count, int rotation, int innerPercent) {
    mCount = count;
    mRotation = rotation;
    mInner = innerPercent;
  }
  int GetCount() const { return mCount; }
  int GetRotation() const { return mRotation; }
  int GetInnerPercent() const { return mInner; }

 private:
  int mCount = 0;
  int mRotation = 0;
  int mInner = 0;
};

class KERNEL_API crespi : public credvdh {
 public:
  explicit crespi(jobstr* job);
  crespi(const crespi& other) = default;
  crespi& operator=(const crespi& other) = default;
  Creator* Clone() const override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;
  QorDB::Path* MakePath(int centreV, int centreH) const override;

  // Angles in degrees, whole turns, inner radius in percent, logarithmic
  // flag and growth factor per turn.
  void SetSpiral(int startAngle, int endAngle, int turns, int innerPercent, int logarithmic,
                 float growthFactor);
  int GetStartAngle() const { return mStart; }
  int GetEndAngle() const { return mEnd; }
  int GetTurns() const { return mTurns; }
  int GetInnerPercent() const { return mInner; }
  int GetLogarithmic() const { return mLogarithmic; }
  float GetGrowthFactor() const { return mFactor; }

 private:
  int mStart = 0;
  int mEnd = 0;
  int mTurns = 0;
  int mInner = 0;
  int mLogarithmic = 0;
  float mFactor = 0;
};

// Arrow heads: twelve values that the host editor sets and reads.
class KERNEL_API crearrow : public Creator {
 public:
  static constexpr int kValueCount = 12;
  explicit crearrow(jobstr* job);
  crearrow(const crearrow& other) = default;
  crearrow& operator=(const crearrow& other) = default;
  Creator* Clone() const override;
  Creator* Copy(cliboatyp* context) override;
  void WriteToFile(QorSys::fil* file, creiotyp& context) override;
  void ReadFromFile(QorSys::fil* file, creiotyp& context) override;

  // Values 1 to 12.
  int GetValue(int number) const { return mValues[number - 1]; }
  void SetValue(int number, int value) { mValues[number - 1] = value; }

 private:
  int mValues[kValueCount] = {};
};
