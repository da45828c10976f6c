/*
 * Turns the pixels of a picture's line stream that count into outlines and lays these on the
 * picture's mapped paint in job units. The tracer pulls runs line by line and pushes back finished
 * outlines, which gather in one compound in picture pixels; that compound is then consumed by the
 * placing step. A picture with too many outlines per line makes the tracer give up, and the result
 * stays not ok. The content rectangle skips the tracer: it scans the stream itself and places a
 * single box by the same route. Both routes read the stream forwards, so it has to stand at its
 * first line.
 */
#include <kernel/geometry/prepass_vectorizer_p.h>

#include <kernel/contone/map_access.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>

#include <appcore/transform_path.h>
#include <imagelib/image_stream.h>
#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <algorithm>
#include <utility>

namespace TivaneLib {

PrePassVectorizerBase::PrePassVectorizerBase(QorSys::QorImageStreamBase& stream, bool smoothing)
    : QorGen::Vectorizer(0, 0, 0, 1, 1, smoothing),
      mStream(stream),
      mSamples(std::max(stream.GetPlanes(), 1)),
      mWidth(std::max(stream.GetWidth(), 0)),
      mLines(std::max(stream.GetHeight(), 0)),
      mResult(QorDB::comnew()) {}

PrePassVectorizerBase::~PrePassVectorizerBase() {
  if (mResult) QorDB::objrem(mResult);
}

int PrePassVectorizerBase::GetRuns(int row, std::vector<int>& runs) {
  // Kept for AddPath, which measures the density of outlines by the line being read.
  mLine = row;
  if (mAborted) return -1;
  const uint8_t* line = mStream.GetLine();
  // The loop below reads mWidth * mSamples bytes, so a shorter line has to fail here.
  if (!line || mStream.GetPitch() < mWidth * mSamples) return -1;
  bool open = false;
  for (int x = 0; x < mWidth; ++x) {
    const bool counts =
        Counts(line + static_cast<size_t>(x) * static_cast<size_t>(mSamples), mSamples);
    // A column is stored where the state flips, so the entries alternate between a start and an
    // end that is one past the run. In a width of 6 with pixels 2, 3 and 5 counting, the runs are
    // 2, 4, 5, 6 and then kRunsEnd.
    if (counts != open) {
      runs.push_back(x);
      open = counts;
    }
  }
  if (open) runs.push_back(mWidth);
  runs.push_back(QorGen::kRunsEnd);
  return 0;
}

void PrePassVectorizerBase::AddPath(std::unique_ptr<QorDB::Path> path) {
  if (!path) return;
  // The line that closed the outline: the one being read, or, for the
  // outlines closed after the last line, the row line below them.
  const int closedAt = std::max(mLine, path->getBoundingBox().bottom);
  // The compound takes over the outline; mResult still has to be there, so outlines must not
  // arrive after TakeResult.
  QorDB::objins(mResult, path.release());
  mPaths += 1;
  if (mAborted) return;
  if (mFirstLine < 0) mFirstLine = closedAt;
  // The lines from the first outline's to this one, both counted: a
  // picture of exactly two outlines per line goes on.
  const int lines = closedAt - mFirstLine;
  // With 11 lines between first and last, 24 outlines give 24 / 12 = 2.0 and tracing goes on,
  // while 25 stop it. mPaths is a double, so the average keeps its fraction.
  if (lines > kCutOffLines && mPaths / (lines + 1) > kCutOffPathsPerLine) mAborted = true;
}

QorDB::Sequence* PrePassVectorizerBase::TakeResult() { return std::exchange(mResult, nullptr); }

VectorizedRegion VectorizeRegion(jobstr* job, uint16_t paint, PrePassVectorizerBase& vectorizer) {
  VectorizedRegion result;
  const int traced = vectorizer.vectorize(vectorizer.GetLines(), false);
  // The compound is not taken here, so the vectoriser's destructor removes it.
  if (vectorizer.IsAborted() || traced < 0) return result;
  result.ok = true;
  result.region = PlacePixelCompound(job, paint, vectorizer.TakeResult());
  return result;
}

QorDB::Object* PlacePixelCompound(jobstr* job, uint16_t paint, QorDB::Sequence* compound) {
  if (!compound) return nullptr;
  // Without a job or a mapped paint the numerator stays 0, and the compound is removed below.
  const paityp* record = job ? paipoi(job, paint) : nullptr;
  int numerator = 0;
  int denominator = 0;
  if (record && record->fla == kPaintMapped) mapres(job, record->ref, &numerator, &denominator);
  if (compound->getCount() == 0 || numerator == 0 || denominator == 0) {
    QorDB::objrem(compound);
    return nullptr;
  }
  // One pixel is ppi x denominator / numerator job units; the paint's axes
  // are 10000 units long per picture inch of that size.
  const double k = static_cast<double>(QorDB::getppi()) * denominator /
                   (static_cast<double>(numerator) * 10000.0);
  // The matrix holds three points as pairs: the origin, the end of the first axis and the end of
  // the second. Subtracting the origin leaves the axis vectors, which k scales to one pixel.
  const double p0v = record->mat[0];
  const double p0h = record->mat[1];
  const double a = k * (record->mat[2] - p0v);  // rows run along the first axis
  const double b = k * (record->mat[4] - p0v);  // columns along the second
  const double c = k * (record->mat[3] - p0h);
  const double d = k * (record->mat[5] - p0h);
  QorDB::Object* placed =
      TivaneCore::TransformGroup(compound, 0, 0, record->mat[0], record->mat[1], a, b, c, d);
  QorDB::objrem(compound);
  return placed;
}

VectorizedRegion ContentRectangle(jobstr* job, uint16_t paint, QorSys::QorImageStreamBase& stream,
                                  uint8_t background) {
  VectorizedRegion result;
  const int width = std::max(stream.GetWidth(), 0);
  const int lines = std::max(stream.GetHeight(), 0);
  const int samples = std::max(stream.GetPlanes(), 1);
  if (stream.GetPitch() < width * samples) return result;
  int first = -1;
  int last = -1;
  int left = width;
  int right = -1;
  for (int y = 0; y < lines; ++y) {
    const uint8_t* line = stream.GetLine();
    if (!line) return result;
    int lineLeft = -1;
    int lineRight = -1;
    for (int x = 0; x < width; ++x) {
      const uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(samples);
      if (std::any_of(pixel, pixel + samples, [&](uint8_t v) { return v != background; })) {
        if (lineLeft < 0) lineLeft = x;
        lineRight = x;
      }
    }
    // A line of pure background must not touch the bounds.
    if (lineLeft < 0) continue;
    if (first < 0) first = y;
    last = y;
    left = std::min(left, lineLeft);
    right = std::max(right, lineRight);
  }
  if (first < 0) {
    result.ok = true;  // all background: nothing to keep
    return result;
  }
  const int top = std::max(first - 1, 0);
  const int bottom = std::min(last + 2, lines);
  const int start = std::max(left - 1, 0);
  const int end = std::min(right + 2, width);
  if (top == 0 && start == 0 && bottom == lines && end == width) return result;  // nothing gained
  QorDB::Sequence* compound = QorDB::comnew();
  QorDB::objins(compound, patbox(job, top, bottom, start, end));
  result.ok = true;
  result.region = PlacePixelCompound(job, paint, compound);
  return result;
}

}  // namespace TivaneLib
