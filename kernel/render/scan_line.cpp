/*
 * Keeps the colour and alpha bytes of one raster line together with the backdrop it is painted on.
 * For each span Prepare puts the backdrop into C and zeroes the alphas; after painting, Finish
 * turns the accumulated colours into their final form. The create functions choose the backdrop: a
 * constant byte, or the pixels of a parent line, which the child reads through raw pointers.
 * Constant backdrops come from a process-wide cache that is emptied when its last user goes.
 */
#include <kernel/render/scan_line.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace SC {

namespace {

// Buffers keyed by length and then by fill value. An entry is not replaced while the cache is in
// use, so the raw pointers handed out stay valid until the user count falls to zero.
struct ConstantBuffers {
  std::map<int, std::map<uint8_t, std::shared_ptr<std::vector<uint8_t>>>> byLength;
  int users = 0;
};

ConstantBuffers& Cache() {
  static ConstantBuffers* cache = new ConstantBuffers;  // lives until the process ends
  return *cache;
}

// Product of two bytes read as fractions of 255, rounded to nearest: 200 and 128 give (25600 +
// 127) / 255 = 100.
uint8_t Mul255(int a, int b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// A line whose backdrop is one constant byte value.
class ConstantBackdropBase : public ScanLineImpl {
 public:
  ConstantBackdropBase(int width, int channels, uint8_t backdrop, bool knockout)
      : ScanLineImpl(width, channels, knockout), mBackdropIsZero(backdrop == 0) {
    Buffers& b = *mBuffers;
    const int64_t colourBytes = int64_t{width} * channels;
    // At least one byte is asked for, because Backdrop() reads C0[0] even when the line has no
    // pixels or channels.
    b.C0 = ConstantBufferCache::GetConstantBuffer(static_cast<int>(std::max<int64_t>(colourBytes, 1)),
                                                  backdrop);
    b.a0 = ConstantBufferCache::GetConstantBuffer(std::max(width, 1), 0);
  }
  void Prepare(int first, int end) override {
    if (!Clip(first, end)) return;
    if (mChannels > 0) {
      const std::size_t from = static_cast<std::size_t>(first) * mChannels;
      const std::size_t count = static_cast<std::size_t>(end - first) * mChannels;
      std::memset(mBuffers->C.data() + from, Backdrop(), count);
    }
    ClearAlpha(first, end);
  }
  bool IsConstant() const override { return true; }

 protected:
  uint8_t Backdrop() const { return mBuffers->C0[0]; }
  bool mBackdropIsZero;
};

class ConstantBackdropScanLine final : public ConstantBackdropBase {
 public:
  using ConstantBackdropBase::ConstantBackdropBase;
  void Finish(int, int) override {}
};

// Blends partly covered pixels with the constant backdrop in place, so a second Finish over the
// same span would scale them again.
class ComposeToFullyOpaqueBackdrop final : public ConstantBackdropBase {
 public:
  ComposeToFullyOpaqueBackdrop(int width, int channels, uint8_t backdrop)
      : ConstantBackdropBase(width, channels, backdrop, false) {}
  void Finish(int first, int end) override {
    if (mChannels <= 0 || !Clip(first, end)) return;
    const int b = Backdrop();
    uint8_t* ag = mBuffers->ag.data();
    for (int x = first; x < end; ++x) {
      const int a = ag[x];
      if (a == 0 || a == 255) continue;
      uint8_t* c = mBuffers->C.data() + static_cast<std::size_t>(x) * mChannels;
      for (int i = 0; i < mChannels; ++i) {
        // For c = 200, a = 128 and b = 255 this gives 100 + 127 = 227. The sum cannot pass 255,
        // since the first term is at most a and the second at most 255 - a. With a zero backdrop
        // the second term is zero and is left out.
        c[i] = mBackdropIsZero ? Mul255(c[i], a)
                               : static_cast<uint8_t>(Mul255(c[i], a) + Mul255(255 - a, b));
      }
    }
  }
};

// Pixel x of this line lies over pixel x + offset of the parent. The parent must outlive the line,
// and offset plus width must fit the parent's width, as neither is checked here. The parent's
// colours must also stay unchanged between Prepare and Finish, since Finish reads C0 again.
class InheritedBackdropScanLine final : public ScanLineImpl {
 public:
  InheritedBackdropScanLine(int width, ScanLineImpl& parent, int offset, bool knockout)
      : ScanLineImpl(width, parent.GetChannels(), knockout) {
    Buffers& b = *mBuffers;
    const Buffers& p = parent.GetBuffers();
    b.parent = &parent;
    b.offset = offset;
    const std::size_t colourOffset = static_cast<std::size_t>(offset) * mChannels;
    // A knockout parent lends its own initial backdrop, so what was painted into it earlier does
    // not show here; otherwise the backdrop is what the parent has accumulated so far.
    b.C0 = (parent.IsKnockout() ? p.C0 : p.C.data()) + colourOffset;
    if (parent.IsKnockout()) {
      b.a0 = p.a0 + offset;
    } else {
      // The parent does not store its accumulated alpha as one value, so ClearAlpha works it out
      // into this buffer at each Prepare.
      b.ownA0.assign(static_cast<std::size_t>(width), 0);
      b.a0 = b.ownA0.data();
    }
  }
  void Prepare(int first, int end) override {
    if (!Clip(first, end)) return;
    if (mChannels > 0) {
      const std::size_t from = static_cast<std::size_t>(first) * mChannels;
      std::memcpy(mBuffers->C.data() + from, mBuffers->C0 + from,
                  static_cast<std::size_t>(end - first) * mChannels);
    }
    ClearAlpha(first, end);
  }
  // Removes the backdrop's contribution from the group's colours.
  void Finish(int first, int end) override {
    if (mChannels <= 0 || !Clip(first, end)) return;
    const Buffers& b = *mBuffers;
    for (int x = first; x < end; ++x) {
      const int ag = b.ag[x];
      if (ag == 0) continue;
      const int a0 = b.a0[x];
      // The difference from the backdrop is added back with weight e - a0, which is zero when a0
      // is 0 or ag is 255. For a0 = 255 and ag = 128, e is 508, and c = 100 over c0 = 50 becomes
      // 100 + 50 * 253 / 255 = 149.
      const int e = a0 * 255 / ag;
      if (a0 >= e) continue;
      uint8_t* c = mBuffers->C.data() + static_cast<std::size_t>(x) * mChannels;
      const uint8_t* c0 = b.C0 + static_cast<std::size_t>(x) * mChannels;
      for (int i = 0; i < mChannels; ++i) {
        const int value = c[i] + (c[i] - c0[i]) * (e - a0) / 255;
        c[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
  bool IsConstant() const override { return false; }
};

}  // namespace

ScanLineInterface::ScanLineInterface() { ConstantBufferCache::AddUser(); }

ScanLineInterface::~ScanLineInterface() { ConstantBufferCache::RemoveUser(); }

ScanLineImpl::ScanLineImpl(int width, int channels, bool knockout)
    : mBuffers(std::make_shared<Buffers>()),
      mWidth(std::max(width, 0)),
      mChannels(std::max(channels, 0)),
      mKnockout(knockout ? 1 : 0) {
  mBuffers->C.assign(static_cast<std::size_t>(mWidth) * mChannels, 0);
  mBuffers->ag.assign(static_cast<std::size_t>(mWidth), 0);
  mBuffers->fg.assign(static_cast<std::size_t>(mWidth), 0);
}

// Cuts the span to the line and writes the result back into the caller's variables; false means
// nothing is left to do.
bool ScanLineImpl::Clip(int& first, int& end) const {
  first = std::max(first, 0);
  end = std::min(end, mWidth);
  return first < end;
}

void ScanLineImpl::ClearAlpha(int first, int end) {
  Buffers& b = *mBuffers;
  std::fill(b.ag.begin() + first, b.ag.begin() + end, 0);
  std::fill(b.fg.begin() + first, b.fg.begin() + end, 0);
  if (b.ownA0.empty() || b.parent == nullptr) return;
  const Buffers& p = b.parent->GetBuffers();
  for (int x = first; x < end; ++x) {
    const int t = p.ag[static_cast<std::size_t>(x + b.offset)];
    const int u = p.a0[x + b.offset];
    // Union of the parent's group alpha and backdrop alpha: 128 and 128 give 256 - 64 = 192.
    b.ownA0[static_cast<std::size_t>(x)] = static_cast<uint8_t>(u + t - (t * u + 127) / 255);
  }
}

ScanLineImpl::ColourBuffers ScanLineImpl::GetColourBuffers(int x) {
  Buffers& b = *mBuffers;
  const std::size_t at = static_cast<std::size_t>(x) * mChannels;
  return {x, b.C.empty() ? nullptr : b.C.data() + at, b.C0 ? b.C0 + at : nullptr};
}

ScanLineImpl::AlphaBuffers ScanLineImpl::GetAlphaBuffers(int x) {
  Buffers& b = *mBuffers;
  return {x, b.ag.empty() ? nullptr : b.ag.data() + x, b.fg.empty() ? nullptr : b.fg.data() + x,
          b.a0 ? b.a0 + x : nullptr};
}

// Spreads the colour and alphas of pixel x0 over the rest of the span. An x1 past the width is
// cut, but an x0 outside the line makes the call do nothing, as there is no source pixel.
void ScanLineImpl::ReplicateFirstPixel(int x0, int x1) {
  int first = x0;
  int end = x1;
  if (!Clip(first, end) || first != x0) return;
  Buffers& b = *mBuffers;
  const std::size_t n = static_cast<std::size_t>(mChannels);
  for (int x = x0 + 1; x < end; ++x) {
    if (n > 0) std::memcpy(b.C.data() + x * n, b.C.data() + x0 * n, n);
    b.ag[static_cast<std::size_t>(x)] = b.ag[static_cast<std::size_t>(x0)];
    b.fg[static_cast<std::size_t>(x)] = b.fg[static_cast<std::size_t>(x0)];
  }
}

std::shared_ptr<ScanLineImpl> CreateTopBackdrop(int width, int channels, uint8_t backdrop) {
  return std::make_shared<ComposeToFullyOpaqueBackdrop>(width, channels, backdrop);
}

// An isolated group starts from a zero backdrop and takes only the channel count from the parent.
// Any other group keeps a raw pointer to the parent, so the caller has to hold on to it.
std::shared_ptr<ScanLineImpl> CreateGroupLine(int width, const std::shared_ptr<ScanLineImpl>& parent,
                                              int offset, bool isolated, bool knockout) {
  if (isolated) {
    return std::make_shared<ConstantBackdropScanLine>(width, parent->GetChannels(), 0, knockout);
  }
  return std::make_shared<InheritedBackdropScanLine>(width, *parent, offset, knockout);
}

std::shared_ptr<ScanLineImpl> CreateConstantLine(int width, int channels, uint8_t backdrop,
                                                 bool knockout) {
  return std::make_shared<ConstantBackdropScanLine>(width, channels, backdrop, knockout);
}

const uint8_t* ConstantBufferCache::GetConstantBuffer(int length, uint8_t value) {
  auto& byLength = Cache().byLength;
  // A longer buffer will do as well, but only the nearest sufficient length is searched. With 80
  // bytes of 255 and 100 bytes of 0 stored, a request for 60 zeros makes a new buffer.
  auto found = byLength.lower_bound(length);
  if (found != byLength.end()) {
    auto buffer = found->second.find(value);
    if (buffer != found->second.end()) return buffer->second->data();
  }
  auto made = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(std::max(length, 0)),
                                                     value);
  byLength[length][value] = made;
  return made->data();
}

void ConstantBufferCache::AddUser() { ++Cache().users; }

void ConstantBufferCache::RemoveUser() {
  ConstantBuffers& cache = Cache();
  // Clearing frees the bytes behind the pointers given out, so none may be used after the last
  // user has gone.
  if (--cache.users <= 0) {
    cache.users = 0;
    cache.byLength.clear();
  }
}

std::size_t ConstantBufferCache::GetBufferCount() {
  std::size_t count = 0;
  for (const auto& [length, values] : Cache().byLength) count += values.size();
  return count;
}

}  // namespace SC
