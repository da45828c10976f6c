// Shapes, measures and case records for the geometry tests.
#pragma once

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace geotest {

inline QorDB::Path* Rect(int top, int left, int bottom, int right) {
  return QorDB::rec2pat(top, left, bottom, right);
}

// A closed polygon through (v, h) pairs.
inline QorDB::Path* Polygon(const std::vector<std::pair<int, int>>& points) {
  QorDB::Path* p = QorDB::patbeg(points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i)
    QorDB::patlin(p, points[i].first, points[i].second);
  return QorDB::patendclo(p);
}

// A circle of four cubic Beziers around (v, h).
inline QorDB::Path* Circle(int cv, int ch, int r) {
  const int k = static_cast<int>(std::lround(r * 0.5522847498));
  QorDB::Path* p = QorDB::patbeg(cv - r, ch);
  QorDB::patbez(p, cv - r, ch + k, cv - k, ch + r, cv, ch + r);
  QorDB::patbez(p, cv + k, ch + r, cv + r, ch + k, cv + r, ch);
  QorDB::patbez(p, cv + r, ch - k, cv + k, ch - r, cv, ch - r);
  QorDB::patbez(p, cv - k, ch - r, cv - r, ch - k, cv - r, ch);
  return QorDB::patendclo(p);
}

// A compound: an outer rectangle with a rectangular hole.
inline QorDB::Sequence* Ring(int top, int left, int bottom, int right, int inset) {
  QorDB::Sequence* c = QorDB::comnew();
  QorDB::objins(c, Rect(top, left, bottom, right));
  QorDB::objins(c, Rect(top + inset, left + inset, bottom - inset, right - inset));
  return c;
}

// The flattened contours of a path or of every path below a list.
inline std::vector<std::vector<std::pair<double, double>>> Contours(const QorDB::Object* o) {
  std::vector<std::vector<std::pair<double, double>>> out;
  auto one = [&](const QorDB::Object* p) {
    QorDB::scan walk(1);
    if (walk.scabeg(p, 0, -1) < 0) return;
    std::vector<std::pair<double, double>> ring;
    int v = 0, h = 0;
    while (walk.scanex(v, h) >= 0) ring.emplace_back(v, h);
    out.push_back(ring);
  };
  if (!o) return out;
  if (o->isPath()) {
    one(o);
  } else if (o->isList()) {
    QorDB::ListScan scan(const_cast<QorDB::List*>(o->asList()), QorDB::kPropPath);
    while (QorDB::Object* p = scan.next()) one(p);
  }
  return out;
}

inline int PathCount(const QorDB::Object* o) { return static_cast<int>(Contours(o).size()); }

// Area under the even-odd rule, from the signed areas of oppositely turning
// outer and hole contours.
inline double Area(const QorDB::Object* o) {
  double total = 0.0;
  for (const auto& ring : Contours(o)) {
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const auto& p = ring[i];
      const auto& q = ring[(i + 1) % ring.size()];
      a += p.first * q.second - q.first * p.second;
    }
    total += a / 2.0;
  }
  return std::fabs(total);
}

// Even-odd point test.
inline bool Inside(const QorDB::Object* o, double v, double h) {
  bool in = false;
  for (const auto& ring : Contours(o))
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto& a = ring[i];
      const auto& b = ring[j];
      if ((a.first > v) != (b.first > v) &&
          h < (b.second - a.second) * (v - a.first) / (b.first - a.first) + a.second)
        in = !in;
    }
  return in;
}

// Builds a shape from a record field: "rect t l b r", "circle v h r",
// "ring t l b r inset", "poly v h v h ...", "group <shape> ; <shape>".
inline QorDB::Object* Shape(const std::string& text) {
  std::istringstream in(text);
  std::string kind;
  in >> kind;
  if (kind == "rect") {
    int t, l, b, r;
    in >> t >> l >> b >> r;
    return Rect(t, l, b, r);
  }
  if (kind == "circle") {
    int v, h, r;
    in >> v >> h >> r;
    return Circle(v, h, r);
  }
  if (kind == "ring") {
    int t, l, b, r, i;
    in >> t >> l >> b >> r >> i;
    return Ring(t, l, b, r, i);
  }
  if (kind == "poly") {
    std::vector<std::pair<int, int>> pts;
    int v, h;
    while (in >> v >> h) pts.emplace_back(v, h);
    return Polygon(pts);
  }
  if (kind == "group") {
    QorDB::Sequence* g = QorDB::gronew();
    std::string rest;
    std::getline(in, rest);
    std::size_t start = 0;
    while (start <= rest.size()) {
      const std::size_t end = rest.find(';', start);
      const std::string part = rest.substr(start, end == std::string::npos ? end : end - start);
      if (part.find_first_not_of(' ') != std::string::npos) QorDB::objins(g, Shape(part));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return g;
  }
  throw std::runtime_error("unknown shape: " + text);
}

inline std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  const auto e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// One line of a case file: fields separated by '|'.
struct Record {
  int line = 0;
  std::vector<std::string> fields;
};

inline std::vector<Record> ReadRecords(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<Record> out;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    text = Trim(text);
    if (text.empty() || text[0] == '#') continue;
    Record r;
    r.line = line;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find('|', start);
      r.fields.push_back(Trim(text.substr(start, end == std::string::npos ? end : end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace geotest
