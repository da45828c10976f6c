/*
 * Turns the pixel sections inside EPS files into row streams and small previews. The comments of a
 * section are scanned line by line for its size, layout and sample position; a row reader then
 * pulls rows from there in order, undoing line interleaving or decoding JPEG. One stream serves a
 * single composite section, the other reads a grey section per plate and interleaves them as
 * planes. Rows can only be read forward, so skipping reads and drops them. Row readers keep
 * references to their source and description, which therefore have to outlive them.
 */
#include "platform/imagelib/src/eps_image_stream_p.h"

#include "platform/imagelib/src/bytes_p.h"
#include "platform/imagelib/src/scale_p.h"

#include <imagelib/image.h>
#include <imagelib/jpeg_io.h>
#include <syslib/text.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>

namespace QorSys {

namespace {

// The comments are looked for in the first bytes of a section.
constexpr uint64_t kMaxHeaderScan = uint64_t{4} << 20;
// ImageDataLines::Start() refuses rows above 64 MiB before a row buffer is allocated.
constexpr uint64_t kMaxRowBytes = uint64_t{64} << 20;
constexpr size_t kMaxPlates = 64;

// The PostScript section of an EPS file: behind a DOS EPS header, or all of
// it.
void PostScriptSection(ImageByteSource& source, uint64_t& begin, uint64_t& length) {
  // Without a DOS header these defaults stand, and the whole source is the section.
  begin = 0;
  length = source.GetSize();
  uint8_t header[12];
  if (source.ReadAt(0, header, sizeof header) == sizeof header && header[0] == 0xC5 &&
      header[1] == 0xD0 && header[2] == 0xD3 && header[3] == 0xC6) {
    begin = ImageBytes::LittleEndian32(header + 4);
    length = ImageBytes::LittleEndian32(header + 8);
    // Both values come from the file, so they are cut to its size. `begin` goes first, because the
    // subtraction after it must not wrap. In a file of 1000 bytes, begin 900 and length 300 become
    // 900 and 100.
    if (begin > source.GetSize()) begin = source.GetSize();
    length = std::min<uint64_t>(length, source.GetSize() - begin);
  }
}

// Lines of a section, CR, LF or CR LF ended, with the position after each.
class LineScanner {
 public:
  // The range is expected to lie inside the source, as PostScriptSection() leaves it.
  LineScanner(ImageByteSource& source, uint64_t begin, uint64_t length)
      : mSource(source), mAt(begin), mEnd(begin + std::min(length, kMaxHeaderScan)) {}
  // Reads byte by byte with no read-ahead, so mAt is the exact position of the next line.
  // EpsImageData::Parse() depends on this, as the samples start right behind the marker line.
  bool Next(std::string& line) {
    line.clear();
    if (mAt >= mEnd) return false;
    uint8_t byte = 0;
    while (mAt < mEnd && mSource.ReadAt(mAt, &byte, 1) == 1) {
      ++mAt;
      if (byte == '\n') break;
      if (byte == '\r') {
        uint8_t next = 0;
        // CR LF is one ending. An LF left unread would come back as an empty line, or as the first
        // sample byte after a marker line.
        if (mAt < mEnd && mSource.ReadAt(mAt, &next, 1) == 1 && next == '\n') ++mAt;
        break;
      }
      // A longer line is cut to 4096 characters but still read to its end, so binary data without
      // line ends cannot grow the string further.
      if (line.size() < 4096) line.push_back(static_cast<char>(byte));
    }
    return true;
  }
  uint64_t Position() const { return mAt; }

 private:
  ImageByteSource& mSource;
  uint64_t mAt;
  uint64_t mEnd;
};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Sample bytes of an image-data section: binary, hexadecimal or a JPEG
// stream, one after the other.
class SampleReader {
 public:
  // Encoding 1 is read as binary, any other value as hexadecimal. ImageDataLines builds this
  // reader for JPEG data too, but then takes its rows from the decoder.
  SampleReader(ImageByteSource& source, uint64_t at, int encoding)
      : mSource(source), mAt(at), mEncoding(encoding) {}
  virtual ~SampleReader() = default;
  // Exactly `count` bytes, else false (the data ended before).
  virtual bool Read(uint8_t* out, size_t count) {
    if (mEncoding == 1) {
      if (mSource.ReadAt(mAt, out, count) != count) return false;
      mAt += count;
      return true;
    }
    // mAt keeps the place between calls, so the digits of one row may spread over many text lines.
    // "4A" gives 4 << 4 | 10 = 74.
    for (size_t i = 0; i < count; ++i) {
      int high = -1;
      int low = -1;
      if (!Digit(high) || !Digit(low)) return false;
      out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
  }

 private:
  // Skips white space, even between the two digits of a byte, and takes one digit. Any other
  // character, such as the '>' closing a hexadecimal string, ends the data.
  bool Digit(int& value) {
    uint8_t byte = 0;
    while (mSource.ReadAt(mAt, &byte, 1) == 1) {
      ++mAt;
      if (std::isxdigit(byte)) {
        value = std::isdigit(byte) ? byte - '0' : (std::tolower(byte) - 'a' + 10);
        return true;
      }
      if (!std::isspace(byte)) return false;
    }
    return false;
  }

  ImageByteSource& mSource;
  uint64_t mAt;
  int mEncoding;
};

}  // namespace

// Works in two stages over one scanner: lines are passed over until the comment is found, then the
// lines after it are searched for the decode array and the marker.
bool EpsImageData::Parse(ImageByteSource& source, uint64_t begin, uint64_t length) {
  LineScanner lines(source, begin, length);
  std::string line;
  std::string marker;
  bool seen = false;
  while (lines.Next(line)) {
    if (!seen) {
      if (!StartsWith(line, "%ImageData:")) continue;
      std::istringstream numbers(line.substr(11));
      // The order is columns, rows, bits, mode, pad channels, block size, encoding. "100 50 8 3 0
      // 100 1" is a binary RGB image of 100 x 50 whose blocks are one channel's line.
      long values[7] = {0, 0, 0, 0, 0, 0, 0};
      for (long& v : values) {
        if (!(numbers >> v)) return false;
      }
      numbers >> marker;
      // The marker is written in quotes in the comment but stands without them on its own line.
      if (marker.size() >= 2 && marker.front() == '"') marker = marker.substr(1, marker.size() - 2);
      // Columns stop at INT_MAX / 4 so that columns times four channels still fits the int of
      // GetPitch(). Samples must have 8 bits. An empty marker is refused because it would match
      // the first blank line.
      if (values[0] <= 0 || values[1] <= 0 || values[0] > INT_MAX / 4 || values[1] > INT_MAX ||
          values[2] != 8 || values[4] < 0 || values[4] > 60 || values[5] <= 0 ||
          values[5] > INT_MAX || marker.empty()) {
        return false;
      }
      columns = static_cast<int>(values[0]);
      rows = static_cast<int>(values[1]);
      mode = static_cast<int>(values[3]);
      padChannels = static_cast<int>(values[4]);
      blockSize = static_cast<int>(values[5]);
      encoding = static_cast<int>(values[6]);
      switch (mode) {
        case 1:
          modeChannels = 1;
          break;
        case 3:
          modeChannels = 3;
          break;
        case 4:
          modeChannels = 4;
          break;
        default:
          // modeChannels is still 0 here, by which ReadEpsImageDataPreview() recognises a
          // description that was not accepted.
          return false;
      }
      seen = true;
      continue;
    }
    // The whole line has to equal the marker. The scanner then stands behind the line ending,
    // which is where the samples begin.
    if (line == marker) {
      dataAt = lines.Position();
      return true;
    }
    // Only lines between the comment and the marker count, so this array has no effect when it
    // stands earlier in the section.
    if (line.find("/Decode [1 0 1 0 1 0 1 0] def") != std::string::npos) inverted = true;
  }
  return false;
}

namespace {

// One image-data section read line by line into interleaved samples.
class ImageDataLines {
 public:
  // `data` must have been parsed already: its position and encoding are copied into mSamples here,
  // while the other fields are read later through the reference.
  ImageDataLines(ImageByteSource& source, const EpsImageData& data)
      : mSource(source), mData(data), mSamples(source, data.dataAt, data.encoding) {}

  // Has to succeed before the first Next(), since it sets the pitch, the line buffer and, for JPEG
  // data, the decoder.
  bool Start() {
    const int channels = mData.modeChannels;
    if (uint64_t{static_cast<uint32_t>(mData.columns)} * static_cast<uint32_t>(channels) >
        kMaxRowBytes) {
      return false;
    }
    mPitch = static_cast<size_t>(mData.columns) * static_cast<size_t>(channels);
    if (mData.encoding > 2) {
      mWindow = std::make_unique<WindowByteSource>(mSource, mData.dataAt,
                                                   mSource.GetSize() - mData.dataAt);
      mJpeg = std::make_unique<JpegRowReader>(*mWindow);
      // The JPEG's own width and components must agree with the comment, because callers size the
      // buffer given to ReadRow() by the comment.
      if (!mJpeg->Start() || static_cast<int>(mJpeg->GetWidth()) != mData.columns ||
          mJpeg->GetComponents() != channels) {
        return false;
      }
    }
    mLine.resize(mPitch);
    return true;
  }

  // The next row: `modeChannels` samples a pixel, interleaved, as stored.
  bool Next(uint8_t* out) {
    if (mJpeg) return mJpeg->ReadRow(out);
    const size_t channels = static_cast<size_t>(mData.modeChannels);
    const size_t blocks = static_cast<size_t>(mData.blockSize);
    const size_t columns = static_cast<size_t>(mData.columns);
    // A block as long as the row means the samples are already interleaved by pixel: 100 RGB
    // columns with block size 300. With one channel both layouts are the same.
    if (blocks == mPitch || channels == 1) return mSamples.Read(out, mPitch);
    // Line-interleaved: each channel's line in turn.
    for (size_t c = 0; c < channels; ++c) {
      // For 100 RGB columns this reads 100 red, 100 green, then 100 blue samples. Green of pixel 2
      // goes to out[2 * 3 + 1], that is out[7].
      if (!mSamples.Read(mLine.data(), columns)) return false;
      for (size_t x = 0; x < columns; ++x) out[x * channels + c] = mLine[x];
    }
    return true;
  }

 private:
  ImageByteSource& mSource;
  const EpsImageData& mData;
  SampleReader mSamples;
  size_t mPitch = 0;
  std::vector<uint8_t> mLine;
  // The decoder is built on this window, so the window is declared first: members are destroyed in
  // reverse order, and the decoder goes before it.
  std::unique_ptr<WindowByteSource> mWindow;
  std::unique_ptr<JpegRowReader> mJpeg;
};

// Ink samples hold 255 minus the ink in the streams: PostScript CMYK holds
// the ink itself, unless the decode array inverts it.
void ToStreamConvention(uint8_t* samples, size_t count, const EpsImageData& data,
                        bool jpegInk) {
  if (data.mode != 4) return;
  // JPEG data follows the caller's flag and ignores the decode array. A binary CMYK sample of 55
  // becomes 200, but stays 55 when the array has inverted the data.
  const bool ink = data.encoding > 2 ? jpegInk : !data.inverted;
  if (!ink) return;
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<uint8_t>(255 - samples[i]);
}

class PhotoshopEpsStream final : public QorImageStreamBase {
 public:
  // mLines is bound to the member copy of the description, not to the argument, which may end with
  // the caller. This needs mFile and mData to be declared before mLines, as members are
  // initialised in that order.
  PhotoshopEpsStream(std::unique_ptr<FileByteSource> file, const EpsImageData& data)
      : mFile(std::move(file)), mData(data), mLines(*mFile, mData) {}
  bool Start() { return mLines.Start(); }
  int GetWidth() const override { return mData.columns; }
  int GetHeight() const override { return mData.rows; }
  int GetPlanes() const override { return mData.modeChannels; }
  int GetImageFormat() const override { return 1; }
  int GetPitch() const override { return mData.columns * mData.modeChannels; }
  // Counts the rows still to be read, not the height.
  int GetLines() const override { return mData.rows - mNext; }
  int GetDepth() const override { return 8; }
  // A null destination still decodes the row, into mScratch, so that the reader moves on by one
  // row.
  bool GetLineInto(uint8_t* destination) override {
    if (mNext >= mData.rows) return false;
    // GetLine() passes mScratch.data() as the destination. Its size is the same there, so this
    // resize does not move the buffer.
    mScratch.resize(static_cast<size_t>(GetPitch()));
    uint8_t* out = destination ? destination : mScratch.data();
    if (!mLines.Next(out)) return false;
    ToStreamConvention(out, static_cast<size_t>(GetPitch()), mData, true);
    ++mNext;
    return true;
  }
  const uint8_t* GetLine() override {
    mScratch.resize(static_cast<size_t>(GetPitch()));
    return GetLineInto(mScratch.data()) ? mScratch.data() : nullptr;
  }
  // The samples have no row index, so each skipped row is read in full. Stops early at the last
  // row or at a failed read.
  void SkipLines(int lines) override {
    for (int i = 0; i < lines && GetLineInto(nullptr); ++i) {
    }
  }

 private:
  std::unique_ptr<FileByteSource> mFile;
  EpsImageData mData;
  ImageDataLines mLines;
  int mNext = 0;
  std::vector<uint8_t> mScratch;
};

// One plate of a separated file: a grey image-data section, in a file of its
// own or a byte range of the main file.
struct Plate {
  std::unique_ptr<FileByteSource> file;  // null: a range of the main file
  std::unique_ptr<WindowByteSource> window;
  EpsImageData data;
  // Refers to `data` of the same plate and to its source. Plates are held by unique_ptr, so these
  // addresses stay valid when the vector grows or moves.
  std::unique_ptr<ImageDataLines> lines;
};

class DcsStream final : public QorImageStreamBase {
 public:
  // Needs at least one plate, all of the same size, since the first one sets the size of the image
  // and of mRow. CreateDcsStream() checks both.
  DcsStream(std::unique_ptr<FileByteSource> main, std::vector<std::unique_ptr<Plate>> plates)
      : mMain(std::move(main)), mPlates(std::move(plates)) {
    mColumns = mPlates.front()->data.columns;
    mRows = mPlates.front()->data.rows;
    mRow.resize(static_cast<size_t>(mColumns));
  }
  int GetWidth() const override { return mColumns; }
  int GetHeight() const override { return mRows; }
  int GetPlanes() const override { return static_cast<int>(mPlates.size()); }
  int GetImageFormat() const override { return 1; }
  int GetPitch() const override { return GetPlanes() * mColumns; }
  int GetLines() const override { return mRows - mNext; }
  int GetDepth() const override { return 8; }
  bool GetLineInto(uint8_t* destination) override {
    if (mNext >= mRows) return false;
    const size_t planes = mPlates.size();
    for (size_t p = 0; p < planes; ++p) {
      Plate& plate = *mPlates[p];
      // Every plate is read even without a destination, which keeps them all on the same row.
      if (!plate.lines->Next(mRow.data())) return false;
      // A plate holds grey: 255 is no ink, as the streams keep ink.
      const bool ink = plate.data.inverted;
      if (!destination) continue;
      for (size_t x = 0; x < mRow.size(); ++x) {
        // Plate p becomes plane p of the pixel: with 5 plates, pixel 2 of plate 3 lands at 2 * 5 +
        // 3 = 13.
        destination[x * planes + p] = ink ? static_cast<uint8_t>(255 - mRow[x]) : mRow[x];
      }
    }
    ++mNext;
    return true;
  }
  const uint8_t* GetLine() override {
    mLine.resize(static_cast<size_t>(GetPitch()));
    return GetLineInto(mLine.data()) ? mLine.data() : nullptr;
  }
  void SkipLines(int lines) override {
    for (int i = 0; i < lines && GetLineInto(nullptr); ++i) {
    }
  }

 private:
  // Declared before mPlates so that it is destroyed after them: plates may hold windows into this
  // file.
  std::unique_ptr<FileByteSource> mMain;
  std::vector<std::unique_ptr<Plate>> mPlates;
  int mColumns = 0;
  int mRows = 0;
  int mNext = 0;
  std::vector<uint8_t> mRow;
  std::vector<uint8_t> mLine;
};

// A plate comment: "%%PlateFile: (Name) EPS #offset length" (a range of the
// main file) or "%%PlateFile: (Name) EPS Local path" (a file beside it).
bool ParsePlate(const std::string& line, const std::filesystem::path& folder,
                FileByteSource& main, std::string& name, std::unique_ptr<Plate>& plate) {
  const size_t open = line.find('(');
  const size_t close = line.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string kind;
  std::string where;
  rest >> kind >> where;
  if (kind != "EPS") return false;
  plate = std::make_unique<Plate>();
  uint64_t begin = 0;
  uint64_t length = 0;
  ImageByteSource* base = &main;
  if (!where.empty() && where[0] == '#') {
    long long offset = -1;
    long long size = -1;
    try {
      // stoll throws when there is no number or it is out of range; either makes the comment
      // unusable.
      offset = std::stoll(where.substr(1));
    } catch (...) {
      return false;
    }
    // The offset is checked against the file size first, so the subtraction for the remaining
    // length cannot wrap. In a file of 1000 bytes, "#900 100" passes and "#900 101" fails.
    if (!(rest >> size) || offset < 0 || size <= 0 ||
        static_cast<uint64_t>(offset) > main.GetSize() ||
        static_cast<uint64_t>(size) > main.GetSize() - static_cast<uint64_t>(offset)) {
      return false;
    }
    plate->window = std::make_unique<WindowByteSource>(main, static_cast<uint64_t>(offset),
                                                       static_cast<uint64_t>(size));
    base = plate->window.get();
  } else if (where == "Local") {
    std::string path;
    // Takes the rest of the line, so a path with spaces stays whole.
    std::getline(rest >> std::ws, path);
    if (path.empty()) return false;
    const std::filesystem::path file = std::filesystem::path(path).is_absolute()
                                           ? std::filesystem::path(path)
                                           : folder / path;
    plate->file = std::make_unique<FileByteSource>(file);
    if (!plate->file->IsOpen()) return false;
    base = plate->file.get();
  } else {
    return false;
  }
  // The plate may begin with a DOS EPS header of its own, so its section is located afresh. The
  // positions found are relative to `base`, the same source the row reader gets.
  PostScriptSection(*base, begin, length);
  if (!plate->data.Parse(*base, begin, length) || plate->data.modeChannels != 1) return false;
  plate->lines = std::make_unique<ImageDataLines>(*base, plate->data);
  return plate->lines->Start();
}

}  // namespace

std::unique_ptr<QorImage> ReadEpsImageDataPreview(ImageByteSource& source,
                                                  const EpsImageData& data, uint32_t maxSize) {
  // The position test also protects Start(), which subtracts dataAt from the source size for JPEG
  // data.
  if (data.modeChannels == 0 || data.dataAt >= source.GetSize() ||
      uint64_t{static_cast<uint32_t>(data.columns)} * static_cast<uint32_t>(data.rows) >
          ImageScale::kMaxSourcePixels) {
    return nullptr;
  }
  ImageDataLines lines(source, data);
  if (!lines.Start()) return nullptr;
  const auto columns = static_cast<uint32_t>(data.columns);
  const auto rows = static_cast<uint32_t>(data.rows);
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(columns, rows, maxSize, outWidth, outHeight);
  const bool grey = data.modeChannels == 1;
  auto image = std::make_unique<QorImage>(
      grey ? QorImage::kImageFormatGrayscale : QorImage::kImageFormatRGB, outWidth, outHeight);
  const size_t channels = static_cast<size_t>(data.modeChannels);
  std::vector<uint8_t> row(size_t{columns} * channels);
  uint32_t nextOut = 0;
  // Rows are read in order, including those that are not sampled, and reading stops once the last
  // output row is filled.
  for (uint32_t y = 0; y < rows && nextOut < outHeight; ++y) {
    if (!lines.Next(row.data())) return nullptr;
    ToStreamConvention(row.data(), row.size(), data, true);
    // A loop rather than a test, because one source row can supply several output rows.
    while (nextOut < outHeight && ImageScale::SourceIndex(nextOut, outHeight, rows) == y) {
      uint8_t* out = image->GetRow(nextOut);
      for (uint32_t x = 0; x < outWidth; ++x) {
        const uint8_t* p = row.data() + size_t{ImageScale::SourceIndex(x, outWidth, columns)} * channels;
        if (grey) {
          out[x] = p[0];
        } else if (channels == 3) {
          std::copy(p, p + 3, out + size_t{x} * 3);
        } else {
          // 255 minus the ink: light of each ink times the light of black.
          for (int c = 0; c < 3; ++c) out[size_t{x} * 3 + c] = static_cast<uint8_t>(p[c] * p[3] / 255);
        }
      }
      ++nextOut;
    }
  }
  return image;
}

std::unique_ptr<QorImageStreamBase> CreatePhotoshopEpsStream(const std::filesystem::path& path,
                                                             std::unique_ptr<QorImageInfo>& info) {
  auto file = std::make_unique<FileByteSource>(path);
  if (!file->IsOpen()) return nullptr;
  uint64_t begin = 0;
  uint64_t length = 0;
  PostScriptSection(*file, begin, length);
  EpsImageData data;
  if (!data.Parse(*file, begin, length)) return nullptr;
  auto result = std::make_unique<QorImageInfo>();
  result->width = data.columns;
  result->height = data.rows;
  result->planes = data.modeChannels;
  result->colourKind = data.mode == 1 ? 1 : data.mode == 3 ? 2 : 5;
  result->processChannels = data.modeChannels;
  // The stream takes over the file and copies `data`, so nothing in it refers to this function's
  // locals.
  auto stream = std::make_unique<PhotoshopEpsStream>(std::move(file), data);
  if (!stream->Start()) return nullptr;
  // Handed over only after Start() succeeded, so on failure the caller's `info` is left as it was.
  info = std::move(result);
  return stream;
}

std::unique_ptr<QorImageStreamBase> CreateDcsStream(
    const std::filesystem::path& path, const std::vector<QorImageInfo::Channel>& described,
    std::unique_ptr<QorImageInfo>& info) {
  auto main = std::make_unique<FileByteSource>(path);
  if (!main->IsOpen()) return nullptr;
  uint64_t begin = 0;
  uint64_t length = 0;
  PostScriptSection(*main, begin, length);
  LineScanner lines(*main, begin, length);
  std::string line;
  std::vector<std::unique_ptr<Plate>> plates;
  std::vector<std::string> names;
  // Plates become planes in the order of their comments, up to kMaxPlates of them.
  while (lines.Next(line) && plates.size() < kMaxPlates) {
    if (!StartsWith(line, "%%PlateFile:")) continue;
    std::string name;
    std::unique_ptr<Plate> plate;
    // One unusable plate fails the whole file instead of leaving a plane out.
    if (!ParsePlate(line, path.parent_path(), *main, name, plate)) return nullptr;
    // DcsStream reads every plate into one row buffer sized by the first plate, so sizes must
    // match exactly.
    if (!plates.empty() && (plate->data.columns != plates.front()->data.columns ||
                            plate->data.rows != plates.front()->data.rows)) {
      return nullptr;
    }
    names.push_back(name);
    plates.push_back(std::move(plate));
  }
  if (plates.empty()) return nullptr;
  auto result = std::make_unique<QorImageInfo>();
  result->width = plates.front()->data.columns;
  result->height = plates.front()->data.rows;
  result->planes = static_cast<int>(plates.size());
  // Only these names in this order at the front count as process plates. Otherwise every plate,
  // even one named Cyan, is described as a separate channel.
  const bool process = names.size() >= 4 && names[0] == "Cyan" && names[1] == "Magenta" &&
                       names[2] == "Yellow" && names[3] == "Black";
  result->colourKind = process ? 5 : 6;
  result->processChannels = process ? 4 : 0;
  // Starts behind the process plates: Cyan, Magenta, Yellow, Black and Gold give one entry, for
  // Gold.
  for (size_t i = static_cast<size_t>(result->processChannels); i < names.size(); ++i) {
    ImageResources::Channel channel;
    channel.name = UTF8ToUni16String(names[i]);
    channel.hasColour = true;
    channel.colourSpace = 2;
    channel.kind = 2;
    for (const auto& d : described) {
      // Colours are matched by name. A plate with no described separation keeps the default
      // components.
      if (d.name != channel.name) continue;
      for (int c = 0; c < 4; ++c) {
        channel.components[c] = static_cast<uint16_t>(std::clamp(d.cmyk[c] / 2.55, 0.0, 1.0) * 65535);
      }
    }
    result->resources.channels.push_back(channel);
  }
  info = std::move(result);
  // Moving the pointers leaves the file and plate objects where they are, so the windows and row
  // readers made above stay valid.
  return std::make_unique<DcsStream>(std::move(main), std::move(plates));
}

}  // namespace QorSys
