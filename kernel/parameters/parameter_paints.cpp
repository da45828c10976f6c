// Paints re-created from the parameters they name, their parameter ids, and
// their detachment from parameters.

#include "kernel/parameters/parameter_paints.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_rebuild.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/file_selector.h>
#include <kernel/job/file_state.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameters.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <genlib/message.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Colour = std::array<uint8_t, 64>;

// The paint record as a copy; false for an unknown paint.
bool PaintRecord(const jobstr* job, uint16_t paint, paityp& out) {
  const paityp* record = job ? paipoi(job, paint) : nullptr;
  if (!record) return false;
  out = *record;
  return true;
}

// A parameter field matches the update of `id`: equal to it, or, for id 0,
// any non-zero field (`mustExist`: only one that names a live parameter).
bool FieldMatches(const jobstr* job, int field, int id, bool mustExist) {
  if (id != 0) return field == id;
  if (field == 0) return false;
  return !mustExist || parexists(job, field);
}

Colour ColourValues(const jobstr* job, uint16_t colour) {
  Colour values{};
  if (const uint8_t* present = colsep(job, colour)) std::memcpy(values.data(), present, 64);
  return values;
}

// Whether a colour has, in a separation in use, a value other than 100 and
// other than 255 (unpainted).
bool HasIntermediate(const jobstr* job, const Colour& values) {
  const int count = std::clamp(sepfrejob(job), 0, 64);
  for (int slot = 0; slot < count; ++slot) {
    const uint8_t v = values[static_cast<size_t>(slot)];
    if (v != 100 && v != 255) return true;
  }
  return false;
}

// The colour of a colour parameter, computed from the present colour of the
// end; false when the parameter gives none.
bool ParameterColour(jobstr* job, int parameter, uint16_t presentColour, Colour& out) {
  const Colour present = ColourValues(job, presentColour);
  out = present;
  return guicol(job, parameter, out.data(), HasIntermediate(job, present)) != 0;
}

uint16_t UpdateFlat(jobstr* job, uint16_t paint, const paityp& r, int id, bool keepLinks) {
  if (!FieldMatches(job, r.par1, id, false)) return paint;
  Colour colour;
  if (!ParameterColour(job, r.par1, r.col, colour)) return paint;
  return painewflatpar(job, r.extfla, colour.data(), keepLinks ? r.par1 : 0, r.opa, r.blendmode,
                       r.maskref, r.scr, r.reg != 0);
}

uint16_t UpdateVignette(jobstr* job, uint16_t paint, const paityp& r, int id, bool keepLinks) {
  if (id != 0 && r.par1 != id && r.par2 != id) return paint;
  if (id == 0 && r.par1 == 0 && r.par2 == 0) return paint;
  Colour first = ColourValues(job, r.col);
  Colour second = ColourValues(job, r.ref);
  if (FieldMatches(job, r.par1, id, false)) ParameterColour(job, r.par1, r.col, first);
  if (FieldMatches(job, r.par2, id, false)) ParameterColour(job, r.par2, r.ref, second);
  return painewlincirpar(job, r.fla, r.extfla, first.data(), keepLinks ? r.par1 : 0,
                         second.data(), keepLinks ? r.par2 : 0, r.mat[0], r.mat[1], r.mat[2],
                         r.mat[3], r.reg, r.opa, r.blendmode, r.maskref, r.scr);
}

uint16_t UpdatePlaced(jobstr* job, uint16_t paint, const paityp& r, int id, bool keepLinks) {
  if (!FieldMatches(job, r.par2, id, true)) return paint;
  const std::string wanted = GetParameterStringValue(job, r.par2);
  const QorSys::filref* present = picfilref(job, r.ref);
  QorSys::filref found;
  if (!TivaneLib::Parameters::findPictureFile(job, wanted, found, present)) return paint;
  if (found.isEmpty() || (present && !present->isEmpty() && found == *present)) return paint;
  const int picture = TivaneLib::Parameters::placePictureFile(job, found, artque == 0);
  // A file that could not be placed leaves the paint showing what it showed.
  if ((picture & 0xFFFF) == kUnknownPicture) return paint;
  // The placed-file paint keeps its page box in par1.
  return paintAdjustParameters(job, paint, static_cast<uint16_t>(picture), r.par1,
                               keepLinks ? r.par2 : 0);
}

// The channel parameters of a mapped-image paint's map.
std::array<int, kMapSlotCount> MapParameters(const jobstr* job, const paityp& r) {
  std::array<int, kMapSlotCount> ids{};
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    ids[static_cast<size_t>(slot)] = mappicpar(job, r.ref, slot);
  }
  return ids;
}

// Whether a channel of the list is a tile of an internal contone image
// (its channels do not come from picture files).
bool ListHoldsInternalImage(const mapstr& store, const Map::List& list) {
  const auto internal = [&](int element) {
    return element >= 0 && static_cast<size_t>(element) < store.elements.size() &&
           store.elements[static_cast<size_t>(element)].isict();
  };
  return std::any_of(std::begin(list.elements), std::end(list.elements), internal) ||
         internal(list.opacityElement) || internal(list.maskElement);
}

bool AnySeparationInUse(const jobstr* job) {
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (sepisused(job, slot, false) != 0) return true;
  }
  return false;
}

// A mapped image whose channel files follow parameters: each channel of a
// separation in use whose parameter changed takes the file the parameter
// now names, added to the map's files; the paint then shows a map made of
// the new channels (the others stay).
uint16_t UpdateMapped(jobstr* job, uint16_t paint, const paityp& r, int id, bool keepLinks) {
  const mapstr* store = mapGetStore(job);
  if (!store || r.ref >= store->maps.size()) return paint;
  const std::array<int, kMapSlotCount> ids = MapParameters(job, r);
  const bool matches = std::any_of(ids.begin(), ids.end(),
                                   [&](int field) { return FieldMatches(job, field, id, true); });
  if (!matches) return paint;
  const int listIndex = store->maps[r.ref].list;
  if (listIndex < 0 || static_cast<size_t>(listIndex) >= store->lists.size()) return paint;
  if (ListHoldsInternalImage(*store, store->lists[static_cast<size_t>(listIndex)])) return paint;
  if (!AnySeparationInUse(job)) return paint;
  int elements[kMapSlotCount];
  std::fill(std::begin(elements), std::end(elements), -1);
  bool changed = false;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (sepisused(job, slot, false) == 0) continue;
    const int e = mapelenum(job, r.ref, slot);
    elements[slot] = e;
    const int parameter = ids[static_cast<size_t>(slot)];
    if (e < 0 || !FieldMatches(job, parameter, id, true)) continue;
    changed = true;
    const std::string wanted = GetParameterStringValue(job, parameter);
    // Copied: adding a file may move the store's records.
    const QorSys::filref* file = mapfilref(job, e);
    const QorSys::filref present = file ? *file : QorSys::filref();
    QorSys::filref found;
    if (!TivaneLib::Parameters::findPictureFile(job, wanted, found, file ? &present : nullptr)) {
      continue;
    }
    const int first = mapGetFirstFileChannel(job, e);
    const int added = mapAddFile(job, e, found);
    if (added >= 1 && added != first) elements[slot] = added + e - std::max(first, 0);
  }
  if (!changed) return paint;
  const int map = mapdatset(job, static_cast<int>(r.ref), elements, keepLinks);
  if (map < 0) return paint;
  int geometry[6];
  std::copy(std::begin(r.mat), std::end(r.mat), geometry);
  return painewmap(job, r.extfla, static_cast<uint16_t>(map), geometry, r.opa, r.blendmode,
                   r.maskref, r.scr);
}

}  // namespace

uint16_t paiupdpar(jobstr* job, uint16_t paint, int id, bool keepLinks) {
  paityp r;
  if (!PaintRecord(job, paint, r)) return paint;
  switch (r.fla) {
    case kPaintFlat:
      return UpdateFlat(job, paint, r, id, keepLinks);
    case kPaintLinear:
    case kPaintCircular:
      return UpdateVignette(job, paint, r, id, keepLinks);
    case kPaintPlaced:
      return UpdatePlaced(job, paint, r, id, keepLinks);
    case kPaintMapped:
      return UpdateMapped(job, paint, r, id, keepLinks);
    default:
      return paint;
  }
}

bool PaintFollowsParameter(const jobstr* job, uint16_t paint, int id) {
  paityp r;
  if (!PaintRecord(job, paint, r)) return false;
  // The tests with which each update above gives the paint back untouched.
  switch (r.fla) {
    case kPaintFlat:
      return FieldMatches(job, r.par1, id, false);
    case kPaintLinear:
    case kPaintCircular:
      return id != 0 ? r.par1 == id || r.par2 == id : r.par1 != 0 || r.par2 != 0;
    case kPaintPlaced:
      return FieldMatches(job, r.par2, id, true);
    case kPaintMapped: {
      const mapstr* store = mapGetStore(job);
      if (!store || r.ref >= store->maps.size()) return false;
      const std::array<int, kMapSlotCount> ids = MapParameters(job, r);
      return std::any_of(ids.begin(), ids.end(),
                         [&](int field) { return FieldMatches(job, field, id, true); });
    }
    default:
      return false;
  }
}

bool AnyPaintFollowsParameter(const jobstr* job, int id) {
  if (!job) return false;
  // Objects painted with throw-away paints exist only while those are made.
  if (TemporaryPaints().IsActive()) return true;
  for (int paint = 0; paint < kFixedPaintCount; ++paint) {
    if (PaintFollowsParameter(job, static_cast<uint16_t>(paint), id)) return true;
  }
  PaintScan scan(job);
  for (int paint = scan.next(); paint >= 0; paint = scan.next()) {
    if (PaintFollowsParameter(job, static_cast<uint16_t>(paint), id)) return true;
  }
  return false;
}

bool FindParameterInPaint(const jobstr* job, uint16_t paint, int id) {
  paityp r;
  if (!PaintRecord(job, paint, r)) return false;
  const auto test = [&](int field) {
    return field != 0 && (id != 0 ? field == id : parexists(job, field));
  };
  switch (r.fla) {
    case kPaintFlat:
      return test(r.par1);
    case kPaintLinear:
    case kPaintCircular:
      return test(r.par1) || test(r.par2);
    case kPaintPlaced:
      return test(r.par2);
    case kPaintMapped: {
      const auto ids = MapParameters(job, r);
      return std::any_of(ids.begin(), ids.end(), test);
    }
    default:
      return false;
  }
}

int GetParameterIDsInPaint(const jobstr* job, uint16_t paint, std::set<int>& ids) {
  paityp r;
  if (!PaintRecord(job, paint, r)) return 0;
  const auto add = [&](int field) {
    if (field != 0) ids.insert(field);
  };
  switch (r.fla) {
    case kPaintFlat:
      add(r.par1);
      break;
    case kPaintLinear:
    case kPaintCircular:
      add(r.par1);
      add(r.par2);
      break;
    case kPaintPlaced:
      add(r.par2);
      break;
    case kPaintMapped:
      for (const int field : MapParameters(job, r)) add(field);
      break;
    default:
      break;
  }
  return 0;
}

bool CollectParameterIDsInPaints(const jobstr* job, std::set<int>& ids) {
  if (TemporaryPaints().IsActive()) return false;
  if (!job) return true;
  for (int paint = 0; paint < kFixedPaintCount; ++paint) {
    GetParameterIDsInPaint(job, static_cast<uint16_t>(paint), ids);
  }
  PaintScan scan(job);
  for (int paint = scan.next(); paint >= 0; paint = scan.next()) {
    GetParameterIDsInPaint(job, static_cast<uint16_t>(paint), ids);
  }
  return true;
}

int UnlinkParametersOnPaint(jobstr* job, int paint) {
  if (!job || paint == 6 || paint < 0 || paint > 0xFFFF) return paint;
  paityp r;
  if (!PaintRecord(job, static_cast<uint16_t>(paint), r)) return paint;
  if (getPaintIndex(job, paipoi(job, static_cast<uint16_t>(paint))) != paint) return paint;
  uint16_t reference = r.ref;
  int par1 = 0;
  if (r.fla == kPaintMapped) {
    const auto ids = MapParameters(job, r);
    mapstr* store = mapGetStore(job);
    if (store && r.ref < store->maps.size() &&
        std::any_of(ids.begin(), ids.end(), [](int field) { return field != 0; })) {
      Map::Data copy = store->maps[r.ref];
      copy.parameterSet = 0;
      store->maps.push_back(copy);
      reference = static_cast<uint16_t>(store->maps.size() - 1);
    }
  } else if (r.fla == kPaintPlaced) {
    par1 = r.par1;  // the page box, not a parameter
  }
  return paintAdjustParameters(job, static_cast<uint16_t>(paint), reference, par1, 0);
}

namespace TivaneLib::Parameters {

namespace {

bool Exists(const QorSys::filref& candidate) {
  return !candidate.isEmpty() && candidate.convertToFileSpec().DoesExist();
}

// `path` against `base`: a relative path joined to the folder of `base`
// (itself when a folder), an absolute path as it is.
QorSys::filref Resolve(const QorSys::filref& base, const std::string& path) {
  QorSys::filref out;
  if (path.empty() || base.isEmpty()) return out;
  if (path.front() == '/') {
    QorSys::filrefnew(&out, path.c_str());
    return out;
  }
  const size_t slash = path.find('/');
  if (slash == std::string::npos) {
    QorSys::filrefnew(&out, base, path.c_str(), 0);
    return out;
  }
  QorSys::filref first;
  if (QorSys::filrefnew(&first, base, path.substr(0, slash).c_str(), 0) == 0) {
    QorSys::filrefnew(&out, (first.getFullPathAsUtf8() + path.substr(slash)).c_str());
  }
  return out;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool findPictureFile(jobstr* job, const std::string& wanted, QorSys::filref& found,
                     const QorSys::filref* current) {
  std::string path = wanted;
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::string name = FileNameOf(path);
  const QorSys::filref* folderRef = filrefori(job);
  const QorSys::filref jobFolder = folderRef ? *folderRef : QorSys::filref();
  std::vector<QorSys::filref> candidates;
  if (!path.empty() && path.front() == '/') {
    QorSys::filref itself;
    QorSys::filrefnew(&itself, path.c_str());
    candidates.push_back(itself);
  }
  candidates.push_back(Resolve(jobFolder, path));
  if (!name.empty()) candidates.push_back(Resolve(jobFolder, name));
  if (current && !current->isEmpty()) {
    candidates.push_back(Resolve(*current, path));
    if (!name.empty()) candidates.push_back(Resolve(*current, name));
  }
  for (const QorSys::filref& candidate : candidates) {
    if (Exists(candidate)) {
      found = candidate;
      return true;
    }
  }
  if (artque == 0) return false;
  // The picture search by name, starting from the path in the job's folder;
  // when it finds nothing that starting candidate stays.
  const QorSys::filref start = Resolve(jobFolder, path);
  QorSys::filref candidate = start;
  if (SearchPicture(name, candidate, start, 0, true) == 0) candidate = start;
  if (Exists(candidate)) {
    found = candidate;
    return true;
  }
  if (!path.empty()) {
    // The path is a value of the message, never its format.
    QorGen::message(4, 1, "Cannot find picture: %s", wanted.c_str());
  }
  return false;
}

int placePictureFile(jobstr* job, const QorSys::filref& file, bool interactive) {
  int picture = kUnknownPicture;
  QorSys::fil opened;
  if (!file.isEmpty() && QorSys::filope(&opened, nullptr, file) == 0) {
    picture = picget(job, &opened, false, 0, -1, true);
    opened.Close();
  } else if (interactive) {
    QorSys::filref chosen = file;
    picture = FileSelector::Instance().BrowseForPicture(job, file.getNameAsUtf8(), chosen);
  }
  return picture;
}

}  // namespace TivaneLib::Parameters
