// Dot-gain curve sets: comparison and merging, the job-file dot-gain list,
// the transfer table, and the text and XML dot-gain files.

#include <kernel/screening/dotgain.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/numbers.h>
#include <syslib/text.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

const char* const gDotGainIdent = "Tivane Dot Gain File V1.0";

namespace {

// A point needs both halves. Undefined points may lie anywhere between defined ones, so loops test
// each slot and do not stop at the first gap.
bool Defined(const dotjob* set, int curve, int point) {
  return set->film[curve][point] != kDotEmpty && set->printed[curve][point] != kDotEmpty;
}

void ClearCurve(dotjob* set, int curve) {
  std::fill(std::begin(set->film[curve]), std::end(set->film[curve]), kDotEmpty);
  std::fill(std::begin(set->printed[curve]), std::end(set->printed[curve]), kDotEmpty);
  set->keepHundred[curve] = 0;
  set->keepZero[curve] = 0;
  set->names[curve].clear();
  set->changed[curve] = false;
}

void CopyCurve(const dotjob* source, int from, dotjob* target, int to) {
  std::copy(std::begin(source->film[from]), std::end(source->film[from]), target->film[to]);
  std::copy(std::begin(source->printed[from]), std::end(source->printed[from]),
            target->printed[to]);
  target->keepHundred[to] = source->keepHundred[from];
  target->keepZero[to] = source->keepZero[from];
}

}  // namespace

std::unique_ptr<dotjob> CreateDotJob() {
  auto set = std::make_unique<dotjob>();
  CleanDotJob(set.get());
  return set;
}

void CleanDotJob(dotjob* set) {
  if (!set) return;
  set->common = true;
  for (int c = 0; c < kDotCurves; ++c) ClearCurve(set, c);
}

void dotnul(dotjob* set, int separation) {
  if (set && separation >= 0 && separation < kDotCurves) ClearCurve(set, separation);
}

void CopyDotJob(const dotjob* source, dotjob* target) {
  if (source && target && source != target) *target = *source;
}

int DotgainPointCount(const dotjob* set, int curve) {
  if (!set || curve < 0 || curve >= kDotCurves) return 0;
  int n = 0;
  for (int p = 0; p < kDotPoints; ++p) n += Defined(set, curve, p) ? 1 : 0;
  return n;
}

bool HasDotgain(const dotjob* set, int separation) {
  if (!set) return false;
  // A common set keeps its one curve in slot 0, whatever separation is asked for.
  return DotgainPointCount(set, set->common ? 0 : separation) > 0;
}

bool DotgainEqual(const dotjob* a, const dotjob* b, int count) {
  if (!a || !b) return a == b;
  count = std::min(count, kDotCurves);
  int seenA = 0;
  int seenB = 0;
  for (int k = 0; k < count; ++k) {
    seenA += DotgainPointCount(a, k);
    seenB += DotgainPointCount(b, k);
    if (seenA > 0 && seenB > 0) {
      if (a->keepZero[k] != b->keepZero[k] || a->keepHundred[k] != b->keepHundred[k]) {
        return false;
      }
      for (int j = 0; j < kDotPoints; ++j) {
        if (Defined(a, k, j) &&
            (a->film[k][j] != b->film[k][j] || a->printed[k][j] != b->printed[k][j])) {
          return false;
        }
      }
    }
    if (a->common || b->common) break;
  }
  // With different flags only the points of the common set decide: without them the sets count as
  // equal, with them they do not.
  if (a->common != b->common) return (a->common ? seenA : seenB) == 0;
  return true;
}

// Fills the empty curves at the front of target from source and leaves what target already has. A
// common target that meets a source of separate curves is first spread over the slots and becomes
// separate itself.
void DotgainMix(dotjob* target, const dotjob* source, int count) {
  if (!target || !source) return;
  count = std::min(count, kDotCurves);
  int seen = 0;
  for (int k = 0; k < count; ++k) {
    seen += DotgainPointCount(target, k);
    if (target->common && k > 0) CopyCurve(target, 0, target, k);
    // The count runs on, so source is used only up to the target's first curve with points: with
    // points in curve 2 alone, curves 0 and 1 come from source.
    if (seen == 0) CopyCurve(source, source->common ? 0 : k, target, k);
    if (target->common && source->common) break;
  }
  if (target->common && !source->common) target->common = false;
}

void DotgainActivate(jobstr* job, dotjob* set) {
  if (job && set) job->slots[jobstr::kSlotDotGain] = set;
}

dotjob* DotgainActive(const jobstr* job) {
  return job ? static_cast<dotjob*>(job->slots[jobstr::kSlotDotGain]) : nullptr;
}

// ---- The job-file dot-gain list ----------------------------------------------------

void DotgainWrite(const jobstr* job, const dotjob* set, QorSys::fil* file) {
  // Each entry is four bytes, position, point count and the two keep flags, followed by a film and
  // a printed value of 16 bits per point. A null job or set still writes a list, holding only the
  // end mark 254.
  if (job && set) {
    const int positions = std::clamp(orderFreeJob(job), 0, kDotCurves);
    const int32_t* order = jobSeparationMap(job);
    for (int i = 0; i < positions; ++i) {
      // The file is keyed by position, the set by curve; DotgainRead turns positions into curves
      // through sepmap. A common set writes at most one entry, at position 255, and stops.
      const int c = set->common ? 0 : (order ? order[i] : i);
      if (c < 0 || c >= kDotCurves) continue;
      const int n = DotgainPointCount(set, c);
      if (n > 0) {
        QorSys::FilWrite8(file, set->common ? 255 : i);
        QorSys::FilWrite8(file, n);
        QorSys::FilWrite8(file, set->keepZero[c]);
        QorSys::FilWrite8(file, set->keepHundred[c]);
        for (int p = 0; p < kDotPoints; ++p) {
          // Must skip the same points that DotgainPointCount left out, or the count written above
          // would not match the pairs.
          if (!Defined(set, c, p)) continue;
          QorSys::FilWrite16(file, set->film[c][p]);
          QorSys::FilWrite16(file, set->printed[c][p]);
        }
      }
      if (set->common) break;
    }
  }
  QorSys::FilWrite8(file, 254);
}

namespace {

// Bytes left before the end of the file or the read limit in force.
long DotgainBytesLeft(const QorSys::fil* file) {
  const long end = std::min(QorSys::filgeteof(file), QorSys::filreadlimit(file));
  return std::max(0L, end - QorSys::filpos(file));
}

}  // namespace

void DotgainRead(dotjob* set, QorSys::fil* file) {
  // Read into a set of its own, so that a damaged list leaves `set` clean.
  CleanDotJob(set);
  auto read = CreateDotJob();
  // A position outside the file's separations (or beyond the map) names no
  // slot; its entry is read and dropped. Points beyond 20 are read and
  // dropped too.
  const int positions = std::clamp(sepmapnum, 0, 64);
  for (;;) {
    // Without an error return point the raise only notes the failure: the
    // read ends here either way.
    if (QorSys::fileofsub(file)) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return;
    }
    const int position = QorSys::FilRead8(file);
    if (position == 254) break;
    int target = -1;
    if (position == 255) {
      read->common = true;
      target = 0;
    } else {
      // The flag follows the last entry read, and a list with no entries leaves the set common and
      // empty.
      read->common = false;
      if (position < positions && sepmap[position] >= 0 && sepmap[position] < kDotCurves) {
        target = sepmap[position];
      }
    }
    const int n = QorSys::FilRead8(file);
    const int keepZero = QorSys::FilRead8(file);
    const int keepHundred = QorSys::FilRead8(file);
    // Four bytes per point: a count of 20 needs 80. Checked first so that a damaged count cannot
    // drive reads past the end.
    if (DotgainBytesLeft(file) < 4L * n) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return;
    }
    if (target >= 0) {
      ClearCurve(read.get(), target);
      read->keepZero[target] = keepZero;
      read->keepHundred[target] = keepHundred;
    }
    // Runs over all n points even without a target, so that the next entry is read from the right
    // byte.
    for (int p = 0; p < n; ++p) {
      const int32_t film = QorSys::FilRead16(file);
      const int32_t printed = QorSys::FilRead16(file);
      if (target >= 0 && p < kDotPoints) {
        read->film[target][p] = film;
        read->printed[target][p] = printed;
      }
    }
  }
  CopyDotJob(read.get(), set);
}

void DotgainReadOld(dotjob* set, QorSys::fil* file) {
  CleanDotJob(set);
  auto read = CreateDotJob();
  const int32_t length = QorSys::FilRead32(file);
  // The length is checked against what the file holds before it drives any
  // read.
  if (length < 1 || length > DotgainBytesLeft(file)) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return;
  }
  read->keepZero[0] = QorSys::FilRead8(file);
  int p = 0;
  // The parity tells the two layouts apart. An odd length is one flag and two bytes per point, 41
  // for 20 points; an even one is two flags and four bytes per point, 82 for 20 points.
  if (length % 2 == 1) {
    read->keepHundred[0] = 0;
    for (int32_t i = 0; i < length / 2; ++i) {
      const int film = QorSys::FilRead8(file);
      const int printed = QorSys::FilRead8(file);
      if (p < kDotPoints) {
        // Whole percents counted from the other end: a stored 30 becomes 700 tenths. The other
        // layout stores tenths already and is only reversed.
        read->film[0][p] = 1000 - 10 * film;
        read->printed[0][p] = 1000 - 10 * printed;
        ++p;
      }
    }
  } else {
    read->keepHundred[0] = QorSys::FilRead8(file);
    for (int32_t i = 0; i < (length - 2) / 4; ++i) {
      const int film = QorSys::FilRead16(file);
      const int printed = QorSys::FilRead16(file);
      if (p < kDotPoints) {
        read->film[0][p] = 1000 - film;
        read->printed[0][p] = 1000 - printed;
        ++p;
      }
    }
    // A remainder of bytes that makes no pair belongs to the curve too.
    for (int32_t i = 2 + (length - 2) / 4 * 4; i < length; ++i) QorSys::FilRead8(file);
  }
  read->common = true;
  CopyDotJob(read.get(), set);
}

// ---- The transfer table -------------------------------------------------------------

int dotmake(const dotjob* set, double table[256], int separation) {
  // Fills the table with the printed share, 0 to 1, for 256 even film levels, by a smooth cubic
  // through the defined points. Returns 1, or 0 with the table untouched when the curve has no
  // usable point.
  if (!set || !table) return 0;
  const int c = set->common ? 0 : separation;
  if (c < 0 || c >= kDotCurves) return 0;
  std::vector<double> xs;
  std::vector<double> ys;
  int32_t last = INT32_MIN;
  int32_t firstFilm = 0;
  int32_t lastFilm = 0;
  // Each round takes the smallest film value above the last, which sorts the points and drops
  // repeats; among equal film values the first slot wins. Values above 1000 are ignored.
  for (;;) {
    int best = -1;
    for (int p = 0; p < kDotPoints; ++p) {
      if (!Defined(set, c, p)) continue;
      const int32_t f = set->film[c][p];
      if (f > last && f < 1001 && (best < 0 || f < set->film[c][best])) best = p;
    }
    if (best < 0) break;
    last = set->film[c][best];
    if (xs.empty()) firstFilm = last;
    lastFilm = last;
    // Tenths of a percent become table positions and shares: film 500 lies at 127.5, printed 500
    // is 0.5.
    xs.push_back(last * 2.55 / 10.0);
    ys.push_back(set->printed[c][best] / 100.0 / 10.0);
  }
  if (xs.empty()) return 0;
  // The curve is held flat outside its points, with the first printed value down to 0 and the last
  // one up to the end.
  if (firstFilm != 0) {
    xs.insert(xs.begin(), 0.0);
    ys.insert(ys.begin(), ys.front());
  }
  if (lastFilm != 1000) {
    xs.push_back(254.99999999999997);
    ys.push_back(ys.back());
  }
  if (xs.size() < 2) return 0;
  const int points = static_cast<int>(xs.size());
  int seg = -1;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0, d0 = 0, d1 = 0, s = 0, w = 0;
  for (int j = 0; j < 256; ++j) {
    if (seg < 0 || j > std::floor(x1)) {
      int found = -1;
      // Looks for the first knot at or after j and steps back one to get the left end. With knots
      // 0, 127.5 and 255, j = 128 finds none among the first two and takes the last segment.
      for (int i = 0; i <= points - 2; ++i) {
        if (xs[static_cast<size_t>(i)] >= j) {
          found = i;
          break;
        }
      }
      if (found < 0) found = points - 2;
      if (found > 0 && xs[static_cast<size_t>(found)] > j) --found;
      seg = found;
      const auto at = [&](int i) { return static_cast<size_t>(std::clamp(i, 0, points - 1)); };
      x0 = xs[at(seg)];
      x1 = xs[at(seg + 1)];
      y0 = ys[at(seg)];
      y1 = ys[at(seg + 1)];
      // A slope at a knot is taken across both neighbours. At the ends of the curve the missing
      // neighbour is replaced by the segment's own end, which leaves the plain slope of the
      // segment.
      const int before = seg > 0 ? seg - 1 : seg;
      const int after = seg + 2 < points ? seg + 2 : points - 1;
      const double dxBefore = x1 - xs[at(before)];
      const double dxAfter = xs[at(after)] - x0;
      d0 = dxBefore != 0 ? (y1 - ys[at(before)]) / dxBefore : 0.0;
      d1 = dxAfter != 0 ? (ys[at(after)] - y0) / dxAfter : 0.0;
      s = x1 != x0 ? (y1 - y0) / (x1 - x0) : 0.0;
      w = x1 != x0 ? 1.0 / (x1 - x0) : 0.0;
    }
    double value;
    // The whole level at the right knot gets the knot's own value: level 127 for a knot at 127.5.
    // The next segment then starts with u = 1.
    if (j == static_cast<int>(std::floor(x1))) {
      value = y1;
    } else {
      const double u = j - std::floor(x0);
      // Cubic with value y0 and slope d0 at u = 0, and y1 and d1 at the segment's length.
      value = ((u * (d0 - 2 * s + d1) * w * w + (3 * s - 2 * d0 - d1) * w) * u + d0) * u + y0;
    }
    // The cubic can swing beyond its end points.
    table[j] = std::clamp(value, 0.0, 1.0);
  }
  if (set->keepZero[c]) table[0] = 0.0;
  if (set->keepHundred[c]) table[255] = 1.0;
  return 1;
}

bool Dotgain2PDF(const dotjob* set, int separation, double* table) {
  if (!table) return false;
  double made[256];
  if (!dotmake(set, made, separation)) return false;
  // Runs the table backwards and complements it: table[0] is 1 - made[255], which is 0 when the
  // hundred is kept.
  for (int i = 0; i < 256; ++i) table[i] = 1.0 - made[255 - i];
  return true;
}

// ---- Dot-gain files -------------------------------------------------------------------

namespace {

constexpr int kLineBytes = 256;
// The most an XML dot-gain file may hold; larger files are not dot-gain files.
constexpr long kMaxXmlBytes = 16L * 1024 * 1024;

bool ReadLine(QorSys::fil* file, char* line) {
  line[0] = 0;
  // A last line without a line end still counts; false needs a failed read and an empty buffer.
  return QorSys::filreacrlf(file, line, kLineBytes) == 0 || line[0] != 0;
}

// Moves the file past its first line, so callers rewind where they need the start again.
bool FirstLineIsMagic(QorSys::fil* file) {
  char line[kLineBytes];
  if (!ReadLine(file, line)) return false;
  return QorSys::utf8CompareNoCase(line, gDotGainIdent) == 0;
}

int32_t Tenths(double percent) {
  // A NaN would pass through the clamp. After this check 45.67 gives 457 and 120 gives 1000.
  if (!std::isfinite(percent)) percent = 0.0;
  return QorSys::iround(std::clamp(percent, 0.0, 100.0) * 10.0);
}

std::unique_ptr<Xml::Document> ParseXml(QorSys::fil* file) {
  QorSys::filpos(file, 0L);
  std::string text;
  char chunk[4096];
  while (!QorSys::fileofsub(file)) {
    const long left =
        QorSys::filgeteof(file) - QorSys::filpos(static_cast<const QorSys::fil*>(file));
    const long n = std::min<long>(left, static_cast<long>(sizeof chunk));
    if (n <= 0 || static_cast<long>(text.size()) + n > kMaxXmlBytes) break;
    if (QorSys::filrea(file, chunk, n) != 0) return nullptr;
    text.append(chunk, static_cast<size_t>(n));
  }
  Xml::DocumentReader reader;
  if (!reader.parse(text)) return nullptr;
  return reader.extractDocument();
}

const Xml::Element* DotGainElement(const Xml::Document* document) {
  const Xml::Element* root = document ? document->GetRoot() : nullptr;
  if (!root) return nullptr;
  if (root->GetName() == "kvs.dotgain") return root;
  return root->findElement("kvs.dotgain");
}

void ReadCurveElement(const Xml::Element& curve, dotjob* set, int slot) {
  ClearCurve(set, slot);
  set->keepZero[slot] = curve.getAttributeValue("KeepZero") == "true" ? 1 : 0;
  set->keepHundred[slot] = curve.getAttributeValue("KeepHundred") == "true" ? 1 : 0;
  // Counts the Point elements only, so other children leave no empty slots. Their order is free,
  // since dotmake sorts by film value.
  int p = 0;
  for (size_t i = 0; i < curve.GetChildCount() && p < kDotPoints; ++i) {
    const Xml::Element* point = curve.GetChild(i);
    if (!point || point->GetName() != "Point") continue;
    set->film[slot][p] = Tenths(std::atof(point->getAttributeValue("OnFilm").c_str()));
    set->printed[slot][p] = Tenths(std::atof(point->getAttributeValue("Printed").c_str()));
    ++p;
  }
}

bool ReadSeparationCurve(const Xml::Element& root, const jobstr* job, dotjob* set, int slot,
                         QorSys::fil* file) {
  const char* name = sepnampoi(job, slot);
  const std::string separation = name ? name : "";
  // The first curve whose name equals the separation's, or passes the match with it, ends the
  // search; a curve named Default is only remembered for the case that none does.
  const Xml::Element* chosen = nullptr;
  const Xml::Element* fallback = nullptr;
  for (size_t i = 0; i < root.GetChildCount(); ++i) {
    const Xml::Element* curve = root.GetChild(i);
    if (!curve || curve->GetName() != "Curve") continue;
    const std::string curveName = curve->getAttributeValue("Name");
    if (QorSys::utf8CompareNoCase(curveName, separation) == 0 ||
        QorSys::match(separation.c_str(), curveName.c_str(), QorSys::kMatchIgnoreCase)) {
      chosen = curve;
      break;
    }
    if (QorSys::utf8CompareNoCase(curveName, "Default") == 0) fallback = curve;
  }
  if (!chosen) chosen = fallback;
  // Tells the user and leaves the slot as it was; the other separations are still loaded.
  if (!chosen) {
    QorGen::MessagePlaceholders placeholders{
        {"SEPARATIONNAME", QorSys::UTF8ToUni16String(separation)}};
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("COULD NOT FIND A DOT GAIN CURVE FOR THE SEPARATION"),
        artque != 0 ? 4 : 2, 1, placeholders);
    return false;
  }
  ReadCurveElement(*chosen, set, slot);
  rememberDotGainFile(file, &set->names[slot], &set->changed[slot]);
  return true;
}

}  // namespace

void rememberDotGainFile(QorSys::fil* file, std::string* name, bool* changed) {
  if (name) {
    *name = file ? std::filesystem::path(file->GetPathAsUtf8()).filename().string() : std::string();
  }
  if (changed) *changed = false;
}

int dotLoadFile(QorSys::fil* file, int* count, int32_t* keepZero, int32_t* keepHundred,
                int32_t* film, int32_t* printed, std::string* name, bool* changed) {
  // Emptied before the first line is checked, so a refused file leaves the caller with no points
  // rather than old ones.
  std::fill(film, film + kDotPoints, kDotEmpty);
  std::fill(printed, printed + kDotPoints, kDotEmpty);
  if (count) *count = 0;
  if (!FirstLineIsMagic(file)) {
    if (name) name->clear();
    return 1;
  }
  char line[kLineBytes];
  int zero = 0;
  int hundred = 0;
  if (ReadLine(file, line)) std::sscanf(line, "%d%d", &zero, &hundred);
  if (keepZero) *keepZero = zero;
  if (keepHundred) *keepHundred = hundred;
  for (int p = 0; p < kDotPoints; ++p) {
    if (!ReadLine(file, line)) break;
    float f = 0;
    float v = 0;
    // A blank or unreadable line keeps its slot empty. The count is the last filled slot plus one:
    // points on the first and third of these lines give 3.
    if (line[0] == 0) continue;
    if (std::sscanf(line, "%f%f", &f, &v) == 2) {
      film[p] = Tenths(f);
      printed[p] = Tenths(v);
      if (count) *count = p + 1;
    }
  }
  rememberDotGainFile(file, name, changed);
  return 0;
}

int loadAllCurves(QorSys::fil* file, jobstr* job, dotjob* set, int separation) {
  if (!set) return 1;
  const std::unique_ptr<Xml::Document> document = ParseXml(file);
  const Xml::Element* root = DotGainElement(document.get());
  if (!root) return 1;
  // A negative separation loads every position the job maps to a curve. A separation without a
  // matching curve does not change the result 0.
  if (separation < 0) {
    for (int position = 0; position < 64; ++position) {
      const int slot = sepsoruse(job, position, false);
      if (slot >= 0 && slot < kDotCurves) ReadSeparationCurve(*root, job, set, slot, file);
    }
  } else if (separation < kDotCurves) {
    ReadSeparationCurve(*root, job, set, separation, file);
  }
  return 0;
}

int dotgainLoadFile(jobstr* job, dotjob* set, const QorSys::filref& ref, int separation) {
  if (!set) return 1;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return 1;
  int result = 1;
  try {
    if (FirstLineIsMagic(&file)) {
      // dotLoadFile checks the first line itself, so the file goes back to the start. The text
      // format holds one curve and fills slot 0, whatever separation was asked for.
      QorSys::filpos(&file, 0L);
      int count = 0;
      result = dotLoadFile(&file, &count, &set->keepZero[0], &set->keepHundred[0], set->film[0],
                           set->printed[0], &set->names[0], &set->changed[0]);
    } else {
      set->common = false;
      result = loadAllCurves(&file, job, set, separation);
    }
  } catch (const QorSys::FileError&) {
    result = 1;
  }
  QorSys::filclo(&file);
  return result;
}

bool IsDotGainFile(QorSys::fil* file) {
  if (!file) return false;
  try {
    // The text check reads one line; only when it fails is the whole file parsed as XML. The file
    // position is not restored.
    QorSys::filpos(file, 0L);
    if (FirstLineIsMagic(file)) return true;
    return DotGainElement(ParseXml(file).get()) != nullptr;
  } catch (const QorSys::FileError&) {
    return false;
  }
}
