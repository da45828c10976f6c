// Colour links: chains of ICC profiles and device links through which pixels
// of 8-bit channels are converted (for example the process inks of a job from
// one CMYK printing condition to another, or a picture's RGB to the working
// CMYK). Profiles are read and links computed by Little CMS.
//
// Not thread-safe: a link is used from one thread at a time.
#pragma once

#include <genlib/genlib_export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorGen {

// A colour-space signature of four letters, read as a big-endian number:
// ColourSpaceSignature("CMYK") == 0x434D594B.
constexpr uint32_t ColourSpaceSignature(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}
inline constexpr uint32_t kSpaceCMYK = ColourSpaceSignature("CMYK");
inline constexpr uint32_t kSpaceRGB = ColourSpaceSignature("RGB ");
inline constexpr uint32_t kSpaceGray = ColourSpaceSignature("GRAY");
inline constexpr uint32_t kSpaceLab = ColourSpaceSignature("Lab ");
inline constexpr uint32_t kSpaceXYZ = ColourSpaceSignature("XYZ ");

// An opened ICC profile or device link; immutable and shared by the links
// that use it.
class colsynlnk;

class GENLIB_API ColourProfile {
 public:
  // Opens the profile held in `size` bytes (copied). Null when the bytes are
  // not a profile Little CMS accepts.
  static std::shared_ptr<const ColourProfile> FromICC(const void* data, size_t size);
  // Built-in profiles: sRGB and CIE Lab (D50).
  static std::shared_ptr<const ColourProfile> SRGB();
  static std::shared_ptr<const ColourProfile> Lab();

  ~ColourProfile();
  ColourProfile(const ColourProfile&) = delete;
  ColourProfile& operator=(const ColourProfile&) = delete;

  // The device colour space (a device link's input space).
  uint32_t ColourSpace() const;
  // The connection space: 'Lab ' or 'XYZ ' (a device link's output space).
  uint32_t ConnectionSpace() const;
  // A device link (or an abstract profile, which links its space to itself):
  // it converts from ColourSpace() to ConnectionSpace() as one step.
  bool IsDeviceLink() const;
  // The profile as ICC bytes; empty when it cannot be written.
  std::vector<uint8_t> ToICC() const;
  // The profile's description (its 'desc' tag) in English, as UTF-8 when it
  // is plain ASCII; empty when the profile has none.
  std::string Description() const;

  // The Little CMS profile handle (cmsHPROFILE), owned by this object.
  void* NativeHandle() const;

 private:
  friend class colsynlnk;
  struct Impl;
  // Takes ownership of an opened Little CMS profile; null gives null.
  static std::shared_ptr<const ColourProfile> Adopt(void* opened);
  explicit ColourProfile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> mImpl;
};

using ColourProfileHandle = std::shared_ptr<const ColourProfile>;

// A chain of profiles and device links, converted as one transform.
//
// The chain is read from its first element on. A profile whose colour space
// is where the chain stands converts from it into the connection space; a
// profile reached in the connection space converts out of it into its colour
// space (so "picture profile, working-space profile" converts picture
// colours to working-space colours). A device link converts from its input to
// its output space. Pixels are packed with one byte per channel of their
// space (GRAY 1, RGB and Lab 3, CMYK 4).
class GENLIB_API colsynlnk {
 public:
  colsynlnk();
  ~colsynlnk();
  colsynlnk(const colsynlnk& other);
  colsynlnk& operator=(const colsynlnk& other);
  colsynlnk(colsynlnk&& other) noexcept;
  colsynlnk& operator=(colsynlnk&& other) noexcept;

  // Appends a profile whose colour space is `space`, with the ICC rendering
  // intent (0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute
  // colorimetric) for the conversion through it; -1 takes the intent of the
  // element before (perceptual for the first). False, and the chain as it
  // was, for a null profile, a device link (use addlink), a profile whose
  // colour space is not `space`, or an intent outside -1..3.
  bool add(const ColourProfileHandle& profile, int intent, uint32_t space);
  // Appends a device link from `from` to `to`, with the intent of the element
  // before. False, and the chain as it was, for a null profile, a profile
  // that is not a device link, or spaces that are not the link's.
  bool addlink(const ColourProfileHandle& link, uint32_t from, uint32_t to);
  // True when the chain converts pixels of `from` into pixels of `to`: it is
  // not empty, starts in `from`, ends in `to`, every element takes the space
  // the one before gives, and Little CMS can compute the transform.
  bool isvalid(uint32_t from, uint32_t to) const;
  // Converts `pixels` pixels from `input` into `output` (which may be the
  // same buffer). False, with the output untouched, when the chain is not
  // valid from its first to its last space, either buffer is null or
  // `pixels` is negative; 0 pixels succeed.
  bool process(const uint8_t* input, uint8_t* output, int pixels) const;
  // Converts `pixels` colours given as doubles: GRAY and RGB 0..1, CMYK
  // 0..100 per ink, Lab as L 0..100 with signed a and b. Same rules as
  // process (the buffers may be the same).
  bool processValues(const double* input, double* output, int pixels) const;
  // The whole chain as one device link from its first to its last space,
  // for chaining it into another link with addlink; null when the chain is
  // not valid.
  ColourProfileHandle ToDeviceLink() const;
  // Empties the chain to build it anew.
  void reset();
  // Empties the chain and frees its profiles and transform.
  void clear();

  // The number of elements in the chain.
  int ElementCount() const;
  // The spaces the chain starts and ends in; 0 for an empty chain or one
  // whose elements do not follow each other.
  uint32_t InputSpace() const;
  uint32_t OutputSpace() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

// The colour-difference formulas between two Lab colours.
enum class DifferenceFormula { kCIE76, kCIE94, kCIE2000, kCMC, kBFD };

// The distance of two Lab colours (L, a, b) by the given formula (CMC with
// l:c 2:1, CIEDE2000 with unit weights), as Little CMS computes them.
GENLIB_API double ColourDifference(const double first[3], const double second[3],
                                   DifferenceFormula formula);

}  // namespace QorGen
