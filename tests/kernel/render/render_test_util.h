// Helpers of the render tests: a job builder (separations, flat paints,
// rectangles, circles, greeked texts) and a row dumper that drives a scan
// converter implementation row by row and writes down the spans of each row.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/scan_line.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include "kernel/render/scan_converter_impl_p.h"

#include <objectdb/list.h>
#include <objectdb/objectdb.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RenderTest {

// Builds the artwork of one job on its layer "Art".
class JobBuilder {
 public:
  JobBuilder() {
    TivaneLibInitialize();
    mJob = jobnew(false);
    mLayer = laynew(mJob, "Art", 0, nullptr);
  }
  ~JobBuilder() {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  JobBuilder(const JobBuilder&) = delete;
  JobBuilder& operator=(const JobBuilder&) = delete;

  jobstr* Job() const { return mJob; }
  QorDB::Layer* Layer() const { return mLayer; }
  QorDB::SpatialTree* Root() const { return jobGetSpahan(mJob); }

  // A separation with its CMYK definition in percent; process inks are
  // marked as such with MarkProcess.
  int Separation(const std::string& name, int c, int m, int y, int k) {
    return TivaneLib::AddSeparation(mJob, name, -360.0F, c, m, y, k);
  }
  // Cyan, magenta, yellow and black, each the process ink of its kind; -1
  // leaves that ink out.
  void ProcessInks(bool cyan = true, bool magenta = true, bool yellow = true, bool black = true) {
    int process[4] = {-1, -1, -1, -1};
    if (cyan) process[0] = Separation("Cyan", 100, 0, 0, 0);
    if (magenta) process[1] = Separation("Magenta", 0, 100, 0, 0);
    if (yellow) process[2] = Separation("Yellow", 0, 0, 100, 0);
    if (black) process[3] = Separation("Black", 0, 0, 0, 100);
    setCMYKFlags(mJob, process);
  }
  // A flat paint: the given slots at their percentages, the others unpainted.
  uint16_t Flat(const std::map<int, int>& slotValues, uint16_t opacity = kOpaque) {
    std::array<uint8_t, 64> values;
    values.fill(255);
    for (auto [slot, value] : slotValues) values[static_cast<std::size_t>(slot)] = static_cast<uint8_t>(value);
    return painewflat(mJob, 0, values.data(), opacity, Normal, kNoSoftMask, 0, false);
  }

  // Artwork on the layer (or inside `into`).
  QorDB::Path* Rectangle(int top, int left, int bottom, int right, uint16_t paint,
                         QorDB::List* into = nullptr) {
    QorDB::Path* path = QorDB::rec2pat(top, left, bottom, right);
    path->setPaint(paint);
    QorDB::objins(into ? into : mLayer, path);
    return path;
  }
  // A closed polygon through the (v, h) points.
  QorDB::Path* Polygon(const std::vector<std::pair<int, int>>& points, uint16_t paint,
                       QorDB::List* into = nullptr) {
    QorDB::Path* path = QorDB::patbeg(points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) QorDB::patlin(path, points[i].first, points[i].second);
    QorDB::patendclo(path);
    path->setPaint(paint);
    QorDB::objins(into ? into : mLayer, path);
    return path;
  }
  // A circle of `segments` cubic Bezier segments around (v, h).
  QorDB::Path* Circle(int v, int h, int radius, uint16_t paint, int segments = 4,
                      QorDB::List* into = nullptr) {
    const double step = 2 * M_PI / segments;
    const double k = 4.0 / 3.0 * std::tan(step / 4) * radius;
    const auto at = [&](double angle, double r) {
      return std::pair<int, int>{static_cast<int>(std::lround(v + r * std::sin(angle))),
                                 static_cast<int>(std::lround(h + r * std::cos(angle)))};
    };
    QorDB::Path* path = QorDB::patbeg(at(0, radius).first, at(0, radius).second);
    for (int i = 0; i < segments; ++i) {
      const double a0 = i * step;
      const double a1 = (i + 1) * step;
      const int c1v = static_cast<int>(std::lround(v + radius * std::sin(a0) + k * std::cos(a0)));
      const int c1h = static_cast<int>(std::lround(h + radius * std::cos(a0) - k * std::sin(a0)));
      const int c2v = static_cast<int>(std::lround(v + radius * std::sin(a1) - k * std::cos(a1)));
      const int c2h = static_cast<int>(std::lround(h + radius * std::cos(a1) + k * std::sin(a1)));
      const auto end = at(a1, radius);
      QorDB::patbez(path, c1v, c1h, c2v, c2h, end.first, end.second);
    }
    QorDB::patendclo(path);
    path->setPaint(paint);
    QorDB::objins(into ? into : mLayer, path);
    return path;
  }
  // A text whose box is the rectangle; it is greeked by a rectangle over it.
  QorDB::Text* GreekedText(int top, int left, int bottom, int right, uint16_t paint,
                           QorDB::List* into = nullptr) {
    QorDB::Text* text = QorDB::texnew();
    text->setBoundingBox({top, left, bottom, right});
    text->setPaint(paint);
    QorDB::objins(into ? into : mLayer, text);
    return text;
  }
  QorDB::Sequence* Group(uint16_t paint) {
    QorDB::Sequence* group = QorDB::gronew();
    group->setPaint(paint);
    QorDB::objins(mLayer, group);
    return group;
  }

 private:
  jobstr* mJob = nullptr;
  QorDB::Layer* mLayer = nullptr;
};

// The render objects of a preview of a job window: the environment maps
// `rectangle` onto width x height pixels.
struct Render {
  Render(jobstr* job, const QorSys::tn_rectangle<int>& rectangle, int width, int height)
      : environment(SC::EnvironmentFactory(job, rectangle, width, height)),
        table(SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true)),
        options(SC::OptionsPreviewFactory()),
        cache(SC::CacheObjectFactory(*job)),
        window{0, 0, height, width} {}

  // A scan converter implementation over the window, composing into a top
  // backdrop of the window's width.
  std::unique_ptr<SC::ScanConverterImpl> Impl(QorDB::Object* root) const {
    auto backdrop = SC::CreateTopBackdrop(window.right - window.left, table->GetChannelCount(), 0);
    return std::make_unique<SC::ScanConverterImpl>(environment, table, window, root, options,
                                                   backdrop, cache, 0, SC::ProgressCallback(), 1.0,
                                                   0);
  }

  SC::SP<SC::Environment> environment;
  SC::SP<SC::SeparationTable> table;
  SC::SP<SC::Options> options;
  SC::SP<SC::CacheObject> cache;
  QorSys::tn_rectangle<int> window;
};

// The bytes of the channel of job separation `slot` in every pixel of every
// line that the scan converter renders of the window, row after row.
inline std::vector<std::vector<int>> ChannelRows(const Render& render, QorDB::Object* root, int slot) {
  auto converter = SC::ScanConverterFactory(render.environment, render.table, render.window, root,
                                            render.options, render.cache, {}, 1.0);
  int channel = -1;
  for (const auto& node : render.table->Channels()) {
    if (node.separation == slot) channel = node.index;
  }
  EXPECT_GE(channel, 0);
  const int n = converter->GetPlanes();
  const int width = converter->GetWidth();
  std::vector<std::vector<int>> rows;
  while (const uint8_t* line = converter->GetLine()) {
    std::vector<int> row;
    for (int x = 0; x < width && channel >= 0; ++x) row.push_back(line[x * n + channel]);
    rows.push_back(row);
  }
  return rows;
}

// The spans of each row, one text per row: "z:start-end" separated by
// blanks, in the order the scan converter handed them over.
inline std::vector<std::string> DumpRows(SC::ScanConverterImpl& impl) {
  std::vector<std::string> rows;
  SC::LineComposer composer(impl.GetChannelCount(), false, false);
  while (true) {
    composer.Reset();
    if (!impl.NextLine(composer)) break;
    std::string row;
    for (const SC::Span& span : composer.GetSpans()) {
      if (!row.empty()) row += ' ';
      row += std::to_string(span.z) + ':' + std::to_string(span.start) + '-' + std::to_string(span.end);
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows of a dump from `first` to `last`, inclusive.
inline std::vector<std::string> Rows(const std::vector<std::string>& dump, std::size_t first,
                                     std::size_t last) {
  return {dump.begin() + static_cast<std::ptrdiff_t>(first),
          dump.begin() + static_cast<std::ptrdiff_t>(last + 1)};
}

}  // namespace RenderTest
