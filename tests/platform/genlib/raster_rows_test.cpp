// Lines through the downsampler: area averages against a plain box filter
// written out here, selection with the option off, the line count and
// factor, pixels of several bytes, and clones that start a fresh image.
#include <genlib/raster_rows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The box filter by hand: output pixel (j, i) averages the input pixels
// (y, x) of n rows and m columns with j = y * rowsOut / n and
// i = x * columnsOut / m.
std::vector<int> BoxFilter(const std::vector<std::vector<int>>& in, int rowsOut, int columnsOut) {
  std::vector<long> sums(static_cast<size_t>(rowsOut * columnsOut), 0);
  std::vector<long> counts(sums.size(), 0);
  for (size_t y = 0; y < in.size(); ++y) {
    const int j = static_cast<int>(y * rowsOut / in.size());
    for (size_t x = 0; x < in[y].size(); ++x) {
      const int i = static_cast<int>(x * columnsOut / in[y].size());
      sums[static_cast<size_t>(j * columnsOut + i)] += in[y][x];
      ++counts[static_cast<size_t>(j * columnsOut + i)];
    }
  }
  std::vector<int> out(sums.size());
  for (size_t k = 0; k < out.size(); ++k) {
    out[k] = static_cast<int>((sums[k] + counts[k] / 2) / counts[k]);
  }
  return out;
}

// Runs rows x columns one-byte pixels through `down`; the lines it gives.
std::vector<std::vector<uint8_t>> Lines(QorGen::downsampler& down,
                                        const std::vector<std::vector<int>>& in) {
  std::vector<std::vector<uint8_t>> lines;
  const int width = down.resize(static_cast<int>(in[0].size())) * down.bytes();
  std::vector<uint8_t> row;
  std::vector<uint8_t> line(static_cast<size_t>(width));
  for (const std::vector<int>& values : in) {
    row.assign(values.begin(), values.end());
    if (down.addrow(row.data())) {
      down.line(line.data());
      lines.push_back(line);
    }
  }
  if (down.lastline(line.data())) lines.push_back(line);
  return lines;
}

TEST(Downsampler, LinesAreAreaAveragesOrSelections) {
  struct Case {
    double from, to;
    int rows, columns;
  };
  for (const Case& c : {Case{300, 150, 8, 10}, Case{301, 300, 7, 9}, Case{600, 250, 13, 11},
                        Case{200, 300, 5, 6}}) {
    SCOPED_TRACE(c.from / c.to);
    std::vector<std::vector<int>> in(static_cast<size_t>(c.rows));
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.columns; ++x)
        in[static_cast<size_t>(y)].push_back((y * 37 + x * 11) % 256);
    }
    QorGen::downsampler down(c.from, c.to, c.columns, c.rows);
    down.setbytes(1);
    down.setoption(true);
    const double ratio = c.to < c.from ? c.to / c.from : 1.0;
    EXPECT_DOUBLE_EQ(down.factor(), 1.0 / ratio);
    const int rowsOut = down.resizeY(c.rows);
    const int columnsOut = down.resize(c.columns);
    EXPECT_EQ(rowsOut, QorGen::ResampledCount(c.rows, ratio));
    const std::vector<std::vector<uint8_t>> lines = Lines(down, in);
    ASSERT_EQ(lines.size(), static_cast<size_t>(rowsOut));
    const std::vector<int> expected = BoxFilter(in, rowsOut, columnsOut);
    for (int j = 0; j < rowsOut; ++j) {
      for (int i = 0; i < columnsOut; ++i) {
        EXPECT_EQ(lines[static_cast<size_t>(j)][static_cast<size_t>(i)],
                  expected[static_cast<size_t>(j * columnsOut + i)])
            << j << ", " << i;
      }
    }
    // A clone starts a fresh image with the same settings; with the option
    // off the first pixel of each area is taken.
    std::unique_ptr<QorGen::downsampler> pick = down.clone();
    pick->setoption(false);
    const std::vector<std::vector<uint8_t>> picked = Lines(*pick, in);
    ASSERT_EQ(picked.size(), static_cast<size_t>(rowsOut));
    EXPECT_EQ(picked[0][0], in[0][0]);
  }
}

TEST(Downsampler, PixelsOfFourBytesAverageByChannel) {
  QorGen::downsampler down(2, 1, 2, 2);
  EXPECT_EQ(down.bytes(), 4);
  down.setoption(true);
  const uint8_t top[8] = {0, 10, 255, 1, 100, 30, 255, 2};
  const uint8_t bottom[8] = {200, 20, 0, 3, 100, 40, 0, 4};
  EXPECT_FALSE(down.addrow(top));
  EXPECT_FALSE(down.addrow(bottom));
  uint8_t line[4] = {};
  ASSERT_TRUE(down.lastline(line));
  EXPECT_EQ(line[0], 100);
  EXPECT_EQ(line[1], 25);
  EXPECT_EQ(line[2], 128);
  EXPECT_EQ(line[3], 3);
  EXPECT_FALSE(down.lastline(line));
}

// The upsampler against its rule written out: output pixel x of a take from
// `at` shows input pixel floor((x + at) / ratio), 0 outside the row; takes
// of changing offsets and room on one row stream (the column map it keeps
// between takes must follow them).
TEST(Upsampler, PixelsFollowTheRuleWhateverTheOffset) {
  struct Case {
    double from, to;
    int columns;
  };
  for (const Case& c : {Case{300, 600, 7}, Case{200, 300, 9}, Case{72, 237.6, 5}}) {
    QorGen::upsampler up(c.from, c.to, c.columns);
    const double ratio = c.to / c.from;
    std::vector<uint8_t> row(static_cast<size_t>(c.columns) * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i + 1);
    up.stuff(row.data());
    for (const auto& [at, room] : {std::pair{0, 100}, std::pair{0, 100}, std::pair{-3, 100},
                                   std::pair{5, 4}, std::pair{5, 100}, std::pair{0, 6}}) {
      const int count = std::min(room, up.resizedColumns() - at);
      std::vector<uint8_t> got(static_cast<size_t>(std::max(room, 1)) * 4, 0xEE);
      up.take(got.data(), room, at);
      for (int x = 0; x < count; ++x) {
        const double source = std::floor((x + at) / ratio);
        for (int b = 0; b < 4; ++b) {
          const int want = source < 0 || source >= c.columns
                               ? 0
                               : row[static_cast<size_t>(source) * 4 + static_cast<size_t>(b)];
          ASSERT_EQ(got[static_cast<size_t>(x) * 4 + static_cast<size_t>(b)], want)
              << "ratio " << ratio << ", at " << at << ", room " << room << ", pixel " << x;
        }
      }
      for (size_t k = static_cast<size_t>(std::max(count, 0)) * 4; k < got.size(); ++k) {
        ASSERT_EQ(got[k], 0xEE) << "nothing past the pixels taken";
      }
    }
  }
}

}  // namespace
