/*
 * Turns the colour space objects of a PDF into shared, read-only descriptions and answers
 * questions about them. Create reads a name or an array and calls itself for the base or alternate
 * space, which every nested family keeps in mAlternate. The device spaces are single shared
 * objects, handed out by Device. LookupIndex, ConvertToAlternate and GetColorantSpace later work
 * on what Create stored: the index table, the tint transform and the array itself. Failure shows
 * as a null pointer or false, since Create catches the exceptions damaged objects raise.
 */
#include <pdfobjects/pdf_colour.h>

#include <algorithm>

namespace {

// Bounds the names taken from a DeviceN array: one with 33 names gives no colour space at all.
constexpr int kMaxColorants = 32;

std::shared_ptr<const GOColorSpace> MakeDevice(GOColorSpaceKind kind);

// Takes the full names and the short ones of inline images. `kind` is written only when the result
// is true, so callers may pass it uninitialised but must not read it after false.
bool IsDeviceName(const std::string& name, GOColorSpaceKind& kind) {
  if (name == "DeviceGray" || name == "G") {
    kind = GOColorSpaceKind::kDeviceGray;
  } else if (name == "DeviceRGB" || name == "RGB") {
    kind = GOColorSpaceKind::kDeviceRGB;
  } else if (name == "DeviceCMYK" || name == "CMYK") {
    kind = GOColorSpaceKind::kDeviceCMYK;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Each space is built on the first call and then shared, so equal kinds give the same pointer.
// Kinds that need more than their name, such as Lab or Indexed, give null.
std::shared_ptr<const GOColorSpace> GOColorSpace::Device(GOColorSpaceKind kind) {
  static const auto gray = [] {
    std::shared_ptr<GOColorSpace> s(new GOColorSpace());
    s->mKind = GOColorSpaceKind::kDeviceGray;
    s->mComponents = 1;
    return std::shared_ptr<const GOColorSpace>(s);
  }();
  static const auto rgb = [] {
    std::shared_ptr<GOColorSpace> s(new GOColorSpace());
    s->mKind = GOColorSpaceKind::kDeviceRGB;
    s->mComponents = 3;
    return std::shared_ptr<const GOColorSpace>(s);
  }();
  static const auto cmyk = [] {
    std::shared_ptr<GOColorSpace> s(new GOColorSpace());
    s->mKind = GOColorSpaceKind::kDeviceCMYK;
    s->mComponents = 4;
    return std::shared_ptr<const GOColorSpace>(s);
  }();
  switch (kind) {
    case GOColorSpaceKind::kDeviceGray:
      return gray;
    case GOColorSpaceKind::kDeviceRGB:
      return rgb;
    case GOColorSpaceKind::kDeviceCMYK:
      return cmyk;
    default:
      return nullptr;
  }
}

namespace {
std::shared_ptr<const GOColorSpace> MakeDevice(GOColorSpaceKind kind) {
  return GOColorSpace::Device(kind);
}
}  // namespace

std::shared_ptr<const GOColorSpace> GOColorSpace::Create(GAObject object, GAObject resources,
                                                         int depth) {
  // Spaces nest through their bases and alternates, and a damaged file can make them refer to each
  // other; the depth ends such a chain.
  if (depth > GOLimits::kMaxObjectDepth) return nullptr;
  try {
    if (object.isName()) {
      const std::string name = GAName(object);
      GOColorSpaceKind kind;
      if (IsDeviceName(name, kind)) return MakeDevice(kind);
      if (name == "Pattern") {
        std::shared_ptr<GOColorSpace> s(new GOColorSpace());
        s->mKind = GOColorSpaceKind::kPattern;
        s->mComponents = 1;
        return s;
      }
      // A name of the resources' ColorSpace dictionary.
      GAObject named = GAGet(GAGet(resources, "ColorSpace"), name);
      if (named.isNull()) return nullptr;
      // The entry is read with null resources, so an entry that is itself a resource name, even
      // its own, is not looked up in the same dictionary again.
      return Create(named, QPDFObjectHandle::newNull(), depth + 1);
    }
    if (!object.isArray() || object.getArrayNItems() < 1) return nullptr;
    const std::string family = GAName(object.getArrayItem(0));
    const int n = object.getArrayNItems();
    std::shared_ptr<GOColorSpace> s(new GOColorSpace());
    // The array is kept because GetAttributes reads its fifth item later.
    s->mArray = object;
    GOColorSpaceKind device;
    // An array holding only a device name, such as [/DeviceRGB], is the same space as the bare
    // name.
    if (n == 1 && IsDeviceName(family, device)) return MakeDevice(device);
    if (family == "CalGray") {
      s->mKind = GOColorSpaceKind::kCalGray;
      s->mComponents = 1;
    } else if (family == "CalRGB") {
      s->mKind = GOColorSpaceKind::kCalRGB;
      s->mComponents = 3;
    } else if (family == "Lab") {
      s->mKind = GOColorSpaceKind::kLab;
      s->mComponents = 3;
    } else if (family == "ICCBased") {
      GAObject stream = GAItem(object, 1);
      const int components = GAInteger(GAGet(stream, "N"), 0);
      s->mKind = GOColorSpaceKind::kICCBased;
      GAObject alternate = GAGet(stream, "Alternate");
      if (!alternate.isNull()) s->mAlternate = Create(alternate, resources, depth + 1);
      // The stream's own alternate counts only when its components match N. With N 3 and a gray
      // alternate of one component, DeviceRGB takes its place; an N other than 1, 3 or 4 without a
      // matching alternate gives no space.
      if (!s->mAlternate || s->mAlternate->GetComponentCount() != components) {
        switch (components) {
          case 1:
            s->mAlternate = MakeDevice(GOColorSpaceKind::kDeviceGray);
            break;
          case 3:
            s->mAlternate = MakeDevice(GOColorSpaceKind::kDeviceRGB);
            break;
          case 4:
            s->mAlternate = MakeDevice(GOColorSpaceKind::kDeviceCMYK);
            break;
          default:
            return nullptr;
        }
      }
      s->mComponents = components;
    } else if (family == "Indexed" || family == "I") {
      if (n < 4) return nullptr;
      s->mKind = GOColorSpaceKind::kIndexed;
      s->mComponents = 1;
      s->mAlternate = Create(object.getArrayItem(1), resources, depth + 1);
      // Table entries must be plain component values of the base, which neither another index nor
      // a pattern can supply.
      if (!s->mAlternate || s->mAlternate->GetKind() == GOColorSpaceKind::kIndexed ||
          s->mAlternate->GetKind() == GOColorSpaceKind::kPattern) {
        return nullptr;
      }
      // A missing high index becomes -1, which makes the table empty, and 300 becomes 255. With
      // 255 and an RGB base the table needs 256 x 3 = 768 bytes.
      s->mHighIndex = std::clamp(GAInteger(object.getArrayItem(2), -1), -1, 255);
      GAObject lookup = object.getArrayItem(3);
      const size_t need =
          static_cast<size_t>(s->mHighIndex + 1) * static_cast<size_t>(s->mAlternate->mComponents);
      if (lookup.isString()) {
        s->mLookup = lookup.getStringValue();
      } else if (lookup.isStream()) {
        s->mLookup = GAGetStreamData(lookup, need + 4096).value_or(std::string());
      }
      // Surplus bytes are cut off. A table that is too short is kept as it is, and LookupIndex
      // refuses the entries past its end.
      if (s->mLookup.size() > need) s->mLookup.resize(need);
    } else if (family == "Separation") {
      if (n < 4) return nullptr;
      s->mKind = GOColorSpaceKind::kSeparation;
      s->mComponents = 1;
      GAObject name = object.getArrayItem(1);
      s->mColorants.push_back(name.isName() ? GAName(name) : GAString(name));
      // A missing alternate or tint transform does not reject the space: the colorant name stays
      // available, and ConvertToAlternate returns false.
      s->mAlternate = Create(object.getArrayItem(2), resources, depth + 1);
      s->mTintTransform = GOFunction::Create(object.getArrayItem(3), depth + 1);
    } else if (family == "DeviceN") {
      if (n < 4) return nullptr;
      s->mKind = GOColorSpaceKind::kDeviceN;
      GAObject names = object.getArrayItem(1);
      const int count = GAArraySize(names);
      if (count < 1 || count > kMaxColorants) return nullptr;
      for (int i = 0; i < count; ++i) {
        GAObject name = names.getArrayItem(i);
        s->mColorants.push_back(name.isName() ? GAName(name) : GAString(name));
      }
      s->mComponents = count;
      s->mAlternate = Create(object.getArrayItem(2), resources, depth + 1);
      s->mTintTransform = GOFunction::Create(object.getArrayItem(3), depth + 1);
    } else if (family == "Pattern") {
      s->mKind = GOColorSpaceKind::kPattern;
      s->mComponents = 1;
      // The second item is the space in which an uncoloured pattern receives its colour.
      if (n > 1) s->mAlternate = Create(object.getArrayItem(1), resources, depth + 1);
    } else {
      return nullptr;
    }
    return s;
  } catch (const std::exception&) {
    return nullptr;
  }
}

GAObject GOColorSpace::GetAttributes() const {
  if (mKind != GOColorSpaceKind::kDeviceN) return QPDFObjectHandle::newNull();
  GAObject attributes = GAItem(mArray, 4);
  return attributes.isDictionary() ? attributes : QPDFObjectHandle::newNull();
}

// Finds the Separation space that a DeviceN space lists for one of its colorants. An entry of
// another family counts as absent, and null resources mean that the entry cannot use resource
// names.
std::shared_ptr<const GOColorSpace> GOColorSpace::GetColorantSpace(
    const std::string& colorant) const {
  try {
    GAObject space = GAGet(GAGet(GetAttributes(), "Colorants"), "/" + colorant);
    if (space.isNull()) return nullptr;
    auto result = Create(space, QPDFObjectHandle::newNull(), 1);
    if (result && result->GetKind() == GOColorSpaceKind::kSeparation) return result;
  } catch (const std::exception&) {
  }
  return nullptr;
}

bool GOColorSpace::LookupIndex(int index, std::vector<double>& baseValue) const {
  if (mKind != GOColorSpaceKind::kIndexed || !mAlternate) return false;
  const int n = mAlternate->mComponents;
  // The inner max keeps the clamp's bounds in order when the high index is -1; the empty table
  // then fails the size check below.
  index = std::clamp(index, 0, std::max(mHighIndex, 0));
  // Entries lie one after another: index 2 over an RGB base starts at byte 6 and uses bytes 6 to
  // 8.
  const size_t at = static_cast<size_t>(index) * static_cast<size_t>(n);
  if (at + static_cast<size_t>(n) > mLookup.size()) return false;
  baseValue.resize(static_cast<size_t>(n));
  // Lab and the like decode their bytes over their own ranges; for the
  // families that matter here 0..255 maps to 0..1.
  for (int i = 0; i < n; ++i) {
    baseValue[static_cast<size_t>(i)] =
        static_cast<uint8_t>(mLookup[at + static_cast<size_t>(i)]) / 255.0;
  }
  if (mAlternate->mKind == GOColorSpaceKind::kLab && n == 3) {
    // Undoes the division by 255 to reach the Lab ranges: byte 255 gives L 100, and byte 128 gives
    // 0 for the other two components.
    baseValue[0] *= 100.0;
    baseValue[1] = baseValue[1] * 255.0 - 128.0;
    baseValue[2] = baseValue[2] * 255.0 - 128.0;
  }
  return true;
}

bool GOColorSpace::ConvertToAlternate(const std::vector<double>& value,
                                      std::vector<double>& out) const {
  if (!mTintTransform || !mAlternate) return false;
  if (!mTintTransform->Evaluate(value, out)) return false;
  // The function may return more values than the alternate has components, so callers should go by
  // the alternate's count and not by the size of `out`.
  return static_cast<int>(out.size()) >= mAlternate->GetComponentCount();
}

// The colour in force right after a space is selected. CMYK starts at black through its fourth
// component, Separation and DeviceN at full tint, and a pattern space has no value until a pattern
// is chosen.
std::vector<double> GOColorSpace::GetInitialValue() const {
  switch (mKind) {
    case GOColorSpaceKind::kDeviceCMYK:
      return {0.0, 0.0, 0.0, 1.0};
    case GOColorSpaceKind::kSeparation:
    case GOColorSpaceKind::kDeviceN:
      return std::vector<double>(static_cast<size_t>(mComponents), 1.0);
    case GOColorSpaceKind::kPattern:
      return {};
    default:
      return std::vector<double>(static_cast<size_t>(std::max(mComponents, 0)), 0.0);
  }
}
