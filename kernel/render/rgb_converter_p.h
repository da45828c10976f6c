// The pixel rules of the RGB preview: colour and grey mixing, the fading
// table, and the screen tables behind the moire and screen-ambiguity
// highlights.
#pragma once

#include <kernel/render/options.h>
#include <kernel/render/separation_table.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

class jobstr;

namespace SC {

using RgbBytes = std::array<uint8_t, 3>;

// The red, green and blue of one pixel holding one byte per channel, mixed
// over the entries in their order from white; `grey` mixes a single grey.
RgbBytes MixRgb(std::span<const SeparationTable::ColorNode> entries, const uint8_t* pixel,
                bool grey);

// fade[i] = 255 - (F x (255 - i) + 127) / 255: F = 255 keeps every value,
// F = 0 turns everything white.
std::array<uint8_t, 256> MakeFadeTable(int backgroundOpacity);

// Screen angles interned as indices, with the matrix of which pairs are a
// whole multiple of 30 degrees apart.
class AngleTable {
 public:
  // The index of the angle (held in hundredths of a degree).
  int Intern(double degrees);
  bool Compatible(int i, int j) const;
  int Count() const { return static_cast<int>(mValues.size()); }

 private:
  std::map<int, int> mIndices;
  std::vector<int> mValues;
  std::vector<std::vector<uint8_t>> mMatrix;
};

// What the screen checks need of one screen: its ruling, its interned dot
// shape and, per channel, its interned angle (-1 for a channel without a
// job separation).
struct MoireInfo {
  float ruling = 0.0F;
  int dotShape = 0;
  std::vector<int> angles;
};

// The screen data of one converter, built on first sight of each screen
// and kept for its life.
class ScreenTables {
 public:
  ScreenTables(jobstr* job, const SeparationTable& table, const ScreenCheckParameters* parameters);

  // Per channel 1 when its darkest output separation is dark enough to
  // take part in the moire test.
  const std::vector<int>& Dark() const { return mDark; }
  // The record of a screen number, made on first use.
  const MoireInfo* Info(uint16_t screen);
  AngleTable& Angles() { return mAngles; }
  int InternDotShape(const std::string& name);

 private:
  jobstr* mJob;
  const SeparationTable& mTable;
  std::vector<int> mDark;
  std::map<uint16_t, std::shared_ptr<MoireInfo>> mInfos;
  std::map<std::string, int> mDotShapes;
  AngleTable mAngles;
};

// The moire test of one pixel: the output separations whose channel is
// dark, whose value lies strictly between the tint bounds and which have a
// screen take part; the first is the reference, each later one is tested
// against it (angles not 30 degrees apart, a repeated angle, another ruling,
// another dot shape, as the parameters ask). `counters` holds one counter
// per angle index.
bool MoireFires(const ScreenCheckParameters& parameters, const AngleTable& angles,
                std::span<const SeparationTable::ColorNode> entries, const uint8_t* pixel,
                const std::vector<int>& dark, const std::vector<const MoireInfo*>& infos,
                std::vector<int>& counters);

}  // namespace SC
