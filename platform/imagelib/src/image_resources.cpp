#include <imagelib/image_resources.h>

#include "platform/imagelib/src/bytes_p.h"

#include <syslib/text.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace QorSys {

namespace {

using ImageBytes::Cursor;

constexpr uint16_t kResolutionInfo = 0x03ED;
constexpr uint16_t kAlphaNames = 0x03EE;
constexpr uint16_t kDisplayInfo = 0x03EF;
constexpr uint16_t kThumbnailBgr = 0x0409;
constexpr uint16_t kThumbnail = 0x040C;
constexpr uint16_t kUnicodeAlphaNames = 0x0415;
constexpr uint16_t kDisplayInfoNew = 0x0435;
constexpr uint16_t kFirstPath = 2000;
constexpr uint16_t kLastPath = 2998;
constexpr uint16_t kClippingPathName = 2999;
constexpr size_t kPathRecordBytes = 26;
// As many saved paths as their ids allow; more blocks are not kept.
constexpr size_t kMaxPaths = kLastPath - kFirstPath + 1;
// More extra channels than a document can hold (56 channels in all).
constexpr size_t kMaxChannels = 64;

ImageResources::Channel& ChannelAt(ImageResources& resources, size_t index) {
  if (resources.channels.size() <= index) resources.channels.resize(index + 1);
  return resources.channels[index];
}

void ReadAlphaNames(Cursor data, ImageResources& out, bool onlyEmpty) {
  for (size_t i = 0; data.Left() > 0 && i < kMaxChannels; ++i) {
    const uint8_t length = data.U8();
    if (length > data.Left()) return;
    const std::string_view name(reinterpret_cast<const char*>(data.Here()), length);
    data.Skip(length);
    auto& channel = ChannelAt(out, i);
    if (!onlyEmpty || channel.name.empty()) channel.name = PlatformToUni16String(name);
  }
}

void ReadUnicodeNames(Cursor data, ImageResources& out) {
  for (size_t i = 0; data.Left() >= 4 && i < kMaxChannels; ++i) {
    const uint32_t count = data.U32();
    if (count > data.Left() / 2) return;
    Uni16String name;
    for (uint32_t c = 0; c < count; ++c) {
      const uint16_t unit = data.U16();
      if (unit != 0) name.push_back(static_cast<uni16char>(unit));
    }
    ChannelAt(out, i).name = name;
  }
}

void ReadDisplayInfo(Cursor data, ImageResources& out, bool newer) {
  if (newer) data.U32();  // version
  const size_t entry = newer ? 13 : 14;
  for (size_t i = 0; data.Left() >= entry && i < kMaxChannels; ++i) {
    auto& channel = ChannelAt(out, i);
    channel.hasColour = true;
    channel.colourSpace = data.U16();
    for (uint16_t& component : channel.components) component = data.U16();
    data.U16();  // opacity
    channel.kind = data.U8();
    if (!newer) data.U8();
  }
}

// Horizontal resolution (16.16 fixed, always pixels per inch whatever unit
// the document displays), its display unit, the width's display unit, then
// the same three for the vertical axis. Whole pixels and the fixed value
// are both kept: a document of 40 pixels per centimetre says 101.6 ppi, and
// sizing its picture at 101 would make it half a percent larger.
void ReadResolutionInfo(Cursor data, ImageResources& out) {
  const uint32_t horizontal = data.U32();
  data.Skip(4);
  const uint32_t vertical = data.U32();
  if (!data.Ok() || horizontal >> 16 == 0) return;
  out.horizontalResolution = horizontal >> 16;
  out.verticalResolution = vertical >> 16 != 0 ? vertical >> 16 : horizontal >> 16;
  out.horizontalResolutionFixed = horizontal;
  out.verticalResolutionFixed = vertical >> 16 != 0 ? vertical : horizontal;
}

}  // namespace

ImageResources ImageResources::Parse(const uint8_t* bytes, size_t size) {
  ImageResources out;
  if (bytes == nullptr) return out;
  Cursor cursor(bytes, size);
  bool unicodeNames = false;
  bool newerDisplay = false;
  const uint8_t* pascalNames = nullptr;
  size_t pascalSize = 0;
  while (cursor.Left() >= 12) {
    if (std::memcmp(cursor.Here(), "8BIM", 4) != 0) break;
    cursor.Skip(4);
    const uint16_t id = cursor.U16();
    const uint8_t nameLength = cursor.U8();
    const uint8_t* name = cursor.Here();
    // The name and its length byte together take an even number of bytes.
    if (!cursor.Skip(nameLength + ((nameLength + 1) % 2))) break;
    const uint32_t length = cursor.U32();
    if (!cursor.Ok() || length > cursor.Left()) break;
    Cursor data(cursor.Here(), length);
    switch (id) {
      case kResolutionInfo:
        ReadResolutionInfo(data, out);
        break;
      case kAlphaNames:
        pascalNames = cursor.Here();
        pascalSize = length;
        break;
      case kUnicodeAlphaNames:
        ReadUnicodeNames(data, out);
        unicodeNames = true;
        break;
      case kDisplayInfo:
        if (!newerDisplay) ReadDisplayInfo(data, out, false);
        break;
      case kDisplayInfoNew:
        ReadDisplayInfo(data, out, true);
        newerDisplay = true;
        break;
      case kThumbnail:
      case kThumbnailBgr:
        // A 28-byte header (format 1 is JPEG), then the JPEG bytes.
        if (length > 28 && ImageBytes::BigEndian32(cursor.Here()) == 1 &&
            (out.thumbnailJpeg.empty() || id == kThumbnail)) {
          out.thumbnailJpeg.assign(cursor.Here() + 28, cursor.Here() + length);
          out.thumbnailBgr = id == kThumbnailBgr;
        }
        break;
      case kClippingPathName:
        // A name (length byte and characters), then the flatness.
        if (length >= 1 && cursor.Here()[0] < length) {
          out.hasClippingPathName = true;
          out.clippingPathName.assign(reinterpret_cast<const char*>(cursor.Here() + 1),
                                      cursor.Here()[0]);
        }
        break;
      default:
        if (id >= kFirstPath && id <= kLastPath && out.paths.size() < kMaxPaths) {
          Path path;
          path.id = id;
          path.name.assign(reinterpret_cast<const char*>(name), nameLength);
          // Only whole records count.
          path.records.assign(cursor.Here(),
                              cursor.Here() + length / kPathRecordBytes * kPathRecordBytes);
          out.paths.push_back(std::move(path));
        }
        break;
    }
    cursor.Skip(length + (length % 2 != 0 && cursor.Left() > length ? 1 : 0));
  }
  // The Unicode names win; the older names fill what they leave empty.
  if (pascalNames != nullptr) ReadAlphaNames(Cursor(pascalNames, pascalSize), out, unicodeNames);
  return out;
}

}  // namespace QorSys
