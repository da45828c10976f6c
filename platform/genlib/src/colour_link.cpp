#include <genlib/colour_link.h>

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace QorGen {

// ---- Profiles -------------------------------------------------------------------

struct ColourProfile::Impl {
  explicit Impl(cmsHPROFILE opened) : profile(opened) {}
  ~Impl() { cmsCloseProfile(profile); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  cmsHPROFILE profile;  // owned, never null
};

namespace {

bool IsConnectionSpace(uint32_t space) { return space == kSpaceLab || space == kSpaceXYZ; }

// Lab and XYZ meet without a profile between them (the transform converts);
// any other spaces must be the same.
bool Compatible(uint32_t given, uint32_t taken) {
  return given == taken || (IsConnectionSpace(given) && IsConnectionSpace(taken));
}

// The 8-bit pixel layout of a space; 0 for spaces that have none here.
cmsUInt32Number PixelFormat(uint32_t space) {
  switch (space) {
    case kSpaceGray:
      return TYPE_GRAY_8;
    case kSpaceRGB:
      return TYPE_RGB_8;
    case kSpaceCMYK:
      return TYPE_CMYK_8;
    case kSpaceLab:
      return TYPE_Lab_8;
    default:
      return 0;
  }
}

// The floating-point layout of a space (GRAY and RGB 0..1, CMYK 0..100, Lab
// as L 0..100 with signed a and b); 0 for spaces that have none here.
cmsUInt32Number FloatPixelFormat(uint32_t space) {
  switch (space) {
    case kSpaceGray:
      return TYPE_GRAY_DBL;
    case kSpaceRGB:
      return TYPE_RGB_DBL;
    case kSpaceCMYK:
      return TYPE_CMYK_DBL;
    case kSpaceLab:
      return TYPE_Lab_DBL;
    default:
      return 0;
  }
}

}  // namespace

ColourProfile::ColourProfile(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

ColourProfile::~ColourProfile() = default;

ColourProfileHandle ColourProfile::FromICC(const void* data, size_t size) {
  if (!data || size == 0 || size > std::numeric_limits<cmsUInt32Number>::max()) return nullptr;
  // Little CMS copies the bytes in read mode.
  return Adopt(cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size)));
}

ColourProfileHandle ColourProfile::SRGB() { return Adopt(cmsCreate_sRGBProfile()); }

ColourProfileHandle ColourProfile::Lab() { return Adopt(cmsCreateLab4Profile(nullptr)); }

uint32_t ColourProfile::ColourSpace() const {
  return static_cast<uint32_t>(cmsGetColorSpace(mImpl->profile));
}

uint32_t ColourProfile::ConnectionSpace() const {
  return static_cast<uint32_t>(cmsGetPCS(mImpl->profile));
}

bool ColourProfile::IsDeviceLink() const {
  const cmsProfileClassSignature kind = cmsGetDeviceClass(mImpl->profile);
  return kind == cmsSigLinkClass || kind == cmsSigAbstractClass;
}

std::string ColourProfile::Description() const {
  const cmsUInt32Number size =
      cmsGetProfileInfoASCII(mImpl->profile, cmsInfoDescription, "en", "US", nullptr, 0);
  if (size <= 1) return {};
  std::string text(size, '\0');
  cmsGetProfileInfoASCII(mImpl->profile, cmsInfoDescription, "en", "US", text.data(), size);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::vector<uint8_t> ColourProfile::ToICC() const {
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(mImpl->profile, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(mImpl->profile, bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

ColourProfileHandle ColourProfile::Adopt(void* opened) {
  if (!opened) return nullptr;
  // The constructor is private, so make_shared cannot reach it.
  return ColourProfileHandle(new ColourProfile(std::make_unique<Impl>(opened)));
}

void* ColourProfile::NativeHandle() const { return mImpl->profile; }

// ---- Links -------------------------------------------------------------------------

struct colsynlnk::Impl {
  struct Element {
    ColourProfileHandle profile;
    int intent;  // 0..3, resolved when the element was added
  };
  struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
  };
  struct Walk {
    bool followed = false;  // every element takes what the one before gives
    uint32_t input = 0;
    uint32_t output = 0;
  };

  // The spaces the chain goes through, as Little CMS reads it.
  Walk WalkChain() const {
    Walk walk;
    if (elements.empty()) return walk;
    uint32_t current = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
      const ColourProfile& profile = *elements[i].profile;
      const uint32_t space = profile.ColourSpace();
      const uint32_t connection = profile.ConnectionSpace();
      if (i == 0) {
        walk.input = space;
        current = connection;
      } else if (profile.IsDeviceLink() || !IsConnectionSpace(current)) {
        if (!Compatible(current, space)) return walk;
        current = connection;
      } else {
        current = space;  // out of the connection space into the device space
      }
    }
    walk.followed = true;
    walk.output = current;
    return walk;
  }

  int LastIntent() const { return elements.empty() ? 0 : elements.back().intent; }

  void Forget() {
    elements.clear();
    Changed();
  }

  void Changed() {
    transform.reset();
    built = false;
    floatTransform.reset();
    floatBuilt = false;
  }

  // The transform of the whole chain on 8-bit pixels; null when it cannot be
  // made.
  void* Transform() const {
    if (built) return transform.get();
    built = true;
    transform = MakeTransform(PixelFormat);
    return transform.get();
  }

  // The same on floating-point values.
  void* FloatTransform() const {
    if (floatBuilt) return floatTransform.get();
    floatBuilt = true;
    floatTransform = MakeTransform(FloatPixelFormat);
    return floatTransform.get();
  }

  std::shared_ptr<void> MakeTransform(cmsUInt32Number (*format)(uint32_t)) const {
    const Walk walk = WalkChain();
    const cmsUInt32Number inFormat = format(walk.input);
    const cmsUInt32Number outFormat = format(walk.output);
    if (!walk.followed || inFormat == 0 || outFormat == 0) return nullptr;
    std::vector<cmsHPROFILE> profiles;
    std::vector<cmsBool> blackPoint;
    std::vector<cmsUInt32Number> intents;
    std::vector<cmsFloat64Number> adaptation;
    for (const Element& element : elements) {
      profiles.push_back(element.profile->NativeHandle());
      blackPoint.push_back(FALSE);
      intents.push_back(static_cast<cmsUInt32Number>(element.intent));
      adaptation.push_back(1.0);
    }
    // Without the cache the transform keeps no state between calls.
    void* made = cmsCreateExtendedTransform(
        nullptr, static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), blackPoint.data(),
        intents.data(), adaptation.data(), nullptr, 0, inFormat, outFormat, cmsFLAGS_NOCACHE);
    if (!made) return nullptr;
    return std::shared_ptr<void>(made, TransformDeleter());
  }

  std::vector<Element> elements;
  // Made on first use and shared by copies (they are immutable).
  mutable std::shared_ptr<void> transform;
  mutable bool built = false;
  mutable std::shared_ptr<void> floatTransform;
  mutable bool floatBuilt = false;
};

colsynlnk::colsynlnk() : mImpl(std::make_unique<Impl>()) {}

colsynlnk::~colsynlnk() = default;

colsynlnk::colsynlnk(const colsynlnk& other) : mImpl(std::make_unique<Impl>(*other.mImpl)) {}

colsynlnk& colsynlnk::operator=(const colsynlnk& other) {
  if (this != &other) *mImpl = *other.mImpl;
  return *this;
}

colsynlnk::colsynlnk(colsynlnk&& other) noexcept : mImpl(std::make_unique<Impl>()) {
  std::swap(mImpl, other.mImpl);
}

colsynlnk& colsynlnk::operator=(colsynlnk&& other) noexcept {
  std::swap(mImpl, other.mImpl);
  return *this;
}

bool colsynlnk::add(const ColourProfileHandle& profile, int intent, uint32_t space) {
  if (!profile || intent < -1 || intent > 3) return false;
  if (profile->ColourSpace() != space) return false;
  if (cmsGetDeviceClass(profile->NativeHandle()) == cmsSigLinkClass) return false;
  mImpl->elements.push_back({profile, intent < 0 ? mImpl->LastIntent() : intent});
  mImpl->Changed();
  return true;
}

bool colsynlnk::addlink(const ColourProfileHandle& link, uint32_t from, uint32_t to) {
  if (!link || !link->IsDeviceLink()) return false;
  if (link->ColourSpace() != from || link->ConnectionSpace() != to) return false;
  mImpl->elements.push_back({link, mImpl->LastIntent()});
  mImpl->Changed();
  return true;
}

bool colsynlnk::isvalid(uint32_t from, uint32_t to) const {
  const Impl::Walk walk = mImpl->WalkChain();
  if (!walk.followed || walk.input != from || walk.output != to) return false;
  return mImpl->Transform() != nullptr;
}

bool colsynlnk::process(const uint8_t* input, uint8_t* output, int pixels) const {
  if (!input || !output || pixels < 0) return false;
  void* transform = mImpl->Transform();
  if (!transform) return false;
  if (pixels == 0) return true;
  const Impl::Walk walk = mImpl->WalkChain();
  const size_t inBytes = static_cast<size_t>(pixels) * T_CHANNELS(PixelFormat(walk.input)) +
                         static_cast<size_t>(pixels) * T_EXTRA(PixelFormat(walk.input));
  const size_t outBytes = static_cast<size_t>(pixels) * T_CHANNELS(PixelFormat(walk.output));
  // Little CMS reads and writes pixel by pixel; when the two rows overlap and
  // the output is wider, it would overwrite input not yet read.
  const auto inStart = reinterpret_cast<uintptr_t>(input);
  const auto outStart = reinterpret_cast<uintptr_t>(output);
  if (inStart < outStart + outBytes && outStart < inStart + inBytes) {
    const std::vector<uint8_t> copy(input, input + inBytes);
    cmsDoTransform(transform, copy.data(), output, static_cast<cmsUInt32Number>(pixels));
  } else {
    cmsDoTransform(transform, input, output, static_cast<cmsUInt32Number>(pixels));
  }
  return true;
}

bool colsynlnk::processValues(const double* input, double* output, int pixels) const {
  if (!input || !output || pixels < 0) return false;
  void* transform = mImpl->FloatTransform();
  if (!transform) return false;
  if (pixels == 0) return true;
  const Impl::Walk walk = mImpl->WalkChain();
  const size_t inValues = static_cast<size_t>(pixels) * T_CHANNELS(FloatPixelFormat(walk.input));
  const std::vector<double> copy(input, input + inValues);
  cmsDoTransform(transform, copy.data(), output, static_cast<cmsUInt32Number>(pixels));
  return true;
}

ColourProfileHandle colsynlnk::ToDeviceLink() const {
  void* transform = mImpl->Transform();
  if (!transform) return nullptr;
  return ColourProfile::Adopt(cmsTransform2DeviceLink(transform, 4.3, 0));
}

void colsynlnk::reset() { mImpl->Forget(); }

void colsynlnk::clear() {
  mImpl->Forget();
  mImpl->elements.shrink_to_fit();
}

int colsynlnk::ElementCount() const { return static_cast<int>(mImpl->elements.size()); }

uint32_t colsynlnk::InputSpace() const {
  const Impl::Walk walk = mImpl->WalkChain();
  return walk.followed ? walk.input : 0;
}

uint32_t colsynlnk::OutputSpace() const {
  const Impl::Walk walk = mImpl->WalkChain();
  return walk.followed ? walk.output : 0;
}

// ---- Colour differences ------------------------------------------------------------

double ColourDifference(const double first[3], const double second[3], DifferenceFormula formula) {
  const cmsCIELab a{first[0], first[1], first[2]};
  const cmsCIELab b{second[0], second[1], second[2]};
  switch (formula) {
    case DifferenceFormula::kCIE76:
      return cmsDeltaE(&a, &b);
    case DifferenceFormula::kCIE94:
      return cmsCIE94DeltaE(&a, &b);
    case DifferenceFormula::kCIE2000:
      return cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0);
    case DifferenceFormula::kCMC:
      return cmsCMCdeltaE(&a, &b, 2.0, 1.0);
    case DifferenceFormula::kBFD:
      return cmsBFDdeltaE(&a, &b);
  }
  return cmsDeltaE(&a, &b);
}

}  // namespace QorGen
