// Separation tables: which ink channels the lines of a render carry and in
// which order (process colours first, then spot colours in display order),
// with the colour facts the compositing reads per channel.
#pragma once

#include <kernel/render/ref_counted.h>

#include <cstdint>
#include <span>
#include <vector>

class jobstr;
class JobOpener;

namespace SC {

class KERNEL_API SeparationFilter {
 public:
  virtual ~SeparationFilter() = default;
  virtual bool Pass(int separation) const = 0;
  virtual bool PassesAll() const { return false; }
};

class KERNEL_API AllPassSeparationFilter : public SeparationFilter {
 public:
  bool Pass(int) const override { return true; }
  bool PassesAll() const override { return true; }
};

class KERNEL_API NonePassSeparationFilter : public SeparationFilter {
 public:
  bool Pass(int) const override { return false; }
};

// Passes the slots whose byte in the caller's vector is non-zero; slots
// beyond the vector do not pass. The vector must outlive the filter.
class KERNEL_API SomePassSeparationFilter : public SeparationFilter {
 public:
  explicit SomePassSeparationFilter(const std::vector<uint8_t>& passing) : mPassing(passing) {}
  bool Pass(int separation) const override {
    return separation >= 0 && static_cast<std::size_t>(separation) < mPassing.size() &&
           mPassing[static_cast<std::size_t>(separation)] != 0;
  }

 private:
  const std::vector<uint8_t>& mPassing;
};

class KERNEL_API SeparationTable : public ComStyleRefCounted {
 public:
  struct ColorNode {
    int index = 0;        // position in the channel vector when built
    int position = 0;     // display position; process index - 4 for a lacking process ink
    int separation = -1;  // job slot, -1 when absent
    int process = -1;     // 0 cyan, 1 magenta, 2 yellow, 3 black, -1 other
    uint8_t cmyk[4] = {};
    uint8_t rgb[3] = {};
    bool opaque = false;
    bool absent = false;
    bool passes = false;
    bool technical = false;

    friend bool operator==(const ColorNode& a, const ColorNode& b) {
      return a.index == b.index && a.position == b.position && a.separation == b.separation &&
             a.process == b.process;
    }
  };

  virtual bool operator==(const SeparationTable& other) const = 0;
  virtual bool operator!=(const SeparationTable& other) const = 0;
  virtual SP<SeparationTable> Clone() const = 0;

  std::span<const ColorNode> PresentSeparations() const { return mPresent; }
  std::span<const ColorNode> OutputSeparations() const { return mOutput; }
  std::span<const ColorNode> Channels() const { return mChannels; }
  int GetChannelCount() const { return static_cast<int>(mChannels.size()); }
  int GetProcessChannelCount() const { return mProcessChannels; }
  bool AllPass() const { return mAllPass; }
  bool TechnicalOpaque() const { return mTechnicalOpaque; }

 protected:
  bool mAllPass = false;
  bool mTechnicalOpaque = false;
  std::vector<ColorNode> mPresent;
  std::vector<ColorNode> mOutput;
  std::vector<ColorNode> mChannels;
  int mProcessChannels = 0;
};

KERNEL_API SP<SeparationTable> SeparationTableJobFactory(jobstr* job, const SeparationFilter& filter,
                                                         bool includeProcess, bool descending,
                                                         bool technicalOpaque);
KERNEL_API SP<SeparationTable> SeparationTableCmykFactory(jobstr* job, bool technicalOpaque);
KERNEL_API SP<SeparationTable> SeparationTableJobOpenerFactory(const JobOpener& opener,
                                                               const SeparationTable& source);

using SeparationTableJobFactoryFunction = SP<SeparationTable> (*)(jobstr*, const SeparationFilter&,
                                                                  bool, bool, bool);
using SeparationTableCmykFactoryFunction = SP<SeparationTable> (*)(jobstr*, bool);
using SeparationTableJobOpenerFactoryFunction = SP<SeparationTable> (*)(const JobOpener&,
                                                                        const SeparationTable&);

}  // namespace SC

extern "C" {
KERNEL_API SC::SeparationTableJobFactoryFunction GetSeparationTableJobFactory();
KERNEL_API SC::SeparationTableCmykFactoryFunction GetSeparationTableCmykFactory();
KERNEL_API SC::SeparationTableJobOpenerFactoryFunction GetSeparationTableJobOpenerFactory();
}
