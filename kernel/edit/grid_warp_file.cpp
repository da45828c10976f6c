// Reading warp text files into the grid record of a job.
//
// The file is read line by line (CR, LF or CR LF), each line upper-cased:
// the magic line, the unit, WIDTH, HEIGHT, QUADRANTS, MIRROR, then the
// blocks of grid A and grid B, one number a line. The read part of each row
// may then be repeated across (copies) and the last column cut to a part
// of its step (partial quadrants).

#include <kernel/edit/grid_warp.h>

#include "kernel/edit/grid_warp_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>

#include <genlib/message.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace TivaneLib::GridWarping {

namespace {

// A warp file above this size is not read.
constexpr long kMaximumFileBytes = 256L << 20;

enum class BlockKind { kNone, kParallel, kTranspose, kPlain };

// The end of the text during the grammar.
struct EndOfFile {};
// A line that is not a number, or a value outside the limits.
struct BadLine {
  int line;
};
// A header that asks for a grid outside the limits.
struct BadGrid {
  int line;
};

class WarpTextReader {
 public:
  explicit WarpTextReader(std::string_view text) : mText(text) {}

  // The next line, upper-cased; throws EndOfFile at the end.
  const std::string& Next() {
    if (mAt >= mText.size()) throw EndOfFile{};
    std::size_t end = mAt;
    while (end < mText.size() && mText[end] != '\r' && mText[end] != '\n') ++end;
    mLine.assign(mText.substr(mAt, end - mAt));
    for (char& c : mLine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mAt = end;
    if (mAt < mText.size() && mText[mAt] == '\r') ++mAt;
    if (mAt < mText.size() && mText[mAt] == '\n') ++mAt;
    ++mNumber;
    return mLine;
  }
  int LineNumber() const { return mNumber; }

  // One number line.
  double Number() {
    const std::string& line = Next();
    const char* start = line.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start || !std::isfinite(value)) throw BadLine{mNumber};
    return value;
  }

 private:
  std::string_view mText;
  std::size_t mAt = 0;
  std::string mLine;
  int mNumber = 0;
};

bool BeginsWith(const std::string& line, std::string_view word) {
  return line.size() >= word.size() && std::string_view(line).substr(0, word.size()) == word;
}

// The integer after a keyword at the start of the line.
bool IntegerAfter(const std::string& line, std::string_view word, int& value) {
  if (!BeginsWith(line, word)) return false;
  const char* start = line.c_str() + word.size();
  char* end = nullptr;
  errno = 0;
  const long read = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
  value = static_cast<int>(read);
  return true;
}

BlockKind HeaderKind(const std::string& line) {
  if (BeginsWith(line, "BEGIN PARALLEL")) return BlockKind::kParallel;
  if (BeginsWith(line, "BEGIN TRANSPOSE")) return BlockKind::kTranspose;
  if (BeginsWith(line, "BEGIN")) return BlockKind::kPlain;
  return BlockKind::kNone;
}

BlockKind NextHeader(WarpTextReader& reader) {
  for (;;) {
    const BlockKind kind = HeaderKind(reader.Next());
    if (kind != BlockKind::kNone) return kind;
  }
}

struct Header {
  double unit = 0;  // job units per file unit
  int width = 0;
  int height = 0;
  int quadrants = 1;
  BlockKind firstBlock = BlockKind::kNone;
};

Header ReadHeader(WarpTextReader& reader, int unitsPerInch) {
  Header header;
  if (!BeginsWith(reader.Next(), "TIVANE WARP FILE V1.0")) throw BadLine{-1};
  for (;;) {
    const std::string& line = reader.Next();
    if (!BeginsWith(line, "UNIT")) continue;
    const bool millimetres = line.find("MM") != std::string::npos;
    header.unit = millimetres ? unitsPerInch / 25.4 : double(unitsPerInch);
    griinch = millimetres ? 0 : 1;
    break;
  }
  while (!IntegerAfter(reader.Next(), "WIDTH:", header.width)) {
  }
  while (!IntegerAfter(reader.Next(), "HEIGHT:", header.height)) {
  }
  if (header.width < 2 || header.height < 2) throw BadGrid{reader.LineNumber()};
  // QUADRANTS (1 when the file gives none before MIRROR or a block), then
  // MIRROR lines up to the first block.
  for (;;) {
    const std::string& line = reader.Next();
    int value = 0;
    if (BeginsWith(line, "QUADRANTS:")) {
      header.quadrants = IntegerAfter(line, "QUADRANTS:", value) ? value : 1;
    } else if (IntegerAfter(line, "MIRROR:", value)) {
      grisym = value;
    } else if ((header.firstBlock = HeaderKind(line)) != BlockKind::kNone) {
      return header;
    }
  }
}

class GridFill {
 public:
  GridFill(griwarstr& record, WarpTextReader& reader, const Header& header, int readColumns,
           int rulerV, int rulerH)
      : mRecord(record),
        mReader(reader),
        mHeader(header),
        mColumns(readColumns),
        mRulerV(rulerV),
        mRulerH(rulerH) {}

  // Reads one block into grid A (`first`) or B; for grid B the reference v
  // (largest, smallest for a transposed block) is returned in `reference`.
  void Block(BlockKind kind, bool first, int& reference) {
    const int rows = mHeader.height;
    reference = kind == BlockKind::kTranspose ? INT_MAX : INT_MIN;
    const auto note = [&](int v) {
      reference = kind == BlockKind::kTranspose ? std::min(reference, v) : std::max(reference, v);
    };
    if (kind == BlockKind::kParallel) {
      for (int r = 0; r < rows; ++r) {
        const int v = Offset(mRulerV, Scaled());
        note(v);
        for (int c = 0; c < mColumns; ++c) {
          mRecord.SetPoint(first, r, c, v, mRecord.GetPointH(first, r, c));
        }
      }
      for (int c = 0; c < mColumns; ++c) {
        const int h = Offset(mRulerH, Scaled());
        for (int r = 0; r < rows; ++r) {
          mRecord.SetPoint(first, r, c, mRecord.GetPointV(first, r, c), h);
        }
      }
    } else if (kind == BlockKind::kPlain) {
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < mColumns; ++c) {
          const int v = Offset(mRulerV, Scaled());
          const int h = Offset(mRulerH, Scaled());
          note(v);
          mRecord.SetPoint(first, r, c, v, h);
        }
        for (int skip = mColumns; skip < mHeader.width; ++skip) {
          mReader.Next();
          mReader.Next();
        }
      }
    } else {
      for (int c = 0; c < mColumns; ++c) {
        for (int r = 0; r < rows; ++r) {
          const int v = Offset(mRulerV, -Scaled());
          const int h = Offset(mRulerH, Scaled());
          note(v);
          mRecord.SetPoint(first, r, c, v, h);
        }
      }
    }
  }

 private:
  // The next number in job units, rounded.
  int64_t Scaled() {
    const double value = std::round(mReader.Number() * mHeader.unit);
    if (!(std::abs(value) <= kMaximumCoordinate)) throw BadLine{mReader.LineNumber()};
    return static_cast<int64_t>(value);
  }
  int Offset(int origin, int64_t value) const {
    return static_cast<int>(std::clamp<int64_t>(origin + value, INT_MIN, INT_MAX));
  }

  griwarstr& mRecord;
  WarpTextReader& mReader;
  const Header& mHeader;
  int mColumns;
  int mRulerV;
  int mRulerH;
};

int Saturate(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Repeats the read part (columns 0 .. n - 1) of every row across.
void RepeatColumns(griwarstr& g, int n, int copies) {
  for (int r = 0; r < g.rows; ++r) {
    // Grid A: mirrored about the last read point or moved along.
    const auto repeatA = [&](int about) {
      const int64_t he = g.GetPointH(true, r, about);
      const int64_t shift = he - g.GetPointH(true, r, 0);
      for (int k = 1; k <= about; ++k) {
        if (grisym != 0) {
          g.SetPoint(true, r, about + k, g.GetPointV(true, r, about - k),
                     Saturate(2 * he - g.GetPointH(true, r, about - k)));
        } else {
          g.SetPoint(true, r, about + k, g.GetPointV(true, r, k),
                     Saturate(g.GetPointH(true, r, k) + shift));
        }
      }
    };
    repeatA(n - 1);
    if (copies == 4) repeatA(2 * n - 2);
  }
  // Grid B: mirrored about its last read column, in h when that column runs
  // more vertically than horizontally, else in v; the second mirroring of
  // four copies uses the other axis.
  const auto mirrorB = [&](int about, bool inH) {
    for (int r = 0; r < g.rows; ++r) {
      const int64_t ve = g.GetPointV(false, r, about);
      const int64_t he = g.GetPointH(false, r, about);
      for (int k = 1; k <= about; ++k) {
        const int64_t v = g.GetPointV(false, r, about - k);
        const int64_t h = g.GetPointH(false, r, about - k);
        g.SetPoint(false, r, about + k, Saturate(inH ? v : 2 * ve - v),
                   Saturate(inH ? 2 * he - h : h));
      }
    }
  };
  const int64_t dv = int64_t{g.GetPointV(false, g.rows - 1, n - 1)} - g.GetPointV(false, 0, n - 1);
  const int64_t dh = int64_t{g.GetPointH(false, g.rows - 1, n - 1)} - g.GetPointH(false, 0, n - 1);
  const bool inH = std::llabs(dh) < std::llabs(dv);
  mirrorB(n - 1, inH);
  if (copies == 4) mirrorB(2 * n - 2, !inH);
}

// Moves the last read column of both grids towards the one before, keeping
// the fraction t of the step.
void PartialColumn(griwarstr& g, int last, double t) {
  if (last < 1) return;
  for (int grid = 0; grid < 2; ++grid) {
    const bool first = grid == 0;
    for (int r = 0; r < g.rows; ++r) {
      const double pv = g.GetPointV(first, r, last - 1);
      const double ph = g.GetPointH(first, r, last - 1);
      const double v = pv + (g.GetPointV(first, r, last) - pv) * t;
      const double h = ph + (g.GetPointH(first, r, last) - ph) * t;
      g.SetPoint(first, r, last, static_cast<int>(std::lround(v)),
                 static_cast<int>(std::lround(h)));
    }
  }
}

}  // namespace

int ReadWarpText(griwarstr& record, std::string_view text, unsigned int type, int rulerV,
                 int rulerH, int unitsPerInch) {
  record.deallocateGrid();
  WarpTextReader reader(text);
  try {
    const Header header = ReadHeader(reader, unitsPerInch);
    const int width = header.width;
    const int q = header.quadrants;
    int a = width - 1;
    int mode = 2;
    if (type == 1) {
      a = q == 1 ? width / 2 : width - 1;
      mode = 1;
    } else if (type == 2) {
      // Added in 64 bits: the width may be the largest int.
      a = q == 1 ? static_cast<int>((int64_t{width} + 2) / 4) : q == 2 ? width / 2 : width - 1;
      mode = 0;
    }
    const int n = a + 1;
    int copies = 1;
    if ((q == 2 && type == 0) || (q == 4 && type == 1)) copies = 2;
    if (q == 4 && type == 0) copies = 4;
    const int64_t columns = int64_t{copies} * a + 1;
    if (int64_t{header.height} * columns > kMaximumGridPoints || columns > INT_MAX) {
      throw BadGrid{reader.LineNumber()};
    }
    if (!record.AllocateGrid(header.height, static_cast<int>(columns), rulerV, rulerH)) {
      throw BadGrid{reader.LineNumber()};
    }
    GridFill fill(record, reader, header, n, rulerV, rulerH);
    int reference = 0;
    fill.Block(header.firstBlock, true, reference);
    const BlockKind second = NextHeader(reader);
    fill.Block(second, false, reference);
    const int64_t shift =
        second == BlockKind::kTranspose ? int64_t{reference} - rulerV : int64_t{rulerV} - reference;
    for (int r = 0; r < record.rows; ++r) {
      for (int c = 0; c < n; ++c) {
        record.SetPoint(false, r, c, Saturate(record.GetPointV(false, r, c) + shift),
                        record.GetPointH(false, r, c));
      }
    }
    if (copies > 1) {
      RepeatColumns(record, n, copies);
    } else {
      record.CheckGrid();
    }
    if (q == 1 && type == 2 && a % 4 != 0) {
      PartialColumn(record, std::min(a, record.columns - 1), (a % 4) / 4.0);
    } else if (((q == 1 && type == 1) || (q == 2 && type == 2)) && a % 2 != 0) {
      PartialColumn(record, std::min(a, record.columns - 1), 0.5);
    }
    record.copies = copies;
    record.mode = mode;
    record.ComputeBounds(0);
    record.ComputeBounds(1);
    // Grid B lies at or above the top of grid A.
    const int32_t topA = record.bounds[4];
    const int32_t bottomB = record.bounds[7];
    if (topA < bottomB) {
      const int64_t move = int64_t{topA} - bottomB;
      for (std::size_t i = 0; i < record.gridB.size(); i += 2) {
        record.gridB[i] = Saturate(record.gridB[i] + move);
      }
      record.ComputeBounds(1);
    }
    record.selection.alloc(record.rows * record.columns);
    return 0;
  } catch (const EndOfFile&) {
    record.deallocateGrid();
    QorGen::message(3, 1, "Error : Invalid EOF");
    return -1;
  } catch (const BadLine& bad) {
    record.deallocateGrid();
    if (bad.line < 0) {
      QorGen::message(3, 1, "Error in line 1 : Not a valid Tivane Warp File.");
    } else {
      QorGen::message(3, 1, "Error: File Read Error in line %d", bad.line);
    }
    return 1;
  } catch (const BadGrid& bad) {
    record.deallocateGrid();
    QorGen::message(3, 1,
                    "Error in line %d : the warp grid must have 2 to 1000000 points, "
                    "at least 2 in each direction",
                    bad.line);
    return 1;
  }
}

}  // namespace TivaneLib::GridWarping

int gridwarpLoad(jobstr* job, const QorSys::FileSpec& file, unsigned int type) {
  if (!job || !job->gridWarp) return 1;
  TivaneLib::ProcessingMode scope(job, GetActionString("WARP"), 30, true);
  job->gridWarp->deallocateGrid();
  std::string text;
  {
    QorSys::fil handle;
    bool opened = QorSys::openFile(&handle, nullptr, file) == 0;
    long size = opened ? QorSys::filgeteof(&handle) : -1;
    if (opened && size >= 0 && size <= TivaneLib::GridWarping::kMaximumFileBytes) {
      text.resize(static_cast<std::size_t>(size));
      opened = QorSys::filrea(&handle, text.data(), size) == 0;
    } else {
      opened = false;
    }
    handle.Close();
    if (!opened) {
      QorGen::message(4, 1, "Cannot open gridfile %s!", file.GetPathAsUtf8().c_str());
      return 1;
    }
  }
  const int result = TivaneLib::GridWarping::ReadWarpText(*job->gridWarp, text, type, rulv(job),
                                                          rulh(job), QorDB::getppi());
  winupdvie(job);
  return result;
}
