/*
 * Prints the objects of a job to standard output as an indented tree, followed by the picture
 * files they use, and can fill a job with sample artwork that has nested and flagged objects to
 * show. The tree walk hands each object and its depth to one function, which gathers the whole
 * description in a string before printing it. Helpers supply the parts of that string, and an
 * extra line follows for a placed job with nested parameters. Text is converted to UTF-8 on the
 * way.
 */
#include "tools/host_tree.h"

#include "tools/host_jobs.h"
#include "tools/host_paints.h"

#include <kernel/contone/map_access.h>
#include <kernel/creator/nested_parameters.h>
#include <kernel/creator/shapes.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/used_pictures.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/output/station_numbers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>

#include <appcore/font_caching.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>
#include <syslib/text.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace TivaneHost {

namespace {

// Builds a closed shape at (v, h): a Bezier curve to (v + 2000, h + 3000), a straight line back to
// (v, h + 3000), and the closing edge to the start.
QorDB::Path* Curve(int v, int h) {
  QorDB::Path* path = QorDB::patbeg(v, h);
  QorDB::patbez(path, v + 1000, h, v + 2000, h + 1000, v + 2000, h + 3000);
  QorDB::patlin(path, v, h + 3000);
  return QorDB::patendclo(path);
}

// The first match wins, so the order decides the name of an object with several of these
// properties: compound, top and tip come before the more general group.
const char* KindOf(const QorDB::Object* object) {
  if (object->isLayer()) return "layer";
  if (object->hasProperties(QorDB::kPropCompound, true)) return "compound";
  if (object->hasProperties(QorDB::kPropTop, true)) return "top sequence";
  if (object->hasProperties(QorDB::kPropTip, true)) return "tip sequence";
  if (object->hasProperties(QorDB::kPropGroup, true)) return "group";
  if (object->hasProperties(QorDB::kPropPath, true)) return "path";
  if (object->hasProperties(QorDB::kPropText, true)) return "text";
  return "object";
}

// Each word brings its own leading space, so the result can be appended as it is and is empty when
// no flag is set.
std::string FlagsOf(const QorDB::Object* object) {
  std::string flags;
  if (object->hasProperties(QorDB::kPropHidden, true)) flags += " hidden";
  if (object->hasProperties(QorDB::kPropLocked, true)) flags += " locked";
  if (object->hasProperties(QorDB::kPropNonPrinting, true)) flags += " non-printing";
  if (object->hasProperties(QorDB::kPropOverprint, true)) flags += " overprint";
  if (object->hasProperties(QorDB::kPropOpenPath, true)) flags += " open";
  return flags;
}

// A placed picture: number, type label, file name, size, the page of a PDF
// and whether the file is missing.
std::string PlacedPictureOf(const jobstr* job, int picture) {
  // Returns before the queries below, which need a known picture number.
  if (pictureIsUnknown(picture)) return ", picture unknown";
  std::string label;
  picgetinfo(job, picture, label);
  int height = 0;
  int width = 0;
  picsiz(job, picture, 1.0, &height, &width);
  std::string text = ", picture " + std::to_string(picture) + " " + label + " \"" +
                     picnam(job, picture) + "\" " + std::to_string(height) + " x " +
                     std::to_string(width);
  // The page of a multi-page file, numbered as `place --page` takes it.
  if (picispdf(picture)) text += ", page " + std::to_string(pictureGetPage(job, picture));
  if (!picfound(job, picture)) text += " missing";
  return text;
}

// The nested step-and-repeat parameters of a placed job file (job units).
void PrintNested(const jobstr* job, NestedParameters nested, size_t depth) {
  // Two spaces deeper than the object's own line: at depth 1 that line starts after 4 spaces and
  // this one after 6.
  std::string line(2 * depth + 4, ' ');
  line += "nested: ";
  if (nested.hasStationNumber()) {
    const int font = nested.getTextParameter(TivaneCore::kTextFont);
    // A job may have no font cache; then, or when the cache gives no name, the font's number is
    // printed instead.
    const std::string name = job->fontCache ? job->fontCache->GetFontName(font) : std::string();
    line += "station number at " + std::to_string(nested.getV()) + "," +
            std::to_string(nested.getH()) + ", font " +
            (name.empty() ? std::to_string(font) : name);
  } else {
    line += "no station number";
  }
  int32_t trim[4] = {};
  nested.getTrim(&trim[0], &trim[1], &trim[2], &trim[3]);
  line += ", bleed " + std::to_string(nested.getBleed()) + ", trim " + std::to_string(trim[0]) +
          " " + std::to_string(trim[1]) + " " + std::to_string(trim[2]) + " " +
          std::to_string(trim[3]) + ", " + std::to_string(nested.getFlapCount()) + " flaps";
  std::printf("%s\n", line.c_str());
}

// Layers get a name but no paint, paint kind, picture or map, so each paint query is guarded by a
// layer test. The remaining parts are added only when the object has them.
void PrintLine(const jobstr* job, const QorDB::Object* object, size_t depth) {
  std::string line(2 * depth + 2, ' ');
  line += KindOf(object);
  if (object->isLayer()) {
    line += " \"" + static_cast<const QorDB::Layer*>(object)->getName() + "\"";
  }
  line += FlagsOf(object);
  if (!object->isLayer()) line += ", paint " + std::to_string(object->getPaint());
  if (const QorDB::Path* path = object->asPath()) {
    int curves = 0;
    for (const QorDB::PathSegment& segment : path->getSegments()) {
      if (segment.kind == QorDB::SegmentKind::kCurve) ++curves;
    }
    line += ", " + std::to_string(path->getSegmentCount()) + " segments (" +
            std::to_string(curves) + " curves)";
  }
  if (const QorDB::List* list = object->asList()) {
    line += ", " + std::to_string(list->getCount()) + " members";
  }
  if (!object->isLayer())
    line += std::string(", paint kind ") + PaintKindName(paifla(job, object->getPaint()));
  if (!object->isLayer() && paifla(job, object->getPaint()) == kPaintPlaced) {
    line += PlacedPictureOf(job, paipicget(job, object->getPaint()));
  }
  if (!object->isLayer() && paifla(job, object->getPaint()) == kPaintMapped) {
    // The reference is read as a map number only because the paint kind was found to be mapped.
    const int map = paipoi(job, object->getPaint())->ref;
    line += ", map " + std::to_string(map) + (mapisint(job, map) ? " internal" : " external");
  }
  if (const QorDB::ObjectCreator* creator = object->getObjectCreator()) {
    // Room for 0x, eight hexadecimal digits and the closing zero, 11 characters in all.
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", creator->getID());
    line += std::string(", creator ") + id;
    // A shape's size, which parameters may drive.
    if (const auto* shape = dynamic_cast<const credvdh*>(creator)) {
      // Only creators of this shape class report a size; others are listed by their id alone.
      int v = 0, h = 0;
      shape->GetSize(v, h);
      line += ", size " + std::to_string(v) + " x " + std::to_string(h);
    }
  }
  if (const QorDB::Text* text = object->asText())
    line += ", text \"" + TextCharacters(*text) + "\"";
  if (isStationNumberObject(job, object)) line += ", station number";
  std::printf("%s\n", line.c_str());
  // Asked again after the object's line is out, so that the nested line follows it. A picture
  // without nested parameters gives null and prints nothing more.
  if (!object->isLayer() && paifla(job, object->getPaint()) == kPaintPlaced) {
    const int picture = paipicget(job, object->getPaint());
    if (const NestedParameters* nested = picGetNestedParameters(job, picture)) {
      PrintNested(job, *nested, depth);
    }
  }
}

}  // namespace

std::string TextCharacters(const QorDB::Text& text) {
  // A parameter change is a 0 byte, its code and a 32-bit value; byte 31
  // ends the stream.
  const std::vector<uint8_t>& stream = text.getStream();
  std::string characters;
  // Stops at the end marker, or at the end of the stream when there is none.
  for (std::size_t i = 0; i < stream.size() && stream[i] != QorDB::textyp::kEndMarker; ++i) {
    if (stream[i] == QorDB::textyp::kParameterMarker) {
      // Skips the whole item, so value bytes that happen to equal a marker are not taken for one.
      // The loop's own increment adds the last step: with 6-byte items, a marker at 4 moves i to 9
      // and the next byte read is 10.
      i += QorDB::textyp::kParameterItemSize - 1;
    } else {
      characters.push_back(static_cast<char>(stream[i]));
    }
  }
  // A text holds a byte of Windows-1252 per character; the host prints UTF-8.
  return QorSys::platformCStringToUtf8(characters);
}

// Adds three layers, with positions counted from the border's top left corner. Paints are set by
// number, 1 to 7, and none is created here, so what the tree shows for them depends on the job's
// paint table.
void AddDemoArtwork(jobstr* job) {
  const int top = bortop(job);
  const int left = borlef(job);
  QorDB::Layer* artwork = laynew(job, "Artwork", 0, nullptr);
  QorDB::Path* curve = Curve(top + 10000, left + 10000);
  curve->setPaint(4);
  QorDB::objins(artwork, curve);

  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(5);
  QorDB::objins(compound, QorDB::rec2pat(top + 20000, left + 20000, top + 60000, left + 60000));
  QorDB::objins(compound, Curve(top + 30000, left + 30000));
  // Called once both members are in, since neither was given a paint of its own; the compound's
  // paint 5 is meant for them.
  compound->propagatePaint();
  QorDB::objins(artwork, compound);

  QorDB::Sequence* outer = QorDB::gronew();
  outer->setPaint(3);
  QorDB::Sequence* inner = QorDB::gronew();
  inner->setPaint(3);
  QorDB::Path* innerPath = Curve(top + 70000, left + 10000);
  innerPath->setPaint(6);
  QorDB::objins(inner, innerPath);
  // A group inside a group, so the path in it is printed two levels below the outer group.
  QorDB::objins(outer, inner);
  QorDB::Sequence* sequence = QorDB::topnew();
  sequence->setPaint(2);
  QorDB::Path* base = Curve(top + 80000, left + 10000);
  base->setPaint(4);
  QorDB::objins(sequence, base);
  QorDB::Text* text = QorDB::texnew();
  const std::string words = "on a path";
  // The stream handed over is plain characters, with no parameter items and no end marker.
  text->setStream(std::vector<uint8_t>(words.begin(), words.end()));
  QorDB::Text::Header header;
  header.originV = top + 80000;
  header.originH = left + 10000;
  header.boxHeight = 1000;
  header.boxWidth = 4000;
  text->setStreamHeader(header);
  // Must agree with the header: origin plus box height 1000 and width 4000 gives the bottom at top
  // + 81000 and the right edge at left + 14000.
  text->setBoundingBox({top + 80000, left + 10000, top + 81000, left + 14000});
  text->setPaint(7);
  QorDB::objins(sequence, text);
  QorDB::objins(outer, sequence);
  QorDB::objins(artwork, outer);

  QorDB::Layer* hidden = laynew(job, "Hidden notes", 0, nullptr);
  QorDB::Path* note = QorDB::rec2pat(top + 1000, left + 1000, top + 5000, left + 5000);
  note->setPaint(1);
  QorDB::objins(hidden, note);
  // The flag goes on the layer, not on the note inside it, and is set after the layer has its
  // content; the locked layer below is made the same way.
  layflamod(job, hidden, QorDB::kPropHidden, true);
  QorDB::Layer* fixed = laynew(job, "Fixed", 0, nullptr);
  QorDB::Path* mark = QorDB::rec2pat(top + 1000, left + 9000, top + 2000, left + 10000);
  mark->setPaint(1);
  QorDB::objins(fixed, mark);
  layflamod(job, fixed, QorDB::kPropLocked, true);
}

void PrintJobTree(const jobstr* job) {
  // The lambda carries the job along because the walk passes only the object and its depth, while
  // paints and pictures are looked up in the job.
  VisitJobObjects(
      job, [job](const QorDB::Object* object, size_t depth) { PrintLine(job, object, depth); });
  // The picture files the objects use, the contents of soft masks included.
  jobstr* walked = const_cast<jobstr*>(job);
  // The artwork visitor is given the mask visitor, and the list is read from the latter. It is
  // therefore declared first, to outlive the other, and its list is fetched only after the walk.
  UsedPicturesSoftmaskObjectsVisitor masks(walked, 0x20000, 0, 0x8820000, 0);
  UsedPicturesVisitor artwork(walked, 0x20000, 0, &masks, 0x8820000, 0);
  // A job without an object tree is not walked, and the count printed is then that of an unfilled
  // list.
  if (QorDB::SpatialTree* tree = jobGetSpahan(walked)) QorDB::AcceptVisitor(artwork, tree);
  const std::vector<UsedPictureEntry>& used = masks.GetUsedPictures();
  std::printf("  %zu used picture file(s)\n", used.size());
  for (const UsedPictureEntry& entry : used) {
    // An entry without a file prints an empty path. The path string lives until the printf call
    // ends, so its characters stay valid while they are printed.
    std::printf("    paint %u%s: %s\n", static_cast<unsigned>(entry.paint),
                entry.inSoftMask ? " (in a soft mask)" : "",
                entry.file ? entry.file->getFullPathAsUtf8().c_str() : "");
  }
}

}  // namespace TivaneHost
