/*
 * Delivers pictures row by row, from TIFF files, JPEG files and image streams, in the layout that
 * the caller's mode asks for. pixreaini opens the picture, refuses what cannot be served and
 * settles colour kind, mode and size; pixcolsynini and pixcachereabeg build on these values and so
 * come after it. pixrealin then takes the next row from the row cache or the decoder, brings its
 * samples to light or ink amounts where needed, and lets ConvertLine write the caller's layout.
 * The row cache and the screen link are shared by the readers.
 */
#include <appcore/pixel_readers.h>

#include <appcore/image_clipping_path.h>
#include <genlib/colour_link.h>
#include <imagelib/byte_source.h>
#include <imagelib/image_stream_factory.h>
#include <imagelib/jpeg_io.h>
#include <imagelib/tiff_io.h>
#include <objectdb/list.h>
#include <sysio/fil.h>
#include <sysio/output_set.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

namespace TivaneCore {

namespace {

// The most bytes one decoded row may take (16 million CMYK pixels): a size
// read from a file never sizes a row beyond it.
constexpr uint64_t kMaxRowBytes = uint64_t{64} << 20;

// Process channels of a colour kind: grey 1, RGB 3, CMYK 4, others 0.
int ProcessChannelsOf(int colourKind) {
  switch (colourKind) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 3;
    case 5:
      return 4;
    // Kind 6 lands here too: with 0 process channels, its samples are all numbered as extra
    // channels, starting at 0.
    default:
      return 0;
  }
}

// The resolution handed out: numerator and denominator, the numerator
// negative (72) when the file gives none or a zero part.
bool StoreResolution(int32_t numerator, int32_t divisor, int* outNumerator, int* outDenominator,
                     double* resolution) {
  // A zero or negative part counts as missing, which also keeps the division below from dividing
  // by zero. 3000000/10000 gives 300.0; 300/0 gives -72, 1 and 72.0.
  const bool missing = numerator <= 0 || divisor <= 0;
  *outNumerator = missing ? -72 : numerator;
  *outDenominator = missing ? 1 : divisor;
  *resolution = missing ? 72.0 : static_cast<double>(numerator) / divisor;
  return !missing;
}

// Reads the extra channels' names and display colours from image resources
// (and, for TIFF files, ink names past the process inks).
void TakeChannelNames(const QorSys::ImageResources& resources,
                      const std::vector<std::string>& inkNames, int processChannels,
                      int extraChannels, std::vector<std::string>& names,
                      std::vector<PixelChannelDisplay>& displays, std::vector<bool>& hasDisplay) {
  // The three lists keep the same length, one entry for each extra channel, so that one index
  // serves them all. A negative count gives empty lists.
  names.assign(static_cast<size_t>(std::max(extraChannels, 0)), std::string());
  displays.assign(names.size(), PixelChannelDisplay{});
  hasDisplay.assign(names.size(), false);
  for (size_t i = 0; i < names.size(); ++i) {
    if (i < resources.channels.size()) {
      const auto& channel = resources.channels[i];
      names[i] = QorSys::Uni16ToPlatformString(channel.name);
      if (channel.hasColour) {
        hasDisplay[i] = true;
        displays[i].colourSpace = channel.colourSpace;
        std::copy(channel.components, channel.components + 4, displays[i].components);
        displays[i].kind = channel.kind;
      }
    } else if (resources.channels.empty() &&
               i + static_cast<size_t>(processChannels) < inkNames.size()) {
      // Ink names count from the first process ink, extra channels from the first sample after
      // them: in a CMYK picture, extra channel 0 takes ink name 4. They are used only when the
      // resources describe no channel at all.
      names[i] = inkNames[i + static_cast<size_t>(processChannels)];
    }
  }
}

// The display link handed in by `tifcolsynset`.
QorGen::colsynlnk* gPixelScreenLink = nullptr;

// The picture's own samples of every pixel, packed.
void PackOwnSamples(const uint8_t* line, size_t columns, size_t stride, size_t own,
                    std::vector<uint8_t>& out) {
  // Drops the samples past the first `own` of each pixel, because a colour link takes the process
  // channels alone. With stride 5 and own 4, pixel 1 is copied from bytes 5 to 8 to bytes 4 to 7.
  out.resize(columns * own);
  for (size_t x = 0; x < columns; ++x) {
    std::copy(line + x * stride, line + x * stride + own, out.data() + x * own);
  }
}

// The decoded lines of the file read last with a row cache.
struct PixelRowCacheStore {
  std::string key;
  size_t pitch = 0;
  int rows = 0;
  int filled = 0;  // lines 0 to filled - 1 are stored
  std::vector<uint8_t> lines;
};

// A picture whose rows come to more than this is read without the cache: 10000 rows of 32000 bytes
// are 320000000 bytes, above the limit of 268435456.
constexpr uint64_t kRowCacheBytes = uint64_t{256} << 20;

// One store serves the readers in turn, so a picture read completely by one of them can be
// delivered by the next without decoding. It holds one picture at a time.
PixelRowCacheStore& RowCacheStore() {
  static PixelRowCacheStore store;
  return store;
}

// The file as the cache knows it: path, offset, device and file number,
// size and modification time; empty when the file cannot be looked at.
std::string RowCacheKey(const std::string& path, unsigned int offset) {
  struct stat status {};
  // An empty key turns caching off for the reader, in CachedLine as in StoreCachedLine. Size and
  // modification time are in the key so that a rewritten file does not match the lines of its
  // earlier content.
  if (::stat(path.c_str(), &status) != 0) return {};
  return path + '\n' + std::to_string(offset) + '\n' + std::to_string(status.st_dev) + ':' +
         std::to_string(status.st_ino) + '\n' + std::to_string(status.st_size) + '\n' +
         std::to_string(status.st_mtim.tv_sec) + '.' + std::to_string(status.st_mtim.tv_nsec);
}

// Where the file layer reads `file`: a new file that an open output set
// holds for its path is read where it waits, so that a command reads the
// picture it has just written, not the earlier file of that name.
std::string ReadPathOf(const QorSys::fil& file) {
  std::string path = file.GetPathAsUtf8();
  std::string staged = QorSys::OutputSet::StagedReadPath(path);
  return staged.empty() ? path : staged;
}

}  // namespace

// Puts an empty store in place of the old one, which releases the lines and leaves no key that a
// reader with caching on could match.
void pixcachefree() {
  PixelRowCacheStore& store = RowCacheStore();
  store = PixelRowCacheStore{};
}

// The link is kept as a plain pointer and not owned: it has to stay alive for as long as it is
// set. ConvertLine looks at it for every row, so a change takes effect in the middle of a picture.
void tifcolsynset(QorGen::colsynlnk* link) { gPixelScreenLink = link; }
QorGen::colsynlnk* tifcolsynget() { return gPixelScreenLink; }

pixreatyp::pixreatyp(int format) : pixfmt(format) {}
pixreatyp::~pixreatyp() = default;
int pixreatyp::pixrealin(unsigned char*, int) { return 0; }
// The defaults describe a reader that can do nothing: opening is refused with 1 and pixrealin has
// no row to give.
int pixreatyp::pixreaini(int*, int*, int*, int*, int, unsigned int) { return 1; }
void pixreatyp::pixreaend() {}
int pixreatyp::pixbitspersample() { return 8; }
int pixreatyp::GetImageCompression() { return -1; }
QorDB::Object* pixreatyp::GetClippingPath() { return nullptr; }
void pixreatyp::pixImageID(std::string& id) { id.clear(); }

// `channel` counts the extra channels from 0, after the process channels; for kind 6 that is the
// first ink. Null means out of range or unnamed. The text belongs to the reader and goes when the
// names are set again.
const char* pixreatyp::pixchannelname(int channel) {
  if (channel < 0 || static_cast<size_t>(channel) >= mChannelNames.size()) return nullptr;
  const std::string& name = mChannelNames[static_cast<size_t>(channel)];
  return name.empty() ? nullptr : name.c_str();
}

const PixelChannelDisplay* pixreatyp::pixchannelDisplayInfo(int channel) {
  if (channel < 0 || static_cast<size_t>(channel) >= mDisplays.size()) return nullptr;
  return mHasDisplay[static_cast<size_t>(channel)] ? &mDisplays[static_cast<size_t>(channel)]
                                                   : nullptr;
}

const PixelColorspaceInfo* pixreatyp::getColorspaceInfo() { return nullptr; }

// Kind 6 has no fixed number of inks, so its count is the one that pixreaini found for this
// picture.
int pixreatyp::ColourChannels() const {
  return colourKind == 6 ? mInkChannels : ProcessChannelsOf(colourKind);
}

bool pixreatyp::getChannelName(int channel, std::string& name) {
  const char* text = pixchannelname(channel);
  name = text ? text : "";
  return text != nullptr;
}

// Adding the process channels turns the extra channel's number into a sample's number. In a kind 6
// picture of 4 inks, channel 2 gives 2 + 0 < 4, an ink; in a CMYK picture, channel 0 gives 4 + 0,
// which is past the colours.
bool pixreatyp::UnnamedChannelIsAlpha(int channel) const {
  // An ink is none, named or not.
  if (channel + ProcessChannelsOf(colourKind) < ColourChannels()) return false;
  // No flags were given for this picture: an unnamed extra channel then counts as alpha.
  if (mExtraAlpha.empty()) return true;
  return channel >= 0 && static_cast<size_t>(channel) < mExtraAlpha.size() &&
         mExtraAlpha[static_cast<size_t>(channel)];
}

// 0 means that no link can take the picture, as with kind 6; callers have to test for it before
// they ask a link.
uint32_t ColourLinkSpaceOfKind(int colourKind) {
  switch (colourKind) {
    case 0:
    case 1:
      return QorGen::kSpaceGray;
    case 2:
      return QorGen::kSpaceRGB;
    case 5:
      return QorGen::kSpaceCMYK;
    default:
      return 0;
  }
}

// Needs the mode and colour kind set by pixreaini. The old link goes first, so a refused call
// leaves none behind. Asking for no conversion, or giving no link, succeeds and leaves ConvertLine
// its plain arithmetic.
bool pixreatyp::pixcolsynini(std::shared_ptr<QorGen::colsynlnk> link, bool convert, int mode) {
  mLink.reset();
  if (!convert || !link) return true;
  if (mode != -4 || mMode != -4) return false;
  const uint32_t space = ColourLinkSpaceOfKind(colourKind);
  if (space == 0) return false;
  if (!link->isvalid(space, QorGen::kSpaceCMYK)) return false;
  mLink = std::move(link);
  return true;
}

// Call it after pixreaini, whose offset becomes part of the key: two pictures in one file must not
// share lines.
void pixreatyp::pixcachereabeg(QorSys::fil* file, int channel) {
  mCacheChannel = channel;
  // A separated file's plates may lie in files beside it, which its key
  // does not cover: it is not cached.
  mCacheKey = file && pixfmt != 5 ? RowCacheKey(ReadPathOf(*file), mOffset) : std::string();
}

bool pixreatyp::CachedLine(int row, size_t pitch, uint8_t* line) const {
  if (mCacheKey.empty() || row < 0) return false;
  const PixelRowCacheStore& store = RowCacheStore();
  // Only a completely stored picture is served. With 5 of 100 lines stored, a JPEG reader would
  // get rows 0 to 4 from here and then need row 5 from a decoder still standing at row 0.
  if (store.key != mCacheKey || store.pitch != pitch || store.filled != store.rows ||
      row >= store.rows) {
    return false;
  }
  std::copy_n(store.lines.data() + static_cast<size_t>(row) * pitch, pitch, line);
  return true;
}

void pixreatyp::StoreCachedLine(int row, int rows, size_t pitch, const uint8_t* line) const {
  if (mCacheKey.empty() || rows <= 0 || pitch == 0) return;
  PixelRowCacheStore& store = RowCacheStore();
  // A new picture can take over the store at its row 0 only. If the same picture was left half
  // read, its lines stay, and the next reading adds to them.
  if (row == 0 && (store.key != mCacheKey || store.pitch != pitch || store.rows != rows)) {
    // The old lines go before the new ones are allocated, so that two pictures are never held
    // together. If the new one is too large, the store stays empty and its later rows fail the key
    // test below.
    pixcachefree();
    if (uint64_t{static_cast<uint32_t>(rows)} * pitch > kRowCacheBytes) return;
    try {
      store.lines.resize(static_cast<size_t>(rows) * pitch);
    } catch (const std::bad_alloc&) {
      // The cache is a help, not a need: without memory for it, the reader goes on decoding. The
      // key is set only after the allocation, so a failed one never matches.
      pixcachefree();
      return;
    }
    store.key = mCacheKey;
    store.pitch = pitch;
    store.rows = rows;
  }
  // Lines are added strictly in order, which keeps `filled` a true count. After a reading that
  // stopped with 5 lines stored, the next one passes over rows 0 to 4 here and adds row 5.
  if (store.key != mCacheKey || store.pitch != pitch || row != store.filled || row >= store.rows) {
    return;
  }
  std::copy_n(line, pitch, store.lines.data() + static_cast<size_t>(row) * pitch);
  ++store.filled;
}

// A mode from 0 up names one channel, which the picture must have: 4 planes allow 0 to 3. Mode -6
// opens the picture without rows; pixrealin returns 0 for it.
bool pixreatyp::ModeServed(int mode, int planes) {
  return mode == -1 || mode == kPixelModeAllChannels || mode == -4 || mode == -6 ||
         (mode >= 0 && mode < planes);
}

// Expects light in the process samples of grey and RGB, and ink amounts in all others; the callers
// see to that. False means that `length` is too small for the mode or that a link failed.
bool pixreatyp::ConvertLine(const uint8_t* line, int planes, int processChannels,
                            unsigned char* row, int length) const {
  const size_t columns = static_cast<size_t>(mColumns);
  const size_t stride = static_cast<size_t>(planes);
  const bool light = colourKind == 0 || colourKind == 1 || colourKind == 2;
  if (mMode == kPixelModeAllChannels) {
    const size_t bytes = columns * stride;
    if (static_cast<size_t>(length) < bytes) return false;
    std::copy(line, line + bytes, row);
    return true;
  }
  if (mMode >= 0) {
    if (static_cast<size_t>(length) < columns) return false;
    const size_t channel = static_cast<size_t>(mMode);
    // A single channel is handed out as light, so inks and extra channels are turned round: an ink
    // sample of 200 becomes 55, while the red of an RGB picture stays as it is.
    const bool lightChannel = light && mMode < processChannels;
    for (size_t x = 0; x < columns; ++x) {
      const uint8_t v = line[x * stride + channel];
      row[x] = lightChannel ? v : static_cast<uint8_t>(255 - v);
    }
    return true;
  }
  // The modes left, -1 and -4, write four bytes for each pixel, whatever the number of planes.
  if (static_cast<size_t>(length) < columns * 4) return false;
  if (mLink && mMode == -4) {
    // The picture's own samples into the link: light for grey and RGB, ink
    // amounts for CMYK.
    PackOwnSamples(line, columns, stride, static_cast<size_t>(processChannels), mLinkInput);
    return mLink->process(mLinkInput.data(), row, mColumns);
  }
  if (mMode == -1 && gPixelScreenLink) {
    // The link is asked whether it fits when it changes, not for every row; the answer is kept in
    // mScreenLinkUsable.
    if (mScreenLink != gPixelScreenLink) {
      mScreenLink = gPixelScreenLink;
      const uint32_t space = ColourLinkSpaceOfKind(colourKind);
      // The channel count has to agree with the colour kind, since the link reads the packed
      // samples by the layout of its space.
      mScreenLinkUsable = space != 0 && processChannels == ProcessChannelsOf(colourKind) &&
                          mScreenLink->isvalid(space, QorGen::kSpaceRGB);
    }
    if (mScreenLinkUsable) {
      PackOwnSamples(line, columns, stride, static_cast<size_t>(processChannels), mLinkInput);
      // The link gives three bytes a pixel and the row has four, so the result goes through a
      // buffer of its own and is spread out behind a leading 0.
      mScreenRgb.resize(columns * 3);
      if (!mScreenLink->process(mLinkInput.data(), mScreenRgb.data(), mColumns)) return false;
      for (size_t x = 0; x < columns; ++x) {
        row[x * 4] = 0;
        std::copy(mScreenRgb.data() + x * 3, mScreenRgb.data() + x * 3 + 3, row + x * 4 + 1);
      }
      return true;
    }
  }
  for (size_t x = 0; x < columns; ++x) {
    const uint8_t* p = line + x * stride;
    uint8_t* out = row + x * 4;
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t c = 0;
    uint8_t m = 0;
    uint8_t y = 0;
    uint8_t k = 0;
    if (processChannels == 1 || processChannels == 3) {
      r = p[0];
      g = processChannels == 3 ? p[1] : p[0];
      b = processChannels == 3 ? p[2] : p[0];
      // The black is what the lightest component lacks, and each ink is its distance from that
      // component. RGB 200, 150, 100 gives K 55, C 0, M 50, Y 100; a grey gives black alone.
      const uint8_t lightest = std::max({r, g, b});
      k = static_cast<uint8_t>(255 - lightest);
      c = static_cast<uint8_t>(lightest - r);
      m = static_cast<uint8_t>(lightest - g);
      y = static_cast<uint8_t>(lightest - b);
    } else if (processChannels == 4 || planes >= 4) {
      // Multichannel pictures of four or more inks show their first four
      // as the process inks.
      c = p[0];
      m = p[1];
      y = p[2];
      k = p[3];
      // The light left by the ink times the light left by black, computed as int and rounded down:
      // C 55 and K 55 give 200 * 200 / 255 = 156.
      r = static_cast<uint8_t>((255 - c) * (255 - k) / 255);
      g = static_cast<uint8_t>((255 - m) * (255 - k) / 255);
      b = static_cast<uint8_t>((255 - y) * (255 - k) / 255);
    } else if (planes > 0) {
      // Fewer inks: the first one stands for the picture.
      k = p[0];
      r = g = b = static_cast<uint8_t>(255 - k);
    }
    if (mMode == -4) {
      out[0] = c;
      out[1] = m;
      out[2] = y;
      out[3] = k;
    } else {
      out[0] = 0;
      out[1] = r;
      out[2] = g;
      out[3] = b;
    }
  }
  return true;
}

// ---- TIFF ---------------------------------------------------------------------------

struct tifreatyp::State {
  // An offset at or past the end gives an empty window; the plain unsigned subtraction would wrap
  // to a huge size.
  explicit State(const std::string& path, uint64_t offset)
      : file(path),
        window(file, offset, file.GetSize() > offset ? file.GetSize() - offset : 0),
        tiff(window) {}
  // The order of these three members matters: the window is built on the file and the TIFF reader
  // on the window, and members are initialised in the order of declaration.
  QorSys::FileByteSource file;
  QorSys::WindowByteSource window;
  QorSys::TIFFFileIO tiff;
  uint32_t next = 0;
  int planes = 0;
  int process = 0;
  bool inksComplemented = false;
  std::vector<uint8_t> line;
};

tifreatyp::tifreatyp(QorSys::fil* file) : pixreatyp(1), mFile(file) {}
tifreatyp::~tifreatyp() = default;

// Returns 0 when the picture is open, 2 when it is open but gives no usable resolution, and 1 when
// it is refused. The outputs are set only for 0 and 2.
int tifreatyp::pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                         unsigned int offset) {
  if (!mFile) return 1;
  mOffset = offset;
  // Builds a new state even if one exists, so that a second call starts again at row 0.
  mState = std::make_unique<State>(ReadPathOf(*mFile), offset);
  if (!mState->file.IsOpen()) {
    if (const int error = mState->file.OpenError(); error != 0) {
      refusal = std::string("it cannot be opened: ") + std::strerror(error);
    }
    return 1;
  }
  QorSys::TIFFFileIO& tiff = mState->tiff;
  int32_t n = 0;
  int32_t d = 0;
  int32_t h = 0;
  int32_t w = 0;
  if (tiff.InitReading(n, d, h, w) != QorSys::TIFFFileIO::kTiffOK) {
    refusal = "its first image cannot be read";
    return 1;
  }
  if (!tiff.GetRefusal().empty()) {
    refusal = tiff.GetRefusal();
    return 1;
  }
  switch (tiff.PixelInterpretation()) {
    case QorSys::kPixelMonochrome:
    case QorSys::kPixelGray:
      colourKind = tiff.IsMinIsWhite() ? 0 : 1;
      break;
    case QorSys::kPixelRGB:
    case QorSys::kPixelPalette:
      colourKind = 2;
      break;
    case QorSys::kPixelCMYK:
      colourKind = 5;
      break;
    case QorSys::kPixelMultiInk:
      colourKind = 6;
      break;
    default:
      refusal = "its colour kind is not read";
      return 1;
  }
  const int planes = static_cast<int>(tiff.RowChannels());
  const int process = ProcessChannelsOf(colourKind);
  // At least four bytes a pixel are counted because modes -1 and -4 write that many even for grey:
  // a grey row of 20 million pixels counts as 80 million bytes and is refused.
  if (planes < process || planes < 1 ||
      uint64_t{tiff.GetWidth()} * static_cast<uint64_t>(std::max(planes, 4)) > kMaxRowBytes) {
    return 1;
  }
  if (!ModeServed(mode, planes)) return 1;
  mMode = mode;
  mColumns = w;
  // A separated file holds every ink as its amount, whatever its ink set:
  // the samples before the extra samples are its colours.
  mInkChannels = colourKind == 6 ? std::min(static_cast<int>(tiff.InkCount()), planes) : 0;
  mState->planes = planes;
  mState->process = process;
  mState->inksComplemented = (colourKind == 5 || colourKind == 6) && tiff.InksComplemented();
  // The line buffer is made by the first line read: a reader opened only for
  // the picture's header and channels (registration) allocates nothing.
  channelCount = planes;
  embeddedProfile = tiff.GetIccProfile();
  std::vector<std::string> inkNames;
  tiff.GetChannelNames(inkNames);
  if (!tiff.GetImageResources().channels.empty()) inkNames.clear();
  TakeChannelNames(tiff.GetImageResources(), inkNames, process, planes - process, mChannelNames,
                   mDisplays, mHasDisplay);
  // A file of several inks says which of its extra samples are alpha:
  // those its ExtraSamples tag calls so.
  mExtraAlpha.clear();
  if (colourKind == 6) {
    // The flags are indexed by sample. For kind 6 this is also the extra channel's number, since
    // no process channels come before it.
    mExtraAlpha.assign(static_cast<size_t>(planes), false);
    for (int c = 0; c < planes; ++c) {
      mExtraAlpha[static_cast<size_t>(c)] = tiff.IsAlphaSample(static_cast<uint32_t>(c));
    }
  }
  const QorSys::ImageResolution vertical = tiff.GetVerticalResolution();
  *rows = h;
  *columns = w;
  mRows = h;
  missingResolutionTag =
      !StoreResolution(vertical.numerator, vertical.divisor, numerator, denominator, &mResolution);
  return missingResolutionTag ? 2 : 0;
}

// Returns 1 for a row and 0 at the end, on failure or in mode -6. A null `row` skips: the row is
// still read and cached, but not converted.
int tifreatyp::pixrealin(unsigned char* row, int length) {
  if (!mState || mMode == -6 || length < 0) return 0;
  State& s = *mState;
  if (s.next >= s.tiff.GetHeight()) return 0;
  const int at = static_cast<int>(s.next);
  if (s.line.empty()) {
    s.line.assign(static_cast<size_t>(mColumns) * static_cast<size_t>(s.planes), 0);
  }
  if (!CachedLine(at, s.line.size(), s.line.data())) {
    if (!s.tiff.ReadRow(s.next, s.line.data(), s.line.size())) {
      refusal = "the strip or tile of row " + std::to_string(at + 1) + " of " +
                std::to_string(mRows) + " cannot be read";
      return 0;
    }
    // The line is stored as read, before the inversions below. Stored after them, it would be
    // inverted a second time when it came back from the cache.
    StoreCachedLine(at, mRows, s.line.size(), s.line.data());
  }
  ++s.next;
  if (row == nullptr) return 1;
  if (colourKind == 0) {
    // 0 is white: turn into light.
    uint8_t* p = s.line.data();
    // Touches the first sample of every pixel and leaves extra samples alone: with 2 planes, bytes
    // 0, 2, 4 and so on.
    for (size_t i = 0; i < s.line.size(); i += static_cast<size_t>(s.planes)) p[i] = 255 - p[i];
  } else if (s.inksComplemented) {
    // Inks stored as 255 minus the ink (DotRange): turn into ink amounts.
    const size_t inks = std::min<size_t>(s.tiff.InkCount(), static_cast<size_t>(s.planes));
    for (size_t i = 0; i < s.line.size(); i += static_cast<size_t>(s.planes)) {
      for (size_t c = 0; c < inks; ++c) s.line[i + c] = static_cast<uint8_t>(255 - s.line[i + c]);
    }
  }
  return ConvertLine(s.line.data(), s.planes, s.process, row, length) ? 1 : 0;
}

// Ends the answers of the methods below as well: without the state they return 0, -1, an empty id
// and null. Ask them before this call.
void tifreatyp::pixreaend() { mState.reset(); }

int tifreatyp::pixbitspersample() {
  return mState ? static_cast<int>(mState->tiff.BitsPerSample()) : 0;
}

int tifreatyp::GetImageCompression() {
  return mState ? static_cast<int>(mState->tiff.GetCompression()) : -1;
}

void tifreatyp::pixImageID(std::string& id) {
  id = mState ? mState->tiff.GetImageID() : std::string();
}

QorDB::Object* tifreatyp::GetClippingPath() {
  if (!mState) return nullptr;
  return ClippingPathFromResources(mState->tiff.GetImageResources(), mRows, mColumns, mResolution);
}

// ---- JPEG ---------------------------------------------------------------------------

struct jpegreatyp::State {
  explicit State(const std::string& path, uint64_t offset)
      : file(path),
        window(file, offset, file.GetSize() > offset ? file.GetSize() - offset : 0),
        rows(window) {}
  QorSys::FileByteSource file;
  QorSys::WindowByteSource window;
  QorSys::JpegRowReader rows;
  std::vector<uint8_t> line;
  int next = 0;     // the row delivered next
  int decoded = 0;  // the row the decoder gives next
  QorSys::ImageResources resources;
};

jpegreatyp::jpegreatyp(QorSys::fil* file) : pixreatyp(2), mFile(file) {}
jpegreatyp::~jpegreatyp() = default;

int jpegreatyp::pixreaini(int* numerator, int* denominator, int* rows, int* columns, int mode,
                          unsigned int offset) {
  if (!mFile) return 1;
  mOffset = offset;
  mState = std::make_unique<State>(ReadPathOf(*mFile), offset);
  if (!mState->file.IsOpen()) return 1;
  // `header` lives only during this call and reads through the same window as the row decoder. Its
  // resources are copied into the state below, because GetClippingPath needs them later.
  QorSys::JpegIO header(mState->window);
  int32_t n = 0;
  int32_t d = 0;
  int32_t h = 0;
  int32_t w = 0;
  if (header.InitReading(n, d, h, w) != 0) {
    refusal = "its header cannot be read";
    return 1;
  }
  if (!mState->rows.Start()) {
    refusal = "its header cannot be decoded";
    return 1;
  }
  switch (mState->rows.PixelInterpretation()) {
    case QorSys::kPixelGray:
      colourKind = 1;
      break;
    case QorSys::kPixelRGB:
      colourKind = 2;
      break;
    case QorSys::kPixelCMYK:
      colourKind = 5;
      break;
    default:
      return 1;
  }
  const int planes = mState->rows.GetComponents();
  if (!ModeServed(mode, planes)) return 1;
  mMode = mode;
  mColumns = static_cast<int>(mState->rows.GetWidth());
  channelCount = planes;
  mState->line.assign(static_cast<size_t>(mColumns) * static_cast<size_t>(planes), 0);
  *rows = static_cast<int>(mState->rows.GetHeight());
  *columns = mColumns;
  mRows = *rows;
  const QorSys::ImageResolution vertical = header.GetVerticalResolution();
  // A missing resolution does not change the result here; the caller sees it from the negative
  // numerator.
  StoreResolution(vertical.numerator, vertical.divisor, numerator, denominator, &mResolution);
  mState->resources = header.GetImageResources();
  return 0;
}

int jpegreatyp::pixrealin(unsigned char* row, int length) {
  if (!mState || mMode == -6 || length < 0 || mState->next >= mRows) return 0;
  // Rows come either all from the cache or all from the decoder.
  const int at = mState->next;
  if (!CachedLine(at, mState->line.size(), mState->line.data())) {
    // The decoder only moves forward. If rows 0 to 9 came from the cache and the cache was then
    // emptied, it still stands at row 0, and reading on would deliver row 0 as row 10.
    if (mState->decoded != at) return 0;
    if (!mState->rows.ReadRow(mState->line.data())) {
      refusal = (mState->rows.EndedEarly() ? "the file ends before row "
                                           : "its data cannot be decoded at row ") +
                std::to_string(at + 1) + " of " + std::to_string(mRows);
      return 0;
    }
    ++mState->decoded;
    StoreCachedLine(at, mRows, mState->line.size(), mState->line.data());
  }
  ++mState->next;
  if (row == nullptr) return 1;
  return ConvertLine(mState->line.data(), mState->rows.GetComponents(),
                     ProcessChannelsOf(colourKind), row, length)
             ? 1
             : 0;
}

void jpegreatyp::pixreaend() { mState.reset(); }

QorDB::Object* jpegreatyp::GetClippingPath() {
  if (!mState) return nullptr;
  return ClippingPathFromResources(mState->resources, mRows, mColumns, mResolution);
}

// ---- Image streams ------------------------------------------------------------------

ImageStreamPixelReader::ImageStreamPixelReader(int format, QorSys::fil* file,
                                               std::unique_ptr<QorSys::QorImageStreamBase> stream,
                                               std::unique_ptr<QorSys::QorImageInfo> info)
    : pixreatyp(format), mStream(std::move(stream)), mInfo(std::move(info)) {}

ImageStreamPixelReader::~ImageStreamPixelReader() = default;

// The stream comes ready from the constructor, so nothing is opened here; `offset` is kept for the
// cache key.
int ImageStreamPixelReader::pixreaini(int* numerator, int* denominator, int* rows, int* columns,
                                      int mode, unsigned int offset) {
  if (!mStream || !mInfo) return 1;
  mOffset = offset;
  const int planes = mStream->GetPlanes();
  // The width is tested first because a negative one would turn into a huge number in the unsigned
  // product.
  if (planes < 1 || planes < mInfo->processChannels || mStream->GetWidth() <= 0 ||
      uint64_t{static_cast<uint32_t>(mStream->GetWidth())} *
              static_cast<uint64_t>(std::max(planes, 4)) >
          kMaxRowBytes) {
    return 1;
  }
  if (!ModeServed(mode, planes)) return 1;
  colourKind = mInfo->colourKind;
  channelCount = planes;
  mMode = mode;
  mColumns = mStream->GetWidth();
  embeddedProfile = mInfo->iccProfile;
  mLine.assign(static_cast<size_t>(mStream->GetPitch()), 0);
  TakeChannelNames(mInfo->resources, {}, mInfo->processChannels, planes - mInfo->processChannels,
                   mChannelNames, mDisplays, mHasDisplay);
  // The inks of a multichannel picture (a Photoshop document in
  // multichannel mode, a DCS file of other inks than CMYK) are its colours,
  // as those of a TIFF of several inks: its channels up to the first one it
  // describes as alpha, delivered as ink amounts (below).
  mInkChannels = 0;
  if (colourKind == 6) {
    while (mInkChannels < planes) {
      const auto at = static_cast<size_t>(mInkChannels);
      if (at < mHasDisplay.size() && mHasDisplay[at] && mDisplays[at].kind != 2 &&
          mDisplays[at].kind != 3 && mDisplays[at].kind != 5) {
        break;
      }
      ++mInkChannels;
    }
  }
  *rows = mStream->GetHeight();
  *columns = mColumns;
  mRows = *rows;
  StoreResolution(mInfo->resolution.numerator, mInfo->resolution.divisor, numerator, denominator,
                  &mResolution);
  return 0;
}

int ImageStreamPixelReader::pixrealin(unsigned char* row, int length) {
  if (!mStream || mMode == -6 || length < 0 || mNext >= mRows) return 0;
  // Rows come either all from the cache or all from the stream.
  const int at = mNext;
  if (!CachedLine(at, mLine.size(), mLine.data())) {
    // Like the JPEG decoder, the stream gives its lines in order only, so it must stand at the
    // wanted row.
    if (mDecoded != at || !mStream->GetLineInto(mLine.data())) return 0;
    ++mDecoded;
    StoreCachedLine(at, mRows, mLine.size(), mLine.data());
  }
  ++mNext;
  if (row == nullptr) return 1;
  // Ink samples of a stream hold 255 minus the ink.
  const int planes = mStream->GetPlanes();
  const bool light = colourKind == 0 || colourKind == 1 || colourKind == 2;
  // For grey and RGB, the process samples are light already and stay; the extra channels after
  // them are turned into ink amounts. In an RGB picture of 4 planes, sample 3 changes from 255 to
  // 0. For other kinds, all samples are turned.
  const int firstInk = light ? mInfo->processChannels : 0;
  for (size_t x = 0; x < static_cast<size_t>(mColumns); ++x) {
    uint8_t* p = mLine.data() + x * static_cast<size_t>(planes);
    for (int c = firstInk; c < planes; ++c) p[c] = static_cast<uint8_t>(255 - p[c]);
  }
  return ConvertLine(mLine.data(), planes, mInfo->processChannels, row, length) ? 1 : 0;
}

// Closes the stream but keeps mInfo, so bit depth, compression and clipping path can still be
// asked for afterwards.
void ImageStreamPixelReader::pixreaend() {
  if (mStream) mStream->Close();
}

int ImageStreamPixelReader::pixbitspersample() { return mInfo ? mInfo->bitsPerSample : 0; }

int ImageStreamPixelReader::GetImageCompression() { return mInfo ? mInfo->compression : -1; }

QorDB::Object* ImageStreamPixelReader::GetClippingPath() {
  if (!mInfo) return nullptr;
  return ClippingPathFromResources(mInfo->resources, mRows, mColumns, mResolution);
}

}  // namespace TivaneCore
