// Foreign raster files made byte by byte: Scitex CT, LW and PG files and
// TIFF/IT files (any chain of directories, with their strips), following
// the byte layouts the readers decode. Used by the reader tests and by the
// generator of the foreign raster fuzzer's seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ForeignFixture {

using Bytes = std::vector<uint8_t>;

inline void Put16be(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void Put32be(Bytes& out, uint32_t v) {
  Put16be(out, v >> 16);
  Put16be(out, v & 0xFFFF);
}
inline void Put16(Bytes& out, uint32_t v, bool big) {
  if (big) return Put16be(out, v);
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v, bool big) {
  if (big) return Put32be(out, v);
  Put16(out, v & 0xFFFF, false);
  Put16(out, v >> 16, false);
}

// ---- Scitex ------------------------------------------------------------------

// A Scitex real field: "+.12345678E+03" style, 14 characters.
inline std::string ScitexReal(double value) {
  char text[32];
  int exponent = 0;
  double mantissa = value < 0 ? -value : value;
  while (mantissa >= 1.0) mantissa /= 10.0, ++exponent;
  while (mantissa > 0.0 && mantissa < 0.1) mantissa *= 10.0, --exponent;
  std::snprintf(text, sizeof text, "%c.%08lld%c%c%02d", value < 0 ? '-' : '+',
                static_cast<long long>(mantissa * 1e8 + 0.5), 'E', exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return text;
}

// A Scitex integer field: sign and 11 digits.
inline std::string ScitexInteger(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%c%011lld", value < 0 ? '-' : '+', value < 0 ? -value : value);
  return text;
}

inline void PutText(Bytes& out, size_t at, const std::string& text) {
  std::memcpy(out.data() + at, text.data(), text.size());
}

// The 2048-byte header. `height` is a real field text.
inline Bytes ScitexHeader(const char* type, int unit, int separations, const std::string& height,
                          long long rows, long long columns, int colours = 0) {
  Bytes out(2048, 0);
  std::fill(out.begin(), out.begin() + 80, ' ');
  PutText(out, 80, type);
  PutText(out, 82, ScitexInteger(0));
  out[1024] = static_cast<uint8_t>(unit);
  out[1025] = static_cast<uint8_t>(separations);
  PutText(out, 1028, height);
  PutText(out, 1042, height);
  PutText(out, 1056, ScitexInteger(rows));
  PutText(out, 1068, ScitexInteger(columns));
  out[1080] = static_cast<uint8_t>(colours);
  return out;
}

// File byte of separation s at column x of row y of the fixture CTs.
inline uint8_t ScitexSample(int x, int y, int s) {
  return static_cast<uint8_t>((x * 29 + y * 13 + s * 71) % 256);
}

// A CT of `separations` planes per row (padded to an even length), at
// `ppi` pixels per inch (height given in inches).
inline Bytes ScitexCT(int rows, int columns, int separations, double ppi) {
  Bytes out = ScitexHeader("CT", 1, separations, ScitexReal(rows / ppi), rows, columns);
  for (int y = 0; y < rows; ++y) {
    for (int s = 0; s < separations; ++s) {
      for (int x = 0; x < columns; ++x) out.push_back(ScitexSample(x, y, s));
      if (columns % 2 == 1) out.push_back(0xEE);
    }
  }
  return out;
}

struct ScitexColour {
  uint8_t index, flag;
  uint8_t cmyk[4];  // as the file stores them (255 - ink)
};

// One LW row: runs of (index, length), then the end mark.
inline Bytes ScitexLWRow(const std::vector<std::pair<int, int>>& runs) {
  Bytes out = {0, 0};
  for (auto [index, length] : runs) {
    out.push_back(static_cast<uint8_t>(index));
    out.push_back(static_cast<uint8_t>(length));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

inline Bytes ScitexLW(int rows, int columns, double ppi, const std::vector<ScitexColour>& colours,
                      const std::vector<Bytes>& rowBytes, int colourCountField = -1) {
  Bytes out =
      ScitexHeader("LW", 1, 0, ScitexReal(rows / ppi), rows, columns,
                   colourCountField >= 0 ? colourCountField : static_cast<int>(colours.size()));
  for (const ScitexColour& c : colours) {
    Bytes entry(18, 0);
    entry[0] = c.index;
    entry[1] = c.flag;
    std::memcpy(&entry[2], c.cmyk, 4);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  for (const Bytes& row : rowBytes) out.insert(out.end(), row.begin(), row.end());
  return out;
}

struct ScitexPageEntry {
  int type;  // 1 or 2 CT, 5 LW
  std::string name;
  double verticalMm, horizontalMm;
};

inline Bytes ScitexPG(const std::vector<ScitexPageEntry>& entries, int unit = 0) {
  Bytes out = ScitexHeader("PG", unit, 0, ScitexReal(1.0), 1, 1);
  for (const ScitexPageEntry& e : entries) {
    Bytes entry(256, ' ');
    entry[0] = static_cast<uint8_t>(e.type);
    entry[1] = 0;
    std::memcpy(&entry[2], e.name.data(), std::min<size_t>(e.name.size(), 80));
    const size_t at = e.type == 5 ? 84 : 82;
    const std::string v = ScitexReal(e.verticalMm);
    const std::string h = ScitexReal(e.horizontalMm);
    std::memcpy(&entry[at], v.data(), 14);
    std::memcpy(&entry[at + 14], h.data(), 14);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// ---- TIFF/IT -----------------------------------------------------------------

struct Tag {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  Bytes data;  // values in the file's byte order
};

struct Directory {
  std::vector<Tag> tags;
  Bytes strip;    // StripOffsets and StripByteCounts are added when not empty
  int next = -2;  // -2 the following directory (0 after the last), else its index
};

struct Builder {
  bool big = false;
  Tag Short(uint16_t tag, uint32_t value) const {
    Bytes d;
    Put16(d, value, big);
    return {tag, 3, 1, d};
  }
  Tag Long(uint16_t tag, uint32_t value) const {
    Bytes d;
    Put32(d, value, big);
    return {tag, 4, 1, d};
  }
  Tag Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) const {
    Bytes d;
    Put32(d, numerator, big);
    Put32(d, denominator, big);
    return {tag, 5, 1, d};
  }
  Tag Ascii(uint16_t tag, const std::string& text) const {
    Bytes d(text.begin(), text.end());
    d.push_back(0);
    return {tag, 2, static_cast<uint32_t>(d.size()), d};
  }
  Tag Byte(uint16_t tag, const Bytes& bytes) const {
    return {tag, 1, static_cast<uint32_t>(bytes.size()), bytes};
  }
  // The tags of an image directory.
  std::vector<Tag> Image(int width, int height, int compression, uint32_t ppi,
                         int newSubfileType = 0) const {
    return {Long(254, static_cast<uint32_t>(newSubfileType)),
            Long(256, static_cast<uint32_t>(width)),
            Long(257, static_cast<uint32_t>(height)),
            Short(259, static_cast<uint32_t>(compression)),
            Short(262, 5),
            Rational(282, ppi, 1),
            Rational(283, ppi, 1),
            Short(296, 2)};
  }

  Bytes File(std::vector<Directory> dirs) const {
    Bytes out;
    out.push_back(big ? 'M' : 'I');
    out.push_back(big ? 'M' : 'I');
    Put16(out, 42, big);
    Put32(out, 0, big);  // first directory, patched
    std::vector<uint32_t> dirAt(dirs.size());
    std::vector<size_t> nextAt(dirs.size());
    for (size_t i = 0; i < dirs.size(); ++i) {
      Directory& d = dirs[i];
      std::vector<Tag> tags = d.tags;
      if (!d.strip.empty()) {
        const uint32_t stripAt = static_cast<uint32_t>(out.size());
        out.insert(out.end(), d.strip.begin(), d.strip.end());
        if (out.size() % 2) out.push_back(0);
        tags.push_back(Long(273, stripAt));
        tags.push_back(Long(279, static_cast<uint32_t>(d.strip.size())));
      }
      std::stable_sort(tags.begin(), tags.end(),
                       [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
      // Values of more than four bytes go before the directory.
      std::vector<uint32_t> valueAt(tags.size(), 0);
      for (size_t t = 0; t < tags.size(); ++t) {
        if (tags[t].data.size() > 4 || tags[t].type == 5) {
          valueAt[t] = static_cast<uint32_t>(out.size());
          out.insert(out.end(), tags[t].data.begin(), tags[t].data.end());
          if (out.size() % 2) out.push_back(0);
        }
      }
      dirAt[i] = static_cast<uint32_t>(out.size());
      Put16(out, static_cast<uint32_t>(tags.size()), big);
      for (size_t t = 0; t < tags.size(); ++t) {
        Put16(out, tags[t].tag, big);
        Put16(out, tags[t].type, big);
        Put32(out, tags[t].count, big);
        if (tags[t].data.size() > 4 || tags[t].type == 5) {
          Put32(out, valueAt[t], big);
        } else {
          Bytes inlineValue = tags[t].data;
          inlineValue.resize(4, 0);
          out.insert(out.end(), inlineValue.begin(), inlineValue.end());
        }
      }
      nextAt[i] = out.size();
      Put32(out, 0, big);
    }
    const auto patch = [&](size_t at, uint32_t value) {
      Bytes v;
      Put32(v, value, big);
      std::memcpy(out.data() + at, v.data(), 4);
    };
    if (!dirs.empty()) patch(4, dirAt[0]);
    for (size_t i = 0; i < dirs.size(); ++i) {
      const int next = dirs[i].next;
      if (next == -2) {
        patch(nextAt[i], i + 1 < dirs.size() ? dirAt[i + 1] : 0);
      } else {
        patch(nextAt[i], next < 0 ? 0 : dirAt[static_cast<size_t>(next)]);
      }
    }
    return out;
  }
};

// A TIFF/IT LW row: 2 bytes, runs (index, length; lengths above 255 take
// the 16-bit form), 2 bytes.
inline Bytes TiffItLWRow(const std::vector<std::pair<int, int>>& runs) {
  Bytes out = {0, 0};
  for (auto [index, length] : runs) {
    out.push_back(static_cast<uint8_t>(index));
    if (length <= 255) {
      out.push_back(static_cast<uint8_t>(length));
    } else {
      out.push_back(0);
      Put16be(out, static_cast<uint32_t>(length));
    }
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// A TIFF/IT HC row: 2 bytes, a word, runs (length, four bytes), the 0 run
// and a word.
inline Bytes TiffItHCRow(const std::vector<std::pair<int, uint32_t>>& runs, bool big = false) {
  Bytes out = {0, 0};
  Put32(out, 0, big);
  for (auto [length, value] : runs) {
    Put16be(out, static_cast<uint32_t>(length));
    Put32be(out, value);
  }
  Put16be(out, 0);
  Put32(out, 0, big);
  return out;
}

// A colour-table entry: index, transparency nibble and CMYK.
inline Bytes TiffItColour(int index, bool transparent, uint32_t cmyk) {
  Bytes out(20, 0);
  out[1] = static_cast<uint8_t>(index);
  out[3] = transparent ? 0x0F : 0x00;
  Put32be(out, cmyk);  // appended; moved into bytes 4..7 below
  std::memcpy(&out[4], &out[20], 4);
  out.resize(20);
  return out;
}

}  // namespace ForeignFixture
