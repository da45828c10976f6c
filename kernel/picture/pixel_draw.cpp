#include <kernel/picture/pixel_draw.h>

#include "kernel/picture/contone_tile_source_p.h"

#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_sampling.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_colors.h>

#include <sysio/drapix.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Source coordinates along a run advance in fixed point: an integer part and
// a fraction in units of 1e-8 of a source pixel. Clipping is done once per
// run in the same integer arithmetic, so the span a renderer walks never
// leaves the source.

namespace {

constexpr int64_t kOne = 100000000;

// The scratch of the remapped runs, shared by all environments.
std::vector<uint8_t> gScratch;

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t DrawCeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

int FixedFraction(double step) {
  const double whole = std::trunc(step);
  const double fraction = step >= 0 ? step - whole : whole - step;
  return static_cast<int>(std::llround(fraction * static_cast<double>(kOne)));
}

// Narrows [lo, hi] to the run indexes k whose coordinate start + k x step
// (both fixed point) lies in [0, limit). False when nothing is left.
bool ClipAxis(int64_t start, int64_t step, int64_t limit, int64_t& lo, int64_t& hi) {
  if (step == 0) return start >= 0 && start < limit;
  int64_t first = 0;
  int64_t last = 0;
  if (step > 0) {
    first = DrawCeilDiv(-start, step);
    last = FloorDiv(limit - 1 - start, step);
  } else {
    first = DrawCeilDiv(limit - 1 - start, step);
    last = FloorDiv(-start, step);
  }
  lo = std::max(lo, first);
  hi = std::min(hi, last);
  return lo <= hi;
}

// The same in floating point with a margin of a pixel, so that the exact
// clip starts from coordinates of a reasonable size whatever the matrix.
bool CoarseClipAxis(double start, double step, double size, int64_t& lo, int64_t& hi) {
  if (step == 0) return start >= -1 && start <= size + 1;
  double a = (-1 - start) / step;
  double b = (size + 1 - start) / step;
  if (a > b) std::swap(a, b);
  if (!(b >= static_cast<double>(lo)) || !(a <= static_cast<double>(hi))) return false;
  lo = std::max(lo, static_cast<int64_t>(std::floor(std::max(a, static_cast<double>(lo)))));
  hi = std::min(hi, static_cast<int64_t>(std::ceil(std::min(b, static_cast<double>(hi)))));
  return lo <= hi;
}

int64_t ToFixed(double value) { return std::llround(value * static_cast<double>(kOne)); }

// ---- Per-pixel operations --------------------------------------------------------

struct Copy8 {  // kinds 0, 6, 8
  static constexpr int kSource = 1;
  static constexpr int kTarget = 1;
  void operator()(uint8_t* t, const uint8_t* s) const {
    if (*s) *t = *s;
  }
};

struct Copy8To32 {  // kind 7
  static constexpr int kSource = 1;
  static constexpr int kTarget = 4;
  void operator()(uint8_t* t, const uint8_t* s) const {
    if (*s) {
      const int32_t value = *s;
      std::memcpy(t, &value, sizeof value);
    }
  }
};

// Without branches on the transparencies: they vary from pixel to pixel, so
// the three cases are computed and selected. The blend s + floor((t - s) a /
// 256) equals (s (256 - a) + t a) >> 8, which never goes negative; two
// channels at a time in 16-bit lanes of a 32-bit word (byte 0 is the
// transparency, bytes 1 to 3 red, green, blue).
inline void Composite(uint8_t* t, const uint8_t* s) {
  uint32_t source = 0;
  uint32_t target = 0;
  std::memcpy(&source, s, 4);
  std::memcpy(&target, t, 4);
  const uint32_t a = source & 0xFF;
  const uint32_t rest = 256 - a;
  const uint32_t even =
      ((((source & 0x00FF00FF) * rest + (target & 0x00FF00FF) * a) >> 8) & 0x00FF0000) |
      (target & 0xFF);
  const uint32_t odd =
      (((source >> 8) & 0x00FF00FF) * rest + ((target >> 8) & 0x00FF00FF) * a) & 0xFF00FF00;
  const uint32_t blended = even | odd;
  // Masks rather than conditions, so that no branch depends on the pixels.
  const uint32_t copy = 0u - static_cast<uint32_t>((a == 0) | ((target & 0xFF) == 255));
  const uint32_t keep = ~copy & (0u - static_cast<uint32_t>(a == 255));
  const uint32_t out = (source & copy) | (target & keep) | (blended & ~(copy | keep));
  std::memcpy(t, &out, 4);
}

struct Over32 {  // kind 3
  static constexpr int kSource = 4;
  static constexpr int kTarget = 4;
  void operator()(uint8_t* t, const uint8_t* s) const { Composite(t, s); }
};

struct Tinted32 {  // kind 5
  static constexpr int kSource = 4;
  static constexpr int kTarget = 4;
  uint8_t color[3];
  void operator()(uint8_t* t, const uint8_t* s) const {
    if (s[0] == 255) return;
    const int grey = (30 * s[1] + 59 * s[2] + 11 * s[3]) / 100;
    uint8_t tinted[4] = {s[0], 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      tinted[i + 1] = static_cast<uint8_t>(grey + (color[i] * (255 - grey)) / 256);
    }
    Composite(t, tinted);
  }
};

struct ProcessInk {  // kind 4
  static constexpr int kSource = 4;
  static constexpr int kTarget = 1;
  int mode;  // 1 cyan, 2 magenta, 3 yellow, 4 black
  void operator()(uint8_t* t, const uint8_t* s) const {
    if (s[0] != 0) return;
    const int most = std::max({s[1], s[2], s[3]});
    *t = static_cast<uint8_t>(mode == 4 ? most : s[mode] - most + 255);
  }
};

// ---- Renderers ----------------------------------------------------------------------

// One run span of a pixel map: run indexes first..last, source coordinates
// of the first in fixed point and their steps.
struct Span {
  int64_t first;
  int64_t last;
  int64_t row;
  int64_t column;
  int64_t rowStep;
  int64_t columnStep;
};

// Walks a clipped span. kRowMoves / kColumnMoves: which coordinates change
// along the run (the aligned renderer moves one, the general one both).
// The source offsets (in bytes) of the pixels of a span, one after the
// other: an integer pointer step per pixel and, for each moving coordinate,
// a fraction accumulator whose carry moves one more source pixel.
template <bool kRowMoves, bool kColumnMoves>
class SourceWalk {
 public:
  SourceWalk(const Span& span, int64_t stride, int64_t bytes)
      : mRowCarry(stride * bytes), mColumnCarry(bytes) {
    const int64_t rowWhole = FloorDiv(span.rowStep, kOne);
    const int64_t columnWhole = FloorDiv(span.columnStep, kOne);
    mRowFraction = span.rowStep - rowWhole * kOne;
    mColumnFraction = span.columnStep - columnWhole * kOne;
    mRowRest = span.row % kOne;
    mColumnRest = span.column % kOne;
    mOffset = ((span.row / kOne) * stride + span.column / kOne) * bytes;
    mPointerStep = (rowWhole * stride + columnWhole) * bytes;
  }
  int64_t Next() {
    const int64_t at = mOffset;
    mOffset += mPointerStep;
    // The carries by masks: their pattern is not predictable.
    if constexpr (kRowMoves) {
      mRowRest += mRowFraction - kOne;
      const int64_t none = mRowRest >> 63;  // all ones when nothing is carried
      mRowRest += kOne & none;
      mOffset += mRowCarry & ~none;
    }
    if constexpr (kColumnMoves) {
      mColumnRest += mColumnFraction - kOne;
      const int64_t none = mColumnRest >> 63;
      mColumnRest += kOne & none;
      mOffset += mColumnCarry & ~none;
    }
    return at;
  }

 private:
  int64_t mRowCarry;
  int64_t mColumnCarry;
  int64_t mRowFraction = 0;
  int64_t mColumnFraction = 0;
  int64_t mRowRest = 0;
  int64_t mColumnRest = 0;
  int64_t mOffset = 0;
  int64_t mPointerStep = 0;
};

#if defined(__SSE2__)
// Four composites at once: the same arithmetic as `Composite` in 16-bit
// lanes.
inline void Composite4(uint8_t* t, __m128i source) {
  const __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i low = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i sourceAlpha = _mm_and_si128(source, low);
  const __m128i targetAlpha = _mm_and_si128(target, low);
  const __m128i copy =
      _mm_or_si128(_mm_cmpeq_epi32(sourceAlpha, zero), _mm_cmpeq_epi32(targetAlpha, low));
  const __m128i keep = _mm_andnot_si128(copy, _mm_cmpeq_epi32(sourceAlpha, low));
  const __m128i full = _mm_set1_epi16(256);
  const auto blend = [&](__m128i s16, __m128i t16) {
    // The transparency of each pixel in all four of its lanes.
    __m128i a = _mm_shufflelo_epi16(s16, _MM_SHUFFLE(0, 0, 0, 0));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(s16, _mm_sub_epi16(full, a)), _mm_mullo_epi16(t16, a));
    return _mm_srli_epi16(sum, 8);
  };
  const __m128i blendedLow =
      blend(_mm_unpacklo_epi8(source, zero), _mm_unpacklo_epi8(target, zero));
  const __m128i blendedHigh =
      blend(_mm_unpackhi_epi8(source, zero), _mm_unpackhi_epi8(target, zero));
  // The target keeps its transparency in the blended case.
  const __m128i blended =
      _mm_or_si128(_mm_andnot_si128(low, _mm_packus_epi16(blendedLow, blendedHigh)), targetAlpha);
  const __m128i out =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(source, copy), _mm_and_si128(target, keep)),
                   _mm_andnot_si128(_mm_or_si128(copy, keep), blended));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t), out);
}
#endif

// Walks a clipped span. kRowMoves / kColumnMoves: which coordinates change
// along the run (the aligned renderer moves one, the general one both).
template <bool kRowMoves, bool kColumnMoves, class Op>
void RenderSpan(const uint8_t* base, int64_t stride, const Span& span, uint8_t* run, Op op) {
  SourceWalk<kRowMoves, kColumnMoves> walk(span, stride, Op::kSource);
  uint8_t* target = run + span.first * Op::kTarget;
  int64_t k = span.first;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Op, Over32>) {
    for (; k + 3 <= span.last; k += 4, target += 16) {
      uint32_t pixels[4];
      for (uint32_t& pixel : pixels) std::memcpy(&pixel, base + walk.Next(), 4);
      Composite4(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
    }
  }
#endif
  for (; k <= span.last; ++k, target += Op::kTarget) op(target, base + walk.Next());
}

// Clips a run to a source of rows x columns: the span, or false with the
// segment set empty.
bool ClipRun(const pixenv& env, double u, double v, int n, int64_t rows, int64_t columns,
             Span& span, PixSegment* segment) {
  int64_t lo = 0;
  int64_t hi = n - 1;
  const bool alignedRow = env.orientation == 1 || env.orientation == 3;
  const bool alignedColumn = env.orientation == 2 || env.orientation == 4;
  if (!CoarseClipAxis(u, env.rowStep, static_cast<double>(rows), lo, hi) ||
      !CoarseClipAxis(v, env.columnStep, static_cast<double>(columns), lo, hi)) {
    segment->last = -1;
    return false;
  }
  span = {lo,
          hi,
          ToFixed(u + static_cast<double>(lo) * env.rowStep),
          ToFixed(v + static_cast<double>(lo) * env.columnStep),
          alignedRow ? 0 : ToFixed(env.rowStep),
          alignedColumn ? 0 : ToFixed(env.columnStep)};
  int64_t first = 0;
  int64_t last = hi - lo;
  if (!ClipAxis(span.row, span.rowStep, rows * kOne, first, last) ||
      !ClipAxis(span.column, span.columnStep, columns * kOne, first, last)) {
    segment->last = -1;
    return false;
  }
  span.row += first * span.rowStep;
  span.column += first * span.columnStep;
  span.first = lo + first;
  span.last = lo + last;
  segment->first = static_cast<int>(span.first);
  segment->last = static_cast<int>(span.last);
  return true;
}

// The aligned and the general picture renderers: clip, then walk.
template <class Op>
void RenderPicture(const pixenv& env, double u, double v, int n, uint8_t* run, PixSegment* segment,
                   Op op) {
  Span span{};
  if (!ClipRun(env, u, v, n, env.source->GetHeight(), env.source->GetWidth(), span, segment)) {
    return;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(env.base);
  if (env.orientation == 1 || env.orientation == 3) {
    RenderSpan<false, true>(base, env.stride, span, run, op);
  } else if (env.orientation == 2 || env.orientation == 4) {
    RenderSpan<true, false>(base, env.stride, span, run, op);
  } else {
    RenderSpan<true, true>(base, env.stride, span, run, op);
  }
}

// Maps made of copies of the source in both directions: the start is
// wrapped into the source and the walk wraps around; the whole run is
// covered.
template <class Op>
void RenderTiled(const pixenv& env, double u, double v, int n, uint8_t* run, PixSegment* segment,
                 Op op) {
  const int64_t rows = env.source->GetHeight();
  const int64_t columns = env.source->GetWidth();
  const auto wrap = [](double coordinate, double step, int64_t size, int64_t& at, int64_t& by) {
    const int64_t limit = size * kOne;
    double start = std::fmod(coordinate, static_cast<double>(size));
    if (start < 0) start += static_cast<double>(size);
    at = ToFixed(start) % limit;
    if (at < 0) at += limit;
    by = ToFixed(std::fmod(step, static_cast<double>(size))) % limit;
    if (by < 0) by += limit;
  };
  int64_t row = 0;
  int64_t rowStep = 0;
  int64_t column = 0;
  int64_t columnStep = 0;
  wrap(u, env.rowStep, rows, row, rowStep);
  wrap(v, env.columnStep, columns, column, columnStep);
  const int64_t rowLimit = rows * kOne;
  const int64_t columnLimit = columns * kOne;
  const auto* base = reinterpret_cast<const uint8_t*>(env.base);
  uint8_t* target = run;
  for (int k = 0; k < n; ++k) {
    op(target, base + ((row / kOne) * env.stride + column / kOne) * Op::kSource);
    target += Op::kTarget;
    row += rowStep;
    if (row >= rowLimit) row -= rowLimit;
    column += columnStep;
    if (column >= columnLimit) column -= columnLimit;
  }
  segment->first = 0;
  segment->last = n - 1;
}

// ---- Contone renderers -------------------------------------------------------------

// Kind 1 on one run pixel, in the remapped 8-bit domain where the run value
// v means ink 255 - v. `source` / `mask` are null when the environment has
// no such element.
struct ContoneInk {
  int percentage;  // |percentage|
  bool invert;
  int maskPercentage;  // |mask percentage|
  bool invertMask;
  int minimum;  // as a byte
  void operator()(uint8_t* t, unsigned char* count, const uint8_t* source,
                  const uint8_t* mask) const {
    const int old = 255 - *t;
    int ink = 0;
    bool composited = true;
    const int p = percentage;
    const int k = maskPercentage;
    if (source) {
      const int s = invert ? 255 - *source : *source;
      if (mask) {
        const int m = invertMask ? 255 - *mask : *mask;
        if (p == 100 && k == 100 && minimum == 0) {
          ink = s * m / 255 + (255 - m) * old / 255;
        } else {
          const int strength = (p * s + 50) / 100;
          const int a = (k * m + 50) / 100;
          ink = (255 - a) * old / 255 + a * std::max(strength, minimum) / 255;
        }
      } else {
        composited = false;
        ink = p == 100 && minimum == 0 ? s : std::max((s * p + 50) / 100, minimum);
      }
    } else {
      if (k == 0) return;
      const int m = invertMask ? 255 - *mask : *mask;
      if (k == 100 && minimum == 0) {
        ink = (255 - m) * old / 255;
      } else {
        const int a = (k * m + 50) / 100;
        ink = (255 - a) * old / 255 + a * minimum / 255;
      }
    }
    if (count) *count = composited && *t != 255 ? static_cast<unsigned char>(*count + 1) : 0;
    *t = static_cast<uint8_t>(255 - ink);
  }
};

// One locked tile of an element; changes tile when the pixel's tile changes.
class TileCursor {
 public:
  TileCursor(const ContoneTileSource& tiles, jobstr* job, int element)
      : mTiles(tiles), mJob(job), mElement(element) {}
  TileCursor(const TileCursor&) = delete;
  TileCursor& operator=(const TileCursor&) = delete;
  ~TileCursor() { Drop(); }
  const uint8_t* At(int tile) {
    if (tile != mTile) {
      Drop();
      mTile = tile;
      mPixels = mTiles.Lock(mJob, mElement, tile);
    }
    return mPixels;
  }

 private:
  void Drop() {
    if (mPixels) mTiles.Release(mJob, mElement, mTile);
    mPixels = nullptr;
    mTile = -1;
  }
  const ContoneTileSource& mTiles;
  jobstr* mJob;
  int mElement;
  int mTile = -1;
  const uint8_t* mPixels = nullptr;
};

// Walks a clipped span of a contone kind by coordinates, locking each tile
// once per crossing.
template <bool kRowMoves, bool kColumnMoves, class Pixel>
void WalkContone(const Span& span, Pixel pixel) {
  const int64_t rowWhole = FloorDiv(span.rowStep, kOne);
  const int64_t rowFraction = span.rowStep - rowWhole * kOne;
  const int64_t columnWhole = FloorDiv(span.columnStep, kOne);
  const int64_t columnFraction = span.columnStep - columnWhole * kOne;
  int64_t row = span.row / kOne;
  int64_t column = span.column / kOne;
  int64_t rowRest = span.row % kOne;
  int64_t columnRest = span.column % kOne;
  for (int64_t k = span.first; k <= span.last; ++k) {
    pixel(k, static_cast<int>(row), static_cast<int>(column));
    if constexpr (kRowMoves) {
      row += rowWhole;
      rowRest += rowFraction;
      if (rowRest >= kOne) {
        rowRest -= kOne;
        ++row;
      }
    }
    if constexpr (kColumnMoves) {
      column += columnWhole;
      columnRest += columnFraction;
      if (columnRest >= kOne) {
        columnRest -= kOne;
        ++column;
      }
    }
  }
}

template <class Pixel>
void WalkByOrientation(const pixenv& env, const Span& span, Pixel pixel) {
  if (env.orientation == 1 || env.orientation == 3) {
    WalkContone<false, true>(span, pixel);
  } else if (env.orientation == 2 || env.orientation == 4) {
    WalkContone<true, false>(span, pixel);
  } else {
    WalkContone<true, true>(span, pixel);
  }
}

void RenderContone(pixenv& env, double u, double v, int n, uint8_t* run, unsigned char* counts,
                   PixSegment* segment) {
  Span span{};
  if (!ClipRun(env, u, v, n, env.rowCount, env.columnCount, span, segment)) return;
  const ContoneTileSource& tiles = CurrentContoneTileSource();
  if (env.kind == 2) {
    const int across = (env.columnCount + kDisplayTileSize - 1) / kDisplayTileSize;
    int current = -1;
    const uint8_t* pixels = nullptr;
    WalkByOrientation(env, span, [&](int64_t k, int row, int column) {
      const int tile = across * (row / kDisplayTileSize) + column / kDisplayTileSize;
      if (tile != current) {
        current = tile;
        pixels = tiles.DisplayTile(env.job, env.number, tile);
      }
      if (!pixels) return;
      const int position = (row % kDisplayTileSize) * kDisplayTileSize + column % kDisplayTileSize;
      // A map's screen image holds blue, green, red and transparency; the
      // run holds transparency first, then red, green and blue.
      const uint8_t* bgra = pixels + position * 4;
      const uint8_t pixel[4] = {bgra[3], bgra[2], bgra[1], bgra[0]};
      Composite(run + k * 4, pixel);
    });
    return;
  }
  const int element = static_cast<int>(env.base);
  const int maskElement = static_cast<int>(env.maskElement);
  if (element == 0 && maskElement == 0) return;
  const ContoneInk ink{std::abs(env.percentage), env.percentage < 0, std::abs(env.maskPercentage),
                       env.maskPercentage < 0, (env.minimum * 255 + 50) / 100};
  const int across = (env.columnCount + kContoneTileSize - 1) / kContoneTileSize;
  TileCursor source(tiles, env.job, element);
  TileCursor mask(tiles, env.job, maskElement);
  WalkByOrientation(env, span, [&](int64_t k, int row, int column) {
    const int tile = across * (row / kContoneTileSize) + column / kContoneTileSize;
    const int position = (row % kContoneTileSize) * kContoneTileSize + column % kContoneTileSize;
    const uint8_t* sourceTile = element != 0 ? source.At(tile) : nullptr;
    const uint8_t* maskTile = maskElement != 0 ? mask.At(tile) : nullptr;
    // A tile that is not to be had leaves its pixels alone.
    if ((element != 0 && !sourceTile) || (maskElement != 0 && !maskTile)) return;
    ink(run + k, counts ? counts + k : nullptr, sourceTile ? sourceTile + position : nullptr,
        maskTile ? maskTile + position : nullptr);
  });
}

// The display colour of the paint of kind 9: a flat paint's colour, or a
// linear vignette's colour at device pixel (r, c) through the environment's
// sampler. False for other paints, which draw nothing.
bool PaintDisplayColor(const pixenv& env, int r, int c, uint8_t rgb[3]) {
  const auto paint = static_cast<uint16_t>(env.number);
  const paityp* record = paipoi(env.job, paint);
  if (!record) return false;
  int red = -1;
  int green = -1;
  int blue = -1;
  if (record->fla == kPaintFlat) {
    seprgb(env.job, paisep(env.job, paint), red, green, blue);
  } else if ((record->fla == kPaintLinear || record->fla == kPaintCircular) && env.paintSampler) {
    paigetsvhrgb(env.job, env.paintSampler, paint, r, c, red, green, blue);
  }
  if (red < 0 || green < 0 || blue < 0) return false;
  rgb[0] = static_cast<uint8_t>(std::min(red, 255));
  rgb[1] = static_cast<uint8_t>(std::min(green, 255));
  rgb[2] = static_cast<uint8_t>(std::min(blue, 255));
  return true;
}

// Kind 9: the paint's colour overprinted on the covered pixels of a 32-bit
// run (mode 1; other modes draw nothing): each colour byte becomes
// max(run + paint - 255, 0) and the pixel opaque. The source map, when there
// is one, limits the covered pixels to the picture; without one the whole run
// is covered. The colour is taken once, at the run's start.
void RenderPaint(const pixenv& env, double u, double v, int r, int c, int n, uint8_t* run,
                 PixSegment* segment) {
  if (env.mode != 1) return;
  uint8_t rgb[3];
  if (!PaintDisplayColor(env, r, c, rgb)) return;
  int64_t first = 0;
  int64_t last = n - 1;
  if (env.source) {
    Span span{};
    if (!ClipRun(env, u, v, n, env.source->GetHeight(), env.source->GetWidth(), span, segment)) {
      return;
    }
    first = span.first;
    last = span.last;
  }
  segment->first = static_cast<int>(first);
  segment->last = static_cast<int>(last);
  // 255 - paint is what each byte loses, so a byte of the result is the run
  // byte less that, stopped at 0.
  const uint8_t loss[3] = {static_cast<uint8_t>(255 - rgb[0]), static_cast<uint8_t>(255 - rgb[1]),
                           static_cast<uint8_t>(255 - rgb[2])};
  uint8_t* pixel = run + first * 4;
  for (int64_t k = first; k <= last; ++k, pixel += 4) {
    pixel[0] = 0;
    for (int i = 0; i < 3; ++i) {
      pixel[i + 1] = static_cast<uint8_t>(pixel[i + 1] > loss[i] ? pixel[i + 1] - loss[i] : 0);
    }
  }
}

void Dispatch(pixenv& env, double u, double v, int n, uint8_t* run, unsigned char* counts,
              PixSegment* segment) {
  switch (env.kind) {
    case 0:
    case 8:
      return RenderPicture(env, u, v, n, run, segment, Copy8{});
    case 3:
      return RenderPicture(env, u, v, n, run, segment, Over32{});
    case 4:
      if (env.mode < 1 || env.mode > 4) return;
      return RenderPicture(env, u, v, n, run, segment, ProcessInk{env.mode});
    case 5:
      return RenderPicture(
          env, u, v, n, run, segment,
          Tinted32{{env.displayColor[0], env.displayColor[1], env.displayColor[2]}});
    case 6:
      return RenderTiled(env, u, v, n, run, segment, Copy8{});
    case 7:
      return RenderTiled(env, u, v, n, run, segment, Copy8To32{});
    case 1:
    case 2:
      return RenderContone(env, u, v, n, run, counts, segment);
    case 9:
      // Drawn by `RenderPaint`, which needs the run's device position.
      return;
    default:
      return;
  }
}

bool UsesPixelMap(int kind) { return kind != 1 && kind != 2 && kind != 9; }
bool HasByteRun(int kind) { return kind == 0 || kind == 1 || kind == 4 || kind == 6 || kind == 8; }

}  // namespace

int pixdraini(pixenv* env, jobstr* job, int kind, QorSys::drapix* source, int x0, int y0, double d,
              double e, double f, double g, double h, double l, int ox, int oy, int percentage) {
  const double det = d * g - e * f;
  const double k = det != 0 ? 1.0 / det : 100000.0;
  env->a11 = k * g;
  env->a12 = -k * e;
  env->a21 = -k * f;
  env->a22 = k * d;
  env->job = job;
  env->percentage = percentage;
  if (kind == 1 || kind == 2) {
    env->source = nullptr;
    env->stride = kind == 1 ? kContoneTileSize : kDisplayTileSize;
  } else {
    env->source = source;
    if (kind == 8) {
      env->stride = source ? source->GetWidth() : 0;
    } else {
      uint8_t* base = nullptr;
      int stride = 0;
      QorSys::drabufloc(source, &base, &stride);
      env->base = reinterpret_cast<intptr_t>(base);
      env->stride = stride;
    }
    if (kind < 0) {
      sepgetrgb(job, -1 - kind, env->displayColor);
      kind = 5;
    } else if (kind == 0) {
      kind = !source || source->GetBitsPerPixel() == 32 ? 3 : 0;
    }
  }
  env->kind = static_cast<int16_t>(kind);
  env->rowStep = env->a12 * l;
  env->columnStep = env->a22 * l;
  env->rowSize = h;
  env->columnSize = l;
  env->rowOrigin = static_cast<double>(x0 - ox) - h / 2;
  env->columnOrigin = static_cast<double>(y0 - oy) - l / 2;
  env->rows = source ? source->GetHeight() : 0;
  env->columns = source ? source->GetWidth() : 0;
  env->rowStepFraction = FixedFraction(env->rowStep);
  env->columnStepFraction = FixedFraction(env->columnStep);
  const int rowWhole = static_cast<int>(std::clamp(std::trunc(env->rowStep), -1e9, 1e9));
  const int columnWhole = static_cast<int>(std::clamp(std::trunc(env->columnStep), -1e9, 1e9));
  env->rowPointerStep = static_cast<int>(static_cast<int64_t>(rowWhole) * env->stride);
  env->columnPointerStep = columnWhole;
  env->pointerStep = env->rowPointerStep + env->columnPointerStep;
  if (env->rowStep == 0) {
    env->orientation = static_cast<int16_t>(env->columnStep >= 0 ? 1 : 3);
  } else if (env->columnStep == 0) {
    env->orientation = static_cast<int16_t>(env->rowStep > 0 ? 4 : 2);
  } else {
    env->orientation = 0;
  }
  return 1;
}

void pixdrarun(pixenv* env, int r, int c, int n, void* run, unsigned char* counts,
               PixSegment* segment) {
  const double dr = r * env->rowSize - env->rowOrigin;
  const double dc = c * env->columnSize - env->columnOrigin;
  const double u = env->a11 * dr + env->a12 * dc;
  const double v = env->a21 * dr + env->a22 * dc;
  segment->first = n - 1;
  segment->last = 0;
  if (!run || n <= 0 || env->percentage == 255) return;
  if (UsesPixelMap(env->kind) && (env->base == 0 || !env->source || env->source->GetHeight() < 1 ||
                                  env->source->GetWidth() < 1)) {
    return;
  }
  auto* bytes = static_cast<uint8_t*>(run);
  if (env->kind == 9) {
    RenderPaint(*env, u, v, r, c, n, bytes, segment);
    return;
  }
  if (!env->remap || !HasByteRun(env->kind)) {
    Dispatch(*env, u, v, n, bytes, counts, segment);
    return;
  }
  // The caller's 0 (empty) and 254 read as white to the renderers; the run
  // comes back in 1 to 254.
  if (gScratch.size() < static_cast<size_t>(n)) gScratch.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const uint8_t value = bytes[i];
    gScratch[static_cast<size_t>(i)] = value == 0 || value == 254 ? 255 : value == 1 ? 0 : value;
  }
  Dispatch(*env, u, v, n, gScratch.data(), counts, segment);
  for (int i = 0; i < n; ++i) {
    const uint8_t value = gScratch[static_cast<size_t>(i)];
    bytes[i] = value == 0 ? 1 : value == 255 ? 254 : value;
  }
}

void pixdrarun(pixenv* env, int r, int c, int n, void* run, PixSegment* segment) {
  pixdrarun(env, r, c, n, run, nullptr, segment);
}

int pixdrabeside(const pixenv* env, QorSys::drapix* plane, pixenv* beside) {
  if (!beside) return 0;
  *beside = pixenv{};
  beside->percentage = 255;  // nothing drawn
  if (!env || !plane || !env->source || (env->kind != 0 && env->kind != 3) ||
      plane->GetHeight() != env->source->GetHeight() ||
      plane->GetWidth() != env->source->GetWidth() ||
      plane->GetBitsPerPixel() != env->source->GetBitsPerPixel()) {
    return 0;
  }
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(plane, &base, &stride);
  if (!base || stride != env->stride) return 0;
  // Same size, depth and stride: the placement and its pointer steps hold
  // for the plane as they are.
  *beside = *env;
  beside->source = plane;
  beside->base = reinterpret_cast<intptr_t>(base);
  return 1;
}

void pixdraexi(pixenv* /*environment*/) { std::vector<uint8_t>().swap(gScratch); }

QorSys::drapix* pixtopre(QorSys::drapix* source) {
  if (!source || source->GetHeight() < 1 || source->GetWidth() < 1) return nullptr;
  const double height = source->GetHeight();
  const double width = source->GetWidth();
  const double q = std::sqrt(width * height / 4096.0);
  const int rows = std::max(1, static_cast<int>(std::lround(height / q)));
  const int columns = std::max(1, static_cast<int>(std::lround(width / q)));
  QorSys::drapix* thumbnail = QorSys::drapixall(rows, columns);
  if (!thumbnail) return nullptr;
  const double scale = std::max(height / rows, width / columns);
  const int content = std::min(rows, static_cast<int>(std::lround(height / scale)));
  const int above = (rows - content) / 2;
  const int bytes = source->GetBytesPerPixel();
  uint8_t* target = QorSys::drabuf(thumbnail);
  std::memset(target, 0xFF, thumbnail->GetByteCount());
  const uint8_t* pixels = source->GetPixels();
  for (int k = 0; k < content; ++k) {
    const int sourceRow = std::min(source->GetHeight() - 1, static_cast<int>(k * scale));
    uint8_t* out = target + (static_cast<size_t>(above + k) * static_cast<size_t>(columns)) * 4;
    for (int j = 0; j < columns; ++j, out += 4) {
      const int sourceColumn = static_cast<int>(j * scale);
      if (sourceColumn >= source->GetWidth()) continue;  // stays white
      const uint8_t* in =
          pixels + (static_cast<size_t>(sourceRow) * static_cast<size_t>(source->GetWidth()) +
                    static_cast<size_t>(sourceColumn)) *
                       static_cast<size_t>(bytes);
      if (bytes == 4) {
        std::memcpy(out, in, 4);
      } else {
        out[0] = 0;
        out[1] = out[2] = out[3] = *in;
      }
    }
  }
  QorSys::drabufend(thumbnail);
  return thumbnail;
}

void drapixbitblt(QorSys::drapix* source, int sourceRow, int sourceColumn, int sourceRows,
                  int sourceColumns, QorSys::drapix* destination, int destinationRow,
                  int destinationColumn, int destinationRows, int destinationColumns) {
  if (!source || !destination || destinationRows <= 0 || destinationColumns <= 0) return;
  if (source->GetBitsPerPixel() != 32 || destination->GetBitsPerPixel() != 32) return;
  const auto* in = reinterpret_cast<const uint32_t*>(source->GetPixels());
  auto* out = reinterpret_cast<uint32_t*>(destination->GetPixels());
  const int64_t sourceWidth = source->GetWidth();
  const int64_t destinationWidth = destination->GetWidth();
  const int lastSourceRow = sourceRow + sourceRows - 1;
  const int lastSourceColumn = sourceColumn + sourceColumns - 1;
  for (int k = 0;; ++k) {
    const int64_t i = static_cast<int64_t>(destinationRow) + k;
    if (i >= destination->GetHeight() || k >= destinationRows) break;
    const int64_t row = std::min<int64_t>(
        lastSourceRow, sourceRow + static_cast<int64_t>(k) * sourceRows / destinationRows);
    if (row >= source->GetHeight()) break;
    if (row < 0 || i < 0) continue;
    for (int m = 0; m < destinationColumns; ++m) {
      const int64_t j = static_cast<int64_t>(destinationColumn) + m;
      const int64_t column = std::min<int64_t>(
          lastSourceColumn,
          sourceColumn + static_cast<int64_t>(m) * sourceColumns / destinationColumns);
      if (j >= destinationWidth || column >= sourceWidth) break;
      if (j < 0 || column < 0) continue;
      out[i * destinationWidth + j] = in[row * sourceWidth + column];
    }
  }
}
