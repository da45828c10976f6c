// The parameters a placed file carries for nested repeats: position, size,
// trim and bleed, flaps, and the station-number text. Picture records hold
// them and the placed-file readers fill them.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/text_parameters.h>
#include <objectdb/matrix.h>
#include <syslib/geometry.h>

#include <array>
#include <cstdint>
#include <vector>

class KERNEL_API NestedParameters {
 public:
  enum FlapType : int32_t {
    kTrimFlap = 1,
    kBleedFlap = 2,
  };
  // A rectangle relative to the centre of the nested job (top, left,
  // bottom, right).
  struct Flap {
    QorSys::tn_rectangle<int32_t> rect;
    FlapType type = kTrimFlap;
    friend bool operator==(const Flap&, const Flap&) = default;
  };

  NestedParameters();

  void setStationNumber(bool on) { mStationNumber = on; }
  bool hasStationNumber() const { return mStationNumber; }

  // Station-number text settings by parameter code; indexes of 50 and above
  // are ignored (and read as 0).
  int32_t getTextParameter(int index) const;
  void setTextParameter(int index, int32_t value);
  const int32_t* getTextParameters() const { return mTextParameters.data(); }

  void setTextMatrix(const QorDB::mattyp& matrix) { mTextMatrix = matrix; }
  const QorDB::mattyp& getTextMatrix() const { return mTextMatrix; }

  void setPosition(int32_t v, int32_t h) {
    mV = v;
    mH = h;
  }
  int32_t getV() const { return mV; }
  int32_t getH() const { return mH; }

  void setBleed(int32_t bleed) { mBleed = bleed; }
  int32_t getBleed() const { return mBleed; }

  void setTrim(int32_t top, int32_t left, int32_t right, int32_t bottom);
  void getTrim(int32_t* top, int32_t* left, int32_t* right, int32_t* bottom) const;

  void setWidth(int32_t width) { mWidth = width; }
  void setHeight(int32_t height) { mHeight = height; }
  int32_t getWidth() const { return mWidth; }
  int32_t getHeight() const { return mHeight; }

  void addFlap(const QorSys::tn_rectangle<int32_t>& rect, FlapType type);
  // Both first derive the four edge flaps from trim and bleed when the list
  // is empty, a trim value is set and the bleed is positive (once: the list
  // is not empty afterwards).
  int getFlapCount();
  // The flap at `index`; a default flap for an index out of range.
  Flap getFlap(int index);

 private:
  void DeriveFlaps();

  bool mStationNumber = false;
  std::array<int32_t, TivaneCore::kTextParameterCount> mTextParameters{};
  QorDB::mattyp mTextMatrix;
  int32_t mV = 0;
  int32_t mH = 0;
  int32_t mBleed = 0;
  // top, left, right, bottom
  std::array<int32_t, 4> mTrim{};
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  std::vector<Flap> mFlaps;
};
