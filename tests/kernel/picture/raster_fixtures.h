// Small raster files made byte by byte for the raster tests and the seeds of
// the pixel fuzzer: uncompressed little-endian TIFF files and uncompressed
// Photoshop documents whose samples follow RasterFixtureSample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The sample of channel c at column x of row y.
inline uint8_t RasterFixtureSample(int x, int y, int c) {
  return static_cast<uint8_t>((x * 37 + y * 11 + c * 53) % 256);
}

namespace RasterFixtureBytes {
inline void Put16le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32le(std::vector<uint8_t>& out, uint32_t v) {
  Put16le(out, v & 0xFFFF);
  Put16le(out, v >> 16);
}
inline void Put16be(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void Put32be(std::vector<uint8_t>& out, uint32_t v) {
  Put16be(out, v >> 16);
  Put16be(out, v & 0xFFFF);
}
}  // namespace RasterFixtureBytes

// An 8-bit TIFF of `inks` colour samples (1 grey, 3 RGB, 4 CMYK) and
// `extras` unspecified extra samples, uncompressed, one strip; `ppi` 0
// leaves the resolution out.
inline std::vector<uint8_t> RasterFixtureTiff(int width, int height, int inks, int extras,
                                              int ppi) {
  using namespace RasterFixtureBytes;
  const int samples = inks + extras;
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries;
  const uint16_t photometric = inks == 1 ? 1 : inks == 3 ? 2 : 5;
  // Out-of-line data after the directory: bits per sample, resolutions.
  const uint32_t entryCount = 11 + (ppi > 0 ? 3 : 0) + (extras > 0 ? 1 : 0);
  const uint32_t directoryEnd = 8 + 2 + entryCount * 12 + 4;
  uint32_t at = directoryEnd;
  const uint32_t bitsAt = at;
  if (samples > 2) at += 2 * static_cast<uint32_t>(samples);
  const uint32_t resolutionAt = at;
  if (ppi > 0) at += 16;
  const uint32_t extrasAt = at;
  if (extras > 2) at += 2 * static_cast<uint32_t>(extras);
  const uint32_t pixelsAt = at;
  const uint32_t pixelBytes = static_cast<uint32_t>(width * height * samples);
  entries.push_back({256, 3, 1, static_cast<uint32_t>(width)});
  entries.push_back({257, 3, 1, static_cast<uint32_t>(height)});
  entries.push_back({258, 3, static_cast<uint32_t>(samples),
                     samples > 2 ? bitsAt : (samples == 2 ? 8u | (8u << 16) : 8u)});
  entries.push_back({259, 3, 1, 1});
  entries.push_back({262, 3, 1, photometric});
  entries.push_back({273, 4, 1, pixelsAt});
  entries.push_back({277, 3, 1, static_cast<uint32_t>(samples)});
  entries.push_back({278, 4, 1, static_cast<uint32_t>(height)});
  entries.push_back({279, 4, 1, pixelBytes});
  if (ppi > 0) {
    entries.push_back({282, 5, 1, resolutionAt});
    entries.push_back({283, 5, 1, resolutionAt + 8});
  }
  entries.push_back({284, 3, 1, 1});
  if (ppi > 0) entries.push_back({296, 3, 1, 2});
  entries.push_back({305, 2, 1, 0});  // an empty software text
  if (extras > 0) {
    entries.push_back({338, 3, static_cast<uint32_t>(extras), extras > 2 ? extrasAt : 0u});
  }
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  Put32le(out, 8);
  Put16le(out, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put16le(out, e.tag);
    Put16le(out, e.type);
    Put32le(out, e.count);
    Put32le(out, e.value);
  }
  Put32le(out, 0);
  out.resize(directoryEnd, 0);
  if (samples > 2) {
    for (int i = 0; i < samples; ++i) Put16le(out, 8);
  }
  if (ppi > 0) {
    for (int i = 0; i < 2; ++i) {
      Put32le(out, static_cast<uint32_t>(ppi));
      Put32le(out, 1);
    }
  }
  if (extras > 2) {
    for (int i = 0; i < extras; ++i) Put16le(out, 0);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < samples; ++c) out.push_back(RasterFixtureSample(x, y, c));
    }
  }
  return out;
}

struct RasterFixtureChannel {
  std::string name;  // empty: no name
  uint8_t kind;      // 0 selected areas, 1 masked areas, 2 spot colour
};

// A CMYK Photoshop document of `width` x `height` with extra channels,
// uncompressed; the names of the named ones and the display information of
// the first `displays` extra channels are in its resources. The samples are
// stored as the document stores ink: 255 minus RasterFixtureSample.
inline std::vector<uint8_t> RasterFixturePsd(int width, int height,
                                             const std::vector<RasterFixtureChannel>& extras,
                                             int displays, int version = 1,
                                             const std::vector<uint8_t>& moreResources = {}) {
  using namespace RasterFixtureBytes;
  const int channels = 4 + static_cast<int>(extras.size());
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16be(out, static_cast<uint32_t>(version));
  out.insert(out.end(), 6, 0);
  Put16be(out, static_cast<uint32_t>(channels));
  Put32be(out, static_cast<uint32_t>(height));
  Put32be(out, static_cast<uint32_t>(width));
  Put16be(out, 8);
  Put16be(out, 4);
  Put32be(out, 0);  // colour-mode data
  std::vector<uint8_t> resources;
  auto block = [&resources](uint16_t id, const std::vector<uint8_t>& data) {
    resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
    Put16be(resources, id);
    Put16be(resources, 0);  // empty name, padded
    Put32be(resources, static_cast<uint32_t>(data.size()));
    resources.insert(resources.end(), data.begin(), data.end());
    if (data.size() % 2) resources.push_back(0);
  };
  std::vector<uint8_t> names;
  for (const auto& extra : extras) {
    if (extra.name.empty()) break;
    names.push_back(static_cast<uint8_t>(extra.name.size()));
    names.insert(names.end(), extra.name.begin(), extra.name.end());
  }
  if (!names.empty()) block(0x03EE, names);
  std::vector<uint8_t> display;
  Put32be(display, 1);
  for (int i = 0; i < displays && i < static_cast<int>(extras.size()); ++i) {
    Put16be(display, 2);  // CMYK
    const bool spot = extras[static_cast<size_t>(i)].kind == 2;
    for (int c = 0; c < 4; ++c) Put16be(display, spot && c == 1 ? 0 : 0xFFFF);
    Put16be(display, 100);
    display.push_back(extras[static_cast<size_t>(i)].kind);
  }
  if (displays > 0) block(0x0435, display);
  resources.insert(resources.end(), moreResources.begin(), moreResources.end());
  Put32be(out, static_cast<uint32_t>(resources.size()));
  out.insert(out.end(), resources.begin(), resources.end());
  Put32be(out, 0);  // layers
  Put16be(out, 0);  // no compression
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        out.push_back(static_cast<uint8_t>(255 - RasterFixtureSample(x, y, c)));
      }
    }
  }
  return out;
}

// One 26-byte path record: a selector and, for knots, the preceding
// control, anchor and leaving control points, each vertical then
// horizontal, as 8.24 fractions of the image's height and width.
inline std::vector<uint8_t> RasterFixturePathRecord(uint16_t selector,
                                                    const std::vector<int32_t>& points = {}) {
  std::vector<uint8_t> out;
  RasterFixtureBytes::Put16be(out, selector);
  for (int32_t v : points) RasterFixtureBytes::Put32be(out, static_cast<uint32_t>(v));
  out.resize(26, 0);
  return out;
}

// Image resources with one saved path (id 2000, resource name `pathName`)
// of the records and, when `clipName` is not null, the clipping-path
// resource naming `clipName`.
inline std::vector<uint8_t> RasterFixturePathResources(
    const std::string& pathName, const std::vector<std::vector<uint8_t>>& records,
    const char* clipName) {
  using namespace RasterFixtureBytes;
  std::vector<uint8_t> out;
  auto block = [&out](uint16_t id, const std::string& name, const std::vector<uint8_t>& data) {
    out.insert(out.end(), {'8', 'B', 'I', 'M'});
    Put16be(out, id);
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    if (name.size() % 2 == 0) out.push_back(0);
    Put32be(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
  };
  std::vector<uint8_t> path;
  for (const auto& record : records) path.insert(path.end(), record.begin(), record.end());
  block(2000, pathName, path);
  if (clipName != nullptr) {
    std::vector<uint8_t> clip = {static_cast<uint8_t>(std::string(clipName).size())};
    clip.insert(clip.end(), clipName, clipName + clip[0]);
    Put16be(clip, 0);  // flatness 0.5 in 8.8 fixed
    Put16be(clip, 0x0080);
    block(2999, "", clip);
  }
  return out;
}

// A Photoshop EPS file of `mode` 1 (grey, light) or 4 (CMYK, ink) with one
// "%ImageData" section: `encoding` 1 binary or 2 hexadecimal; CMYK lines
// pixel- or line-interleaved; `decode` stores CMYK as 255 minus the ink
// under "/Decode [1 0 1 0 1 0 1 0]". Ink is RasterFixtureSample; grey light
// is 255 minus it.
inline std::vector<uint8_t> RasterFixtureEps(int width, int height, int mode, int encoding,
                                             bool lineInterleaved, bool decode) {
  const int channels = mode == 4 ? 4 : 1;
  const int block = lineInterleaved ? width : width * channels;
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " +
                     std::to_string(height) + "\n%ImageData: " + std::to_string(width) + " " +
                     std::to_string(height) + " 8 " + std::to_string(mode) + " 0 " +
                     std::to_string(block) + " " + std::to_string(encoding) +
                     " \"beginimage\"\n";
  if (decode) text += "/Decode [1 0 1 0 1 0 1 0] def\n";
  text += "beginimage\n";
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y) {
    const auto value = [&](int x, int c) {
      const uint8_t ink = RasterFixtureSample(x, y, c);
      return static_cast<uint8_t>(mode == 4 && !decode ? ink : 255 - ink);
    };
    if (lineInterleaved) {
      for (int c = 0; c < channels; ++c) {
        for (int x = 0; x < width; ++x) samples.push_back(value(x, c));
      }
    } else {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) samples.push_back(value(x, c));
      }
    }
  }
  std::vector<uint8_t> out(text.begin(), text.end());
  if (encoding == 1) {
    out.insert(out.end(), samples.begin(), samples.end());
  } else {
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < samples.size(); ++i) {
      out.push_back(static_cast<uint8_t>(kDigits[samples[i] >> 4]));
      out.push_back(static_cast<uint8_t>(kDigits[samples[i] & 15]));
      if (i % 32 == 31) out.push_back('\n');
    }
  }
  const std::string end = "\n%%EOF\n";
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// A grey plate of ink channel `channel` for a separated file.
inline std::vector<uint8_t> RasterFixturePlate(int width, int height, int channel) {
  std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%ImageData: " + std::to_string(width) + " " +
                     std::to_string(height) + " 8 1 0 " + std::to_string(width) +
                     " 1 \"beginimage\"\nbeginimage\n";
  std::vector<uint8_t> out(text.begin(), text.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<uint8_t>(255 - RasterFixtureSample(x, y, channel)));
    }
  }
  const std::string end = "\n%%EOF\n";
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// A separated file whose four process plates are byte ranges of it and
// whose fifth plate "PANTONE 185 C" is the file `spotFile` beside it (made
// with RasterFixturePlate(width, height, 4)); no fifth plate when it is
// empty.
inline std::vector<uint8_t> RasterFixtureDcs(int width, int height, const std::string& spotFile) {
  const char* names[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<std::vector<uint8_t>> plates;
  for (int c = 0; c < 4; ++c) plates.push_back(RasterFixturePlate(width, height, c));
  // Offsets are written with ten digits, so the header's length is known
  // before they are.
  const auto header = [&](const std::vector<size_t>& offsets) {
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) +
                       " " + std::to_string(height) + "\n";
    for (int c = 0; c < 4; ++c) {
      char number[16];
      std::snprintf(number, sizeof number, "%010zu", offsets[static_cast<size_t>(c)]);
      text += std::string("%%PlateFile: (") + names[c] + ") EPS #" + number + " " +
              std::to_string(plates[static_cast<size_t>(c)].size()) + "\n";
    }
    if (!spotFile.empty()) text += "%%PlateFile: (PANTONE 185 C) EPS Local " + spotFile + "\n";
    text += "%%EndComments\n";
    return text;
  };
  std::vector<size_t> offsets(4, 0);
  size_t at = header(offsets).size();
  for (int c = 0; c < 4; ++c) {
    offsets[static_cast<size_t>(c)] = at;
    at += plates[static_cast<size_t>(c)].size();
  }
  const std::string text = header(offsets);
  std::vector<uint8_t> out(text.begin(), text.end());
  for (const auto& plate : plates) out.insert(out.end(), plate.begin(), plate.end());
  return out;
}
