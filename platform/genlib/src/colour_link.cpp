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
    eight = {};
    floating = {};
  }

  // A transform of the whole chain with the bytes a pixel takes on each side;
  // made on first use and shared by copies (they are immutable).
  struct Built {
    std::shared_ptr<void> transform;
    size_t inBytes = 0;   // per pixel
    size_t outBytes = 0;  // per pixel
    bool built = false;
  };

  // The transform of the whole chain on 8-bit pixels; null when it cannot be
  // made.
  const Built& Transform() const {
    if (!eight.built) eight = MakeTransform(PixelFormat);
    return eight;
  }

  // The same on floating-point values.
  const Built& FloatTransform() const {
    if (!floating.built) floating = MakeTransform(FloatPixelFormat);
    return floating;
  }

  Built MakeTransform(cmsUInt32Number (*format)(uint32_t)) const {
    Built made;
    made.built = true;
    const Walk walk = WalkChain();
    const cmsUInt32Number inFormat = format(walk.input);
    const cmsUInt32Number outFormat = format(walk.output);
    if (!walk.followed || inFormat == 0 || outFormat == 0) return made;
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
    void* transform = cmsCreateExtendedTransform(
        nullptr, static_cast<cmsUInt32Number>(profiles.size()), profiles.data(), blackPoint.data(),
        intents.data(), adaptation.data(), nullptr, 0, inFormat, outFormat, cmsFLAGS_NOCACHE);
    if (!transform) return made;
    made.transform = std::shared_ptr<void>(transform, TransformDeleter());
    made.inBytes = PixelBytes(inFormat);
    made.outBytes = PixelBytes(outFormat);
    return made;
  }

  static size_t PixelBytes(cmsUInt32Number format) {
    const size_t sample = T_BYTES(format) == 0 ? sizeof(double) : T_BYTES(format);
    return (T_CHANNELS(format) + T_EXTRA(format)) * sample;
  }

  // Runs a transform over `pixels` pixels. Little CMS reads and writes pixel
  // by pixel, so output that starts at or before the input and takes no more
  // bytes a pixel never overwrites input not yet read (in place included);
  // any other overlap goes through a copy of the input.
  static void Run(const Built& built, const void* input, void* output, size_t pixels) {
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    const auto inStart = reinterpret_cast<uintptr_t>(in);
    const auto outStart = reinterpret_cast<uintptr_t>(out);
    const bool overlap =
        inStart < outStart + pixels * built.outBytes && outStart < inStart + pixels * built.inBytes;
    if (!overlap || (outStart <= inStart && built.outBytes <= built.inBytes)) {
      cmsDoTransform(built.transform.get(), in, out, static_cast<cmsUInt32Number>(pixels));
      return;
    }
    if (outStart > inStart && built.outBytes >= built.inBytes) {
      // Output after the input: pieces from the last to the first, through a
      // buffer on the stack, never write over input still to be read.
      alignas(double) uint8_t buffer[4096];
      const size_t piece = std::max<size_t>(1, sizeof(buffer) / built.inBytes);
      size_t end = pixels;
      while (end > 0) {
        const size_t count = std::min(piece, end);
        const size_t first = end - count;
        std::memcpy(buffer, in + first * built.inBytes, count * built.inBytes);
        cmsDoTransform(built.transform.get(), buffer, out + first * built.outBytes,
                       static_cast<cmsUInt32Number>(count));
        end = first;
      }
      return;
    }
    const std::vector<uint8_t> copy(in, in + pixels * built.inBytes);
    cmsDoTransform(built.transform.get(), copy.data(), out, static_cast<cmsUInt32Number>(pixels));
  }

  std::vector<Element> elements;
  mutable Built eight;
  mutable Built floating;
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
  return mImpl->Transform().transform != nullptr;
}

bool colsynlnk::process(const uint8_t* input, uint8_t* output, int pixels) const {
  if (!input || !output || pixels < 0) return false;
  const Impl::Built& built = mImpl->Transform();
  if (!built.transform) return false;
  if (pixels > 0) Impl::Run(built, input, output, static_cast<size_t>(pixels));
  return true;
}

bool colsynlnk::processValues(const double* input, double* output, int pixels) const {
  if (!input || !output || pixels < 0) return false;
  const Impl::Built& built = mImpl->FloatTransform();
  if (!built.transform) return false;
  if (pixels > 0) Impl::Run(built, input, output, static_cast<size_t>(pixels));
  return true;
}

ColourProfileHandle colsynlnk::ToDeviceLink() const {
  void* transform = mImpl->Transform().transform.get();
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
