// Colour spaces and PDF functions: what the content interpreter and its
// visitors need to know of a colour (its family, components, colorant names,
// alternate space and tint transform).
#pragma once

#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdfobjects_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A PDF function of type 0 (sampled), 2 (exponential), 3 (stitching) or 4
// (PostScript calculator).
class PDFOBJECTS_API GOFunction {
 public:
  // The function the object describes, or null when it is not one the layer
  // evaluates (or is damaged).
  static std::shared_ptr<const GOFunction> Create(GAObject object, int depth = 0);
  // The functions of an array of single-output functions, or of one function.
  static std::vector<std::shared_ptr<const GOFunction>> CreateList(GAObject object);
  ~GOFunction();

  int GetType() const { return mType; }
  size_t GetInputCount() const { return mDomain.size() / 2; }
  size_t GetOutputCount() const { return mOutputCount; }
  // Evaluates at `input` (clipped to the domain); false when the function
  // cannot give a value there.
  bool Evaluate(const std::vector<double>& input, std::vector<double>& output) const;

  // Type 2: the values at 0 and at 1.
  const std::vector<double>& GetC0() const { return mC0; }
  const std::vector<double>& GetC1() const { return mC1; }
  // Type 3: the stitched functions.
  const std::vector<std::shared_ptr<const GOFunction>>& GetFunctions() const { return mFunctions; }
  // Type 0: the samples as stored (0 .. 2^bits-1), outputs of one point
  // together, and the bits per sample.
  const std::vector<uint32_t>& GetSamples() const { return mSamples; }
  int GetBitsPerSample() const { return mBitsPerSample; }

  struct Program;  // type 4

 private:
  GOFunction() = default;
  bool EvaluateSampled(const std::vector<double>& in, std::vector<double>& out) const;

  int mType = -1;
  std::vector<double> mDomain;
  std::vector<double> mRange;
  size_t mOutputCount = 0;
  // Type 0.
  std::vector<int> mSize;
  std::vector<double> mEncode;
  std::vector<double> mDecode;
  std::vector<uint32_t> mSamples;
  int mBitsPerSample = 8;
  // Type 2.
  std::vector<double> mC0;
  std::vector<double> mC1;
  double mExponent = 1.0;
  // Type 3.
  std::vector<std::shared_ptr<const GOFunction>> mFunctions;
  std::vector<double> mBounds;
  // Type 4.
  std::shared_ptr<const Program> mProgram;
};

// Colour-space families.
enum class GOColorSpaceKind {
  kDeviceGray,
  kCalGray,
  kDeviceRGB,
  kCalRGB,
  kDeviceCMYK,
  kLab,
  kICCBased,
  kIndexed,
  kSeparation,
  kDeviceN,
  kPattern,
  kUnknown,
};

class PDFOBJECTS_API GOColorSpace {
 public:
  // The space named or described by `object` (a name, an array, or a name of
  // the ColorSpace dictionary of `resources`); null when it cannot be read.
  static std::shared_ptr<const GOColorSpace> Create(GAObject object, GAObject resources,
                                                    int depth = 0);
  // The device spaces DeviceGray, DeviceRGB and DeviceCMYK.
  static std::shared_ptr<const GOColorSpace> Device(GOColorSpaceKind kind);

  GOColorSpaceKind GetKind() const { return mKind; }
  bool IsRGBKind() const {
    return mKind == GOColorSpaceKind::kDeviceRGB || mKind == GOColorSpaceKind::kCalRGB;
  }
  bool IsGrayKind() const {
    return mKind == GOColorSpaceKind::kDeviceGray || mKind == GOColorSpaceKind::kCalGray;
  }
  int GetComponentCount() const { return mComponents; }
  // ICCBased, Separation and DeviceN: the alternate space; Indexed and
  // Pattern: the base space (may be null for Pattern).
  const std::shared_ptr<const GOColorSpace>& GetAlternate() const { return mAlternate; }
  const std::shared_ptr<const GOColorSpace>& GetBase() const { return mAlternate; }
  // Separation: its one colorant; DeviceN: its colorants in order.
  const std::vector<std::string>& GetColorantNames() const { return mColorants; }
  const GOFunction* GetTintTransform() const { return mTintTransform.get(); }
  // The array the space was read from (null for device names).
  GAObject GetArray() const { return mArray; }
  // DeviceN: the attributes dictionary (element 4), or null.
  GAObject GetAttributes() const;
  // DeviceN: the Separation space the attributes' Colorants give for
  // `colorant`, or null.
  std::shared_ptr<const GOColorSpace> GetColorantSpace(const std::string& colorant) const;
  // Indexed: the highest index and the base components of `index`.
  int GetHighIndex() const { return mHighIndex; }
  bool LookupIndex(int index, std::vector<double>& baseValue) const;
  // Separation and DeviceN: the value in the alternate space.
  bool ConvertToAlternate(const std::vector<double>& value, std::vector<double>& out) const;
  // The initial colour of the space (black, or tint 1).
  std::vector<double> GetInitialValue() const;

 private:
  GOColorSpace() = default;

  GOColorSpaceKind mKind = GOColorSpaceKind::kUnknown;
  int mComponents = 0;
  std::shared_ptr<const GOColorSpace> mAlternate;
  std::vector<std::string> mColorants;
  std::shared_ptr<const GOFunction> mTintTransform;
  GAObject mArray;
  int mHighIndex = -1;
  std::string mLookup;
};

// A colour: space, components and, for a pattern, the pattern object.
struct PDFOBJECTS_API GOColor {
  std::shared_ptr<const GOColorSpace> space;
  std::vector<double> value;
  GAObject pattern;
};
