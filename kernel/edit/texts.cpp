/*
 * Builds, copies, edits and re-lays text objects whose content is a byte stream of parameter
 * changes mixed with one- or two-byte characters. Edits and copies do not patch a stream: a walker
 * reads the old one item by item, and a new one is written with the same header and a new end
 * marker. MakeText turns a finished stream into an object by measuring its box and taking the
 * first run's paint, and the object owns the stream only when creation succeeds. Step-by-step
 * building shares one pending stream per process, so texbeg has to come before texadd and texend.
 * Cached outlines carry paints and positions of their own, so each copying function transforms
 * them, maps them or leaves them off.
 */
#include <kernel/edit/texts.h>
#include <kernel/job/job_refresh_services.h>

#include "kernel/edit/text_stream_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/fonts_controller.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/edit/transform.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameters.h>

#include <appcore/font_caching.h>
#include <appcore/logger.h>
#include <appcore/text_layout.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using TivaneCore::kTextFont;
using TivaneCore::kTextPaint;
using TivaneCore::kTextParameterCount;
using TivaneCore::kTextVariable;

// ---- Walking streams ----------------------------------------------------------------

TextStreamWalker::TextStreamWalker(const QorDB::textyp& stream, TivaneCore::FontCaching* cache)
    : mPosition(stream.GetBufferStart()), mEnd(stream.GetBufferEnd()), mCache(cache) {}

// The script decides which bytes lead a two-byte character, so a walker made without a cache
// splits characters by the table of script 0 alone.
int TextStreamWalker::ScriptOf(int font) const { return mCache ? mCache->GetFontScript(font) : 0; }

// Items point into the walked buffer, so the stream must outlive the walker and its items and must
// not change meanwhile. At the end the position stays put, so further calls keep returning false.
bool TextStreamWalker::Next(TextStreamItem& item) {
  // The end marker counts only where an item starts. The same byte inside a parameter value or as
  // the second byte of a character is consumed below and never tested here.
  if (mPosition >= mEnd || *mPosition == QorDB::textyp::kEndMarker) return false;
  item = TextStreamItem{};
  item.begin = mPosition;
  if (*mPosition == QorDB::textyp::kParameterMarker) {
    // Keeps the reads of the code and the value inside the buffer. Moving to the end makes later
    // calls return false and AtParameterOrEnd return true.
    if (mEnd - mPosition < static_cast<std::ptrdiff_t>(QorDB::textyp::kParameterItemSize)) {
      mPosition = mEnd;
      return false;
    }
    item.parameter = true;
    item.code = mPosition[1];
    item.value = QorDB::texparvalue(mPosition, mEnd);
    mPosition += QorDB::textyp::kParameterItemSize;
    // The new script applies from the next character on, so the font change has to be handled
    // before that character is split.
    if (item.code == kTextFont) mScript = ScriptOf(item.value);  // scriptchange
  } else {
    item.character = *mPosition++;
    // If 129 is a lead byte in the current script, the bytes 129 and 64 give 129 * 256 + 64 =
    // 33088 as one character. A lead byte that is the last in the buffer stays a one-byte
    // character.
    if (QorDB::scriptTable(mScript)[static_cast<size_t>(item.character)] && mPosition < mEnd) {
      item.character = item.character * 256 + *mPosition++;
    }
  }
  item.end = mPosition;
  return true;
}

// Called right after Next has returned a variable change, this tells whether the run is empty,
// that is, whether no character follows directly.
bool TextStreamWalker::AtParameterOrEnd() const {
  return mPosition >= mEnd || *mPosition == QorDB::textyp::kParameterMarker ||
         *mPosition == QorDB::textyp::kEndMarker;
}

// The array is zeroed first, then texparres fills in the starting values. Writers compare against
// these, so a parameter still at its default is not written to the stream.
TextParameters DefaultTextParameters() {
  TextParameters parameters{};
  TivaneCore::texparres(parameters.data());
  return parameters;
}

namespace {

// Frees an object made here and never put into a list.
struct ObjectRemover {
  void operator()(QorDB::Object* object) const { QorDB::objrem(object); }
};
using ObjectHolder = std::unique_ptr<QorDB::Object, ObjectRemover>;

// The current job serves only when no job is given. A job without a cache yields null and does not
// fall back to the current job's fonts.
TivaneCore::FontCaching* FontsOf(const jobstr* job) {
  if (job) return job->fontCache;
  return curjob ? curjob->fontCache : nullptr;
}

// Only values above 0 count, since 0 ends a run. MakeText uses this to keep a text that has
// nothing to measure yet but holds a variable.
bool HasVariableRun(const QorDB::textyp& stream) {
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) {
    if (item.parameter && item.code == kTextVariable && item.value > 0) return true;
  }
  return false;
}

// The paint of the first run: the first paint change before any character,
// else the default.
std::optional<uint16_t> LeadingPaint(const QorDB::textyp& stream) {
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  // Stops at the first character. A font change, paint 5, "A", paint 7 gives 5, while "A", paint 7
  // gives nothing, which callers can tell apart from a real paint 0.
  while (walker.Next(item) && item.parameter) {
    if (item.code == kTextPaint) return static_cast<uint16_t>(item.value);
  }
  return std::nullopt;
}

bool HasLeadingPaint(const QorDB::textyp& stream) { return LeadingPaint(stream).has_value(); }

uint16_t FirstPaint(const QorDB::textyp& stream) { return LeadingPaint(stream).value_or(0); }

// Copies the raw bytes, so a two-byte character or an unknown parameter goes over unchanged. The
// item must come from another stream, because inserting a vector's own range into itself is not
// allowed.
void AppendItem(QorDB::textyp& stream, const TextStreamItem& item) {
  stream.buffer.insert(stream.buffer.end(), item.begin, item.end);
}

// The caller owns the result, which has an empty buffer: only the header is copied, and the caller
// must add the end marker after the items.
QorDB::textyp* NewStreamWithHeader(const QorDB::textyp& source) {
  auto* stream = new QorDB::textyp();
  stream->header = source.header;
  return stream;
}

// The text-building state of the process.
struct PendingText {
  // Set by texbeg and given up by texend; null means that no text is being built. `written` holds
  // the parameter values last put into this stream, so texadd adds just the differences.
  std::unique_ptr<QorDB::textyp> stream;
  QorDB::Path* path = nullptr;
  TextParameters written{};
};

PendingText& Pending() {
  static PendingText pending;
  return pending;
}

bool NoFonts() { return gFontList.GetFontCount() == 0; }

// A copy of the text's stream with its paint codes mapped; null for no text.
std::unique_ptr<QorDB::textyp> MappedStream(const QorDB::Text& text,
                                            const std::function<int(int)>& map) {
  // Has to stay alive through the loop below, whose items point into its buffer.
  const QorDB::textyp source = text.getTextStream();
  auto stream = std::unique_ptr<QorDB::textyp>(NewStreamWithHeader(source));
  if (!HasLeadingPaint(source)) {
    // The text's own paint stands for the paint of its first run.
    stream->AddParameterValue(kTextPaint, map ? map(text.getPaint()) : text.getPaint());
  }
  TextStreamWalker walker(source, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) {
    // With no map every item is copied byte for byte. With one, paint changes are rewritten and
    // everything else still goes over unchanged.
    if (item.parameter && item.code == kTextPaint && map) {
      stream->AddParameterValue(kTextPaint, map(item.value));
    } else {
      AppendItem(*stream, item);
    }
  }
  // The walker stops ahead of the source's end marker without returning it, so the copy needs one
  // of its own.
  stream->AddEndMarker();
  return stream;
}

// The outlines a text is drawn with: those cached with it, else a group
// built now from its fonts (not cached: the source stays as it is), which
// `built` then owns. Null when the text draws nothing. A copy made from these
// has the same outlines whether or not the source had them cached (a
// redraw or the job's activation caches them).
const QorDB::Object* DrawnOutlines(const QorDB::Text& text, ObjectHolder& built) {
  // Cached outlines still belong to the text, and built ones to the caller's holder. The caller
  // must not free the result and must keep the holder alive while using it.
  if (const QorDB::Object* cached = text.getPaths()) return cached;
  built.reset(texvectorize(const_cast<QorDB::Text*>(&text)));
  const QorDB::List* list = built ? built->asList() : nullptr;
  // A group without members counts as nothing drawn and is freed at once, so callers need only
  // test for null.
  if (!list || !list->getHeader()) {
    built.reset();
    return nullptr;
  }
  return built.get();
}

// Outlines of the source with every paint mapped, as a new group.
QorDB::Object* MappedOutlines(const QorDB::Text& text, const std::function<int(int)>& map) {
  // Works on cached outlines only and builds none: without them the result is null, and the copy
  // is left without outlines. The caller takes over the new group.
  QorDB::Object* outlines = text.getPaths();
  const QorDB::List* list = outlines ? dynamic_cast<const QorDB::List*>(outlines) : nullptr;
  if (!list) return nullptr;
  QorDB::Sequence* group = QorDB::gronew();
  // The group keeps the (mapped) paint its outlines print through.
  if (list->getPaint() != QorDB::getdefgropai()) {
    group->setPaint(static_cast<uint16_t>(map(list->getPaint())));
  }
  for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
    QorDB::Object* copy = QorDB::objdup(member);
    // A member that cannot be duplicated is left out, and the remaining ones are still copied.
    if (!copy) continue;
    copy->setPaint(static_cast<uint16_t>(map(member->getPaint())), true);
    QorDB::addontop(group, copy);
  }
  return group;
}

// Ownership passes in two steps: texcre takes the stream only when it returns a text, so it is
// released only then and otherwise freed here. No path is handed on, so the box is measured from
// the stream alone.
QorDB::Text* MakeCopy(jobstr* job, std::unique_ptr<QorDB::textyp> stream) {
  QorDB::Text* text = texcre(job, stream.get(), nullptr);
  if (text) static_cast<void>(stream.release());
  return text;
}

}  // namespace

// Writes just the parameters that differ and records them as written. With font 3 and paint 5
// wanted, and font 3 and paint 0 written, only the paint change is added. Both arrays need
// kTextParameterCount entries.
void texparinsert(QorDB::textyp& stream, const int32_t* wanted, int32_t* written) {
  if (!wanted || !written) return;
  // The missing-font marker goes ahead of the font change it concerns.
  static constexpr int kOrder[] = {TivaneCore::kTextMissingFont};
  for (const int code : kOrder) {
    if (wanted[code] != written[code]) {
      stream.AddParameterValue(code, wanted[code]);
      // Recording the value here makes the loop below skip this code, so it is not written twice.
      written[code] = wanted[code];
    }
  }
  for (int code = 0; code < kTextParameterCount; ++code) {
    if (wanted[code] == written[code]) continue;
    stream.AddParameterValue(code, wanted[code]);
    written[code] = wanted[code];
  }
}

// ---- Building ---------------------------------------------------------------------------

int texbeg(QorDB::Path* path, const QorDB::mattyp& matrix, int originV, int originH, int boxHeight,
           int boxWidth) {
  // Without fonts nothing is begun, and whatever was pending before stays as it was.
  if (NoFonts()) return -1;
  PendingText& pending = Pending();
  pending.path = path;
  // Replacing the stream frees one left over from a texbeg that no texend followed.
  pending.stream = std::make_unique<QorDB::textyp>();
  QorDB::Text::Header& header = pending.stream->header;
  header.originV = originV;
  header.originH = originH;
  header.boxHeight = boxHeight;
  header.boxWidth = boxWidth;
  header.a = matrix.a;
  header.b = matrix.b;
  header.c = matrix.c;
  header.d = matrix.d;
  // Has to restart with each stream: values remembered from the previous text would suppress
  // changes that the new stream still needs.
  pending.written = DefaultTextParameters();
  return 0;
}

int texbeg(int originV, int originH) {
  QorDB::mattyp identity;
  QorDB::matone(identity);
  return texbeg(nullptr, identity, originV, originH, 0, 0);
}

int texbegang(const QorDB::mattyp& matrix, int originV, int originH, int boxHeight, int boxWidth,
              QorDB::mattyp* second) {
  // The second matrix, when given, is used in place of the first; the two are not combined.
  return texbeg(nullptr, second ? *second : matrix, originV, originH, boxHeight, boxWidth);
}

void texadd(const int* parameters, const char* characters) {
  PendingText& pending = Pending();
  // An empty string adds nothing, not even its parameter changes. Those are not recorded as
  // written either, so a later call still adds them.
  if (NoFonts() || !pending.stream || !characters || !*characters) return;
  // Null parameters leave the characters with those of the previous call, or with the defaults at
  // the start of a text.
  if (parameters) {
    TextParameters wanted{};
    std::copy(parameters, parameters + kTextParameterCount, wanted.begin());
    texparinsert(*pending.stream, wanted.data(), pending.written.data());
  }
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (const char* c = characters; *c; ++c) pending.stream->AddChar(static_cast<uint8_t>(*c));
}

// Without a path the result is the text or null. With one it is a sequence holding the path and
// then the text, and the sequence comes back with the path alone when no text could be made.
QorDB::Object* texend(jobstr* job) {
  PendingText& pending = Pending();
  if (NoFonts() || !pending.stream) return nullptr;
  pending.stream->AddEndMarker();
  QorDB::Path* path = pending.path;
  pending.path = nullptr;
  QorDB::Text* text = texcre(job, pending.stream.get(), path);
  if (text) {
    // The text owns the stream now. Releasing it also leaves the pending state empty, so a second
    // texend returns null.
    static_cast<void>(pending.stream.release());
  } else {
    pending.stream.reset();
  }
  if (!path) return text;
  QorDB::Sequence* sequence = QorDB::topnew();
  QorDB::addontop(sequence, path);
  if (text) QorDB::addontop(sequence, text);
  return sequence;
}

QorDB::Object* texend(jobstr* job, int boxHeight, int boxWidth) {
  // The box size is put into the header before the text is made, because creation measures from
  // the header. Without a pending stream the call below returns null.
  if (Pending().stream) {
    Pending().stream->header.boxHeight = boxHeight;
    Pending().stream->header.boxWidth = boxWidth;
  }
  return texend(job);
}

QorDB::Object* texend(jobstr* job, int originV, int originH, int boxHeight, int boxWidth) {
  if (Pending().stream) {
    Pending().stream->header.originV = originV;
    Pending().stream->header.originH = originH;
  }
  return texend(job, boxHeight, boxWidth);
}

// ---- Objects from streams ---------------------------------------------------------------

namespace {

// On null the stream still belongs to the caller, otherwise to the text. `always` decides whether
// a text with nothing to measure is made all the same.
QorDB::Text* MakeText(jobstr* job, QorDB::textyp* stream, QorDB::Path* path, bool always) {
  if (!stream) return nullptr;
  QorSys::tn_rectangle<int> box;
  if (!TivaneCore::CalculateTextBoundingBox(FontsOf(job), *stream, path, box)) {
    // A text without a measurable box survives if it is asked for or holds a variable run. It gets
    // an empty box at its origin: an origin of 100, 200 gives top and bottom 100, left and right
    // 200.
    if (!always && !HasVariableRun(*stream)) return nullptr;
    box = {stream->header.originV, stream->header.originH, stream->header.originV,
           stream->header.originH};
  }
  // Keeps the object's own paint equal to that of its first run, or 0 when no paint change
  // precedes the first character.
  const uint16_t paint = FirstPaint(*stream);
  QorDB::Text* text = QorDB::texnew(box, stream);
  text->setPaint(paint);
  // The creator starts from the box's top left corner with an identity matrix; the text matrix in
  // the stream header is not repeated here.
  QorDB::setCreatorMatrix(text, {box.top, box.left, 1.0, 0.0, 0.0, 1.0});
  QorDB::setObjectCreator(text, CreateTextCreator(job));
  return text;
}

}  // namespace

// Null when nothing can be measured and no variable run is present. The caller must then free the
// stream.
QorDB::Text* texcre(jobstr* job, QorDB::textyp* stream, QorDB::Path* path) {
  return MakeText(job, stream, path, false);
}

// Makes a text even from an empty stream, so only a null stream gives null.
QorDB::Text* createText(jobstr* job, QorDB::textyp* stream, QorDB::Path* path) {
  return MakeText(job, stream, path, true);
}

// ---- Copies -------------------------------------------------------------------------------

QorDB::Text* texmov(jobstr* job, const QorDB::Text* text, int dv, int dh, bool moveOutlines) {
  if (!text) return nullptr;
  // A null map keeps the paints, but a stream without a leading paint still gets the text's own
  // one written in front.
  auto stream = MappedStream(*text, nullptr);
  stream->header.originV += dv;
  stream->header.originH += dh;
  QorDB::Text* copy = MakeCopy(job, std::move(stream));
  ObjectHolder built;
  // Outlines are fetched, or built, only for a copy that exists and is to carry them; otherwise
  // the copy is left without any.
  const QorDB::Object* outlines = copy && moveOutlines ? DrawnOutlines(*text, built) : nullptr;
  if (outlines) {
    QorDB::Object* moved = grolintra(job, const_cast<QorDB::Object*>(outlines), 0, 0, dv, dh, 1.0,
                                     0.0, 0.0, 1.0, true, false);
    if (moved) QorDB::texvecset(copy, moved);
  }
  return copy;
}

// A move by nothing that takes the outlines along, so a duplicate draws with the same shapes as
// its source.
QorDB::Text* texdup(QorDB::Text* text) { return texmov(GetTextJob(text), text, 0, 0, true); }

QorDB::Object* texlintra(jobstr* job, QorDB::Object* object, int fromV, int fromH, int toV, int toH,
                         double a, double b, double c, double d, const TransformOptions& options) {
  const QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return nullptr;
  const bool keepGeometry = options.KeepGeometry();
  const bool keepPaint = options.KeepPaint();
  const bool keepMasks = options.KeepSoftMasks();
  QorDB::textyp source = text->getTextStream();
  if (!keepGeometry) {
    QorDB::Text::Header& header = source.header;
    // The origin is mapped relative to the fixed point. With from 10, 20, to 110, 20, a = d = 2
    // and b = c = 0, the origin 15, 30 gives v = 5 and h = 10 and ends at 120, 40.
    const double v = header.originV - fromV;
    const double h = header.originH - fromH;
    header.originV = static_cast<int>(std::lround(toV + a * v + b * h));
    header.originH = static_cast<int>(std::lround(toH + c * v + d * h));
    QorDB::mattyp mapped;
    // Only the linear part is multiplied into the text matrix; the shift is already in the origin
    // above.
    QorDB::matmul(mapped, {a, b, c, d}, {header.a, header.b, header.c, header.d});
    header.a = mapped.a;
    header.b = mapped.b;
    header.c = mapped.c;
    header.d = mapped.d;
  }
  bool paintChanged = false;
  std::function<int(int)> map;
  if (!(keepPaint && keepMasks)) {
    // The map exists only if paints or masks may change. Otherwise it stays empty, and the
    // stream's paint changes are copied as they are.
    map = [&](int paint) {
      uint16_t result = static_cast<uint16_t>(paint);
      if (keepPaint) {
        // The paint stays; only its opacity mask follows the text.
        const paityp* record = paipoi(job, result);
        if (record && record->maskref != kNoSoftMask) {
          // The mask gets the same fixed point, shift and matrix as the text, so the two stay
          // aligned.
          const uint16_t mask = maslintra(job, record->maskref, fromV, fromH, toV - fromV,
                                          toH - fromH, a, b, c, d);
          result = paintAdjustSoftMask(job, result, mask);
        }
      } else {
        result = pailintra(job, result, fromV, fromH, toV - fromV, toH - fromH, a, b, c, d,
                           TransformOptions(keepMasks));
      }
      // Remembers whether at least one run got another paint. The old outlines would still carry
      // the former paints, so they are then not attached.
      paintChanged |= result != paint;
      return static_cast<int>(result);
    };
  }
  QorDB::Text transformed;
  transformed.setTextStream(std::move(source));
  QorDB::Text* copy = MakeCopy(job, MappedStream(transformed, map));
  // The outlines follow the text: transformed from those it is drawn with,
  // never built anew for the transformed text, which rounds its glyph points
  // otherwise and would make the result depend on whether they were cached.
  ObjectHolder built;
  // paintChanged gets its final value while MappedStream runs above, so this test has to stay
  // below the making of the copy.
  const QorDB::Object* drawn =
      copy && !keepGeometry && !paintChanged ? DrawnOutlines(*text, built) : nullptr;
  if (drawn) {
    QorDB::Object* outlines = grolintra(job, const_cast<QorDB::Object*>(drawn), fromV, fromH,
                                        toV - fromV, toH - fromH, a, b, c, d, keepMasks, keepPaint);
    if (outlines) QorDB::texvecset(copy, outlines);
  }
  return copy;
}

QorDB::Text* texsep(jobstr* job, QorDB::Text* text, int separation, int dv, int dh) {
  if (!text) return nullptr;
  // Each run's paint is replaced by what paisepone returns for the separation. The copy carries no
  // outlines, since the source's still have the full paints.
  auto stream = MappedStream(
      *text, [&](int paint) { return paisepone(job, static_cast<uint16_t>(paint), separation); });
  stream->header.originV += dv;
  stream->header.originH += dh;
  return MakeCopy(job, std::move(stream));
}

QorDB::Text* texsepdel(jobstr* job, QorDB::Text* text, int separation, int value) {
  if (!text) return nullptr;
  // One map serves the stream and the cached outlines, so the glyph shapes keep matching the runs
  // they were made from.
  const auto map = [&](int paint) {
    return paiseponeval(job, static_cast<uint16_t>(paint), separation, value, true);
  };
  QorDB::Text* copy = MakeCopy(job, MappedStream(*text, map));
  if (copy) {
    if (QorDB::Object* outlines = MappedOutlines(*text, map)) QorDB::texvecset(copy, outlines);
  }
  return copy;
}

QorDB::Text* texmappai(const QorDB::Text* text, const std::function<int(int)>& map) {
  if (!text || !map) return nullptr;
  std::unique_ptr<QorDB::Object> duplicate(QorDB::objdup(text));
  auto* copy = dynamic_cast<QorDB::Text*>(duplicate.get());
  if (!copy) return nullptr;
  // Replaces the content of a duplicate instead of going through texcre, so no job is needed and
  // the box is not measured again.
  copy->setTextStream(std::move(*MappedStream(*text, map)));
  copy->setPaint(static_cast<uint16_t>(map(text->getPaint())));
  // Outlines that came along with the duplicate would still show the unmapped paints.
  QorDB::texvecset(copy, nullptr);
  static_cast<void>(duplicate.release());
  return copy;
}

void texsetpai(QorDB::Text* text, const std::function<int(int)>& map) {
  if (!text || !map) return;
  // The stream has to be mapped before the text's own paint is set, because a stream without a
  // leading paint takes it from the text.
  text->setTextStream(std::move(*MappedStream(*text, map)));
  text->setPaint(static_cast<uint16_t>(map(text->getPaint())));
  QorDB::Object* outlines = text->getPaths();
  if (!outlines) return;
  // The group and the glyphs' compounds carry paints too (the text's and
  // their runs'): a print paints a group through its paint's soft mask, and
  // a saved compound's paths take the compound's paint. A group without a
  // paint of its own (the default group paint) stays so.
  std::vector<QorDB::Object*> pending{outlines};
  // Walks nested groups with an explicit list instead of recursion. Members are queued before
  // their group's paint is looked at, so a group with the default paint still has its members
  // mapped.
  while (!pending.empty()) {
    QorDB::Object* object = pending.back();
    pending.pop_back();
    if (const QorDB::List* list = dynamic_cast<const QorDB::List*>(object)) {
      for (QorDB::Object* member = list->getHeader(); member; member = member->getNext()) {
        pending.push_back(member);
      }
      if (object->getPaint() == QorDB::getdefgropai()) continue;
    }
    object->setPaint(static_cast<uint16_t>(map(object->getPaint())));
  }
}

QorDB::Text* texmodtra(jobstr* job, QorDB::Text* text, int other) {
  if (!text) return nullptr;
  QorDB::Text* copy = MakeCopy(job, MappedStream(*text, [&](int paint) {
                                 return paintAdjustTransparency(job, static_cast<uint16_t>(paint),
                                                                static_cast<uint16_t>(other));
                               }));
  // MakeText has given the copy a new creator; this puts the source's in its place.
  if (copy) QorDB::copyObjectCreator(copy, text);
  return copy;
}

QorDB::Text* texmodscr(jobstr* job, const QorDB::Text* text, uint16_t screen) {
  if (!text) return nullptr;
  const auto map = [&](int paint) {
    return paintAdjustScreen(job, static_cast<uint16_t>(paint), screen);
  };
  QorDB::Text* copy = MakeCopy(job, MappedStream(*text, map));
  if (copy) {
    // The outlines are mapped with the same screen change, but only if the source had them cached.
    if (QorDB::Object* outlines = MappedOutlines(*text, map)) QorDB::texvecset(copy, outlines);
    QorDB::copyObjectCreator(copy, text);
  }
  return copy;
}

void TextMapPaintCodes(QorDB::Text* text, const std::function<int(int)>& map) {
  if (!text || !map) return;
  // Built before the paint is set, since it may take the text's old paint as the leading one. With
  // a map that adds 1, paint 4 becomes 5 here; in the other order the stream would get 6.
  std::unique_ptr<QorDB::textyp> stream = MappedStream(*text, map);
  text->setPaint(static_cast<uint16_t>(map(text->getPaint())));
  text->setTextStream(std::move(*stream));
}

// ---- Stream editing -----------------------------------------------------------------------

QorDB::textyp* TextDeleteSelected(QorDB::textyp* stream, int first, int& last) {
  // A negative `last` means that nothing is selected, and the same stream comes back. Otherwise
  // the old stream is freed and a new one returned, so the caller must go on with the result only.
  // Positions count characters, not bytes, and both ends are included.
  if (!stream || last < 0) return stream;
  std::unique_ptr<QorDB::textyp> old(stream);
  QorDB::textyp* result = NewStreamWithHeader(*old);
  TextParameters current = DefaultTextParameters();
  // `current` follows the old stream and `written` the new one. Changes are written only when a
  // character needs them, so those of fully deleted runs disappear.
  TextParameters written = current;
  // The font cache is needed here so that a two-byte character counts as one position.
  TextStreamWalker walker(*old, FontsOf(nullptr));
  TextStreamItem item;
  int index = 0;
  while (walker.Next(item)) {
    if (item.parameter) {
      // The code is a byte read from the stream and can lie beyond the array.
      if (item.code < kTextParameterCount) current[static_cast<size_t>(item.code)] = item.value;
      // An empty variable run keeps its marker.
      if (item.code == kTextVariable && walker.AtParameterOrEnd()) {
        // No character follows that would cause the pending changes to be written, so without this
        // the empty run would vanish.
        texparinsert(*result, current.data(), written.data());
      }
      continue;
    }
    // With "ABCDE", first 1 and last 2, the characters "B" and "C" go and "ADE" stays.
    const bool kept = index < first || index > last;
    // Inside a variable run the parameters are written even for a deleted character, so a run that
    // loses all its characters leaves its marker behind.
    if (kept || current[kTextVariable] != 0) {
      texparinsert(*result, current.data(), written.data());
    }
    if (kept) AppendItem(*result, item);
    ++index;
  }
  result->AddEndMarker();
  // Tells the caller that the selection is gone; passing this value in again leaves the stream
  // unchanged.
  last = -1;
  return result;
}

namespace {

// Appends the characters of `bytes` (at most `length`, up to a 0 or a 31;
// a two-byte character is not split at the end); the number appended.
int AppendCharacters(QorDB::textyp& stream, const unsigned char* bytes, int length, int script) {
  // Counts characters, not bytes. Given length 3 and the bytes lead, second, lead, it appends two
  // bytes and returns 1.
  int count = 0;
  const auto& lead = QorDB::scriptTable(script);
  for (int i = 0; i < length && bytes[i] != 0 && bytes[i] != QorDB::textyp::kEndMarker;) {
    if (lead[bytes[i]]) {
      if (i + 1 >= length || bytes[i + 1] == 0) break;
      stream.AddChar(bytes[i]);
      stream.AddChar(bytes[i + 1]);
      i += 2;
    } else {
      stream.AddChar(bytes[i]);
      ++i;
    }
    ++count;
  }
  return count;
}

}  // namespace

QorDB::textyp* TextInsertString(QorDB::textyp* stream, int index, int& last, const int* parameters,
                                const unsigned char* bytes, int length, int id) {
  // With nothing to insert, the same stream comes back and `last` keeps its value. Past this point
  // the old stream is freed and only the result may be used.
  if (!stream || !bytes || bytes[0] == 0 || length <= 0) return stream;
  std::unique_ptr<QorDB::textyp> old(stream);
  QorDB::textyp* result = NewStreamWithHeader(*old);
  TivaneCore::FontCaching* cache = FontsOf(nullptr);
  TextParameters current = DefaultTextParameters();
  TextParameters written = current;
  TextStreamWalker walker(*old, cache);
  TextStreamItem item;
  int characterIndex = 0;
  bool inserted = false;
  const auto insertHere = [&] {
    // Without given parameters the new characters take those in force at this point of the old
    // stream.
    TextParameters wanted = current;
    if (parameters) std::copy(parameters, parameters + kTextParameterCount, wanted.begin());
    texparinsert(*result, wanted.data(), written.data());
    // The script comes from the font of the inserted characters, which may differ from the one the
    // walker has reached.
    const int count = AppendCharacters(*result, bytes, length, walker.ScriptOf(wanted[kTextFont]));
    // `last` becomes the position of the last inserted character: three characters at position 2
    // give 2 + 3 - 1 = 4.
    if (count > 0) last = characterIndex + count - 1;
    characterIndex += count;
    inserted = true;
  };
  while (walker.Next(item)) {
    if (item.parameter) {
      if (item.code < kTextParameterCount) current[static_cast<size_t>(item.code)] = item.value;
      if (item.code == kTextVariable && walker.AtParameterOrEnd()) {
        texparinsert(*result, current.data(), written.data());
        if (id != 0 && item.value == id) {
          // An empty run of this parameter receives the characters, with the
          // parameters in force there. The run at the insertion point is the
          // insertion itself: the characters go in once.
          const bool here = !inserted && characterIndex == index;
          // The characters fall into the run as it stands, so the walker's own script applies and
          // the given parameters are not used.
          const int count = AppendCharacters(*result, bytes, length, walker.Script());
          if (here) {
            if (count > 0) last = characterIndex + count - 1;
            inserted = true;
          }
          characterIndex += count;
        }
      }
      continue;
    }
    // Parameter changes ahead of this character have already been read. Between two runs, inserted
    // characters without parameters of their own therefore take those of the following run.
    if (!inserted && characterIndex >= index) insertHere();
    // Also restores the old parameters after an insertion that used others, because `written` then
    // differs from `current`.
    texparinsert(*result, current.data(), written.data());
    AppendItem(*result, item);
    ++characterIndex;
  }
  // Reached when the position lies at or past the end, or the old stream has no characters; the
  // characters are then appended.
  if (!inserted && index >= 0) insertHere();
  result->AddEndMarker();
  return result;
}

// ---- Checks and fonts -----------------------------------------------------------------------

namespace {

bool FlatPaint(const jobstr* job, int paint) {
  // Without a job or a paint record the paint counts as flat.
  const paityp* record = job ? paipoi(job, static_cast<uint16_t>(paint)) : nullptr;
  return !record || record->fla == kPaintFlat;
}

bool SpecialFont(int font, TivaneCore::FontCaching* cache) {
  // The sign test matters because negative numbers such as -1 have this bit set too; they are
  // judged by their outlines alone.
  return (font > 0 && (font & 0x10000000) != 0) || !TivaneCore::fontHasOutlines(font, cache);
}

}  // namespace

// Returns true at the first paint that is not flat, special font or character without a glyph.
// `printable` then covers only what came before that point, except that a special first run sets
// it at once.
bool textCheckPaintAndFont(jobstr* job, QorDB::Text* text, bool& printable) {
  printable = false;
  if (!text) return false;
  TivaneCore::FontCaching* cache = FontsOf(job);
  const QorDB::textyp stream = text->getTextStream();
  TivaneCore::TextLayoutCursor cursor(cache, stream);
  // The first run: its paint and font are those before the first character.
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  TextParameters first = DefaultTextParameters();
  while (walker.Next(item) && item.parameter) {
    if (item.code < kTextParameterCount) first[static_cast<size_t>(item.code)] = item.value;
  }
  // A font number unknown to the cache is judged by the default font instead.
  const int firstFont =
      cache && cache->HasFont(first[kTextFont]) ? first[kTextFont] : TivaneCore::fondef(cache);
  if (!FlatPaint(job, first[kTextPaint]) || SpecialFont(firstFont, cache)) {
    printable = true;
    return true;
  }
  // The cursor reports a parameter change as its negated code and a character as a positive one,
  // so a single loop sees both.
  for (int code = cursor.Next(); code != TivaneCore::TextLayoutCursor::kEnd; code = cursor.Next()) {
    if (code == -kTextPaint && !FlatPaint(job, cursor.Parameters()[kTextPaint])) return true;
    if (code == -kTextFont && SpecialFont(cursor.CurrentFont(), cache)) return true;
    // A space makes the text printable but needs no glyph, hence the two separate limits.
    if (code >= 32) printable = true;
    if (code > 32) {
      // Codes from 256 up are two-byte characters and give true without a glyph lookup.
      if (code >= 256 || !TivaneCore::HasGlyph(cursor.CurrentFont(), code, cache)) return true;
    }
  }
  return false;
}

int texfon(const jobstr* job, const char* name) {
  TivaneCore::FontCaching* cache = FontsOf(job);
  // A null name is treated like an empty one, which skips the search and leads to the default
  // font.
  const std::string wanted = name ? name : "";
  int number = -1;
  if (cache && !wanted.empty()) {
    if (TivaneCore::IsFontInstalled(wanted)) {
      number = TivaneCore::FontNameToNumber(wanted, 1, cache);
      // An installed font may have no number yet, and adding it to the cache gives it one.
      if (number < 0) number = cache->AddFont(wanted);
    } else if (const std::string standIn = TivaneCore::GetSubstituteFontName(wanted);
               !standIn.empty()) {
      // Not installed: the font fontconfig matches for the name stands in,
      // and the job's missing fonts and a message say so, as on opening.
      number = cache->AddFont(standIn);
      // The message goes out only when AddMissingFont returns true for this pair of names.
      if (cache->AddMissingFont(wanted, standIn)) {
        QorGen::MessageFormatted(TivaneCore::kFontMissingSeverity, 1, TivaneCore::kFontMissingText,
                                 wanted.c_str(), standIn.c_str());
      }
    }
  }
  if (number < 0) number = TivaneCore::fondef(cache);
  // These two values are logged as a missing font but still returned, so callers have to expect
  // them.
  if (number == -1 || number == static_cast<int>(0x80000000)) {
    TivaneCore::Logger::Instance().Add("Font " + wanted + " not present");
  }
  return number;
}

int texfonini() {
  FontsController& controller = FontsController::Instance();
  // The font list can be emptied behind the controller (ResetFontList when
  // the installed fonts change): its count of loaded families then no longer
  // says that fonts are there, and texts would be built and saved without
  // them.
  if (!controller.FontsAreLoaded() || NoFonts()) controller.ReloadFonts();
  // Tested again after the reload: 0 when fonts are there, 1 when there are still none.
  return controller.FontsAreLoaded() && !NoFonts() ? 0 : 1;
}

// ---- Copies into other jobs and texts along paths -----------------------------------------

QorDB::Path* TextBasePath(const QorDB::Text* text) {
  // Only a text whose direct parent is a text-on-path sequence has a base path. The first path
  // among the members is returned and stays in the group.
  const QorDB::List* parent = text ? text->getParent() : nullptr;
  if (!parent || !parent->hasProperties(QorDB::kPropTextSequence, true)) return nullptr;
  for (QorDB::Object* member = parent->getHeader(); member; member = member->getNext()) {
    if (QorDB::Path* path = member->asPath()) return path;
  }
  return nullptr;
}

QorDB::Text* textotex(const QorDB::Text* text, jobstr* destination, const jobstr* source,
                      cliboatyp* clipboard) {
  if (!text || !destination) return nullptr;
  const QorDB::textyp from = text->getTextStream();
  auto stream = std::unique_ptr<QorDB::textyp>(NewStreamWithHeader(from));
  // With 300 for the destination and 100 for the source, the origin moves by 200.
  stream->header.originV += rulv(destination) - rulv(source);
  stream->header.originH += rulh(destination) - rulh(source);
  const auto paint = [&](int value) {
    // Starts as the source's number, which therefore stands if paitopai leaves it alone.
    uint16_t mapped = static_cast<uint16_t>(value);
    paitopai(destination, source, static_cast<uint16_t>(value), clipboard, &mapped);
    return static_cast<int>(mapped);
  };
  // Font numbers belong to each job's font cache: a font goes over by name.
  TivaneCore::FontCaching* sourceFonts = source ? source->fontCache : nullptr;
  TivaneCore::FontCaching* destinationFonts = destination->fontCache;
  const auto font = [&](int value) {
    // Without both caches, or for a font the source does not know, the number goes over unchanged.
    if (!sourceFonts || !destinationFonts || !sourceFonts->HasFont(value)) return value;
    return destinationFonts->AddFont(sourceFonts->GetFontName(value));
  };
  if (!HasLeadingPaint(from)) stream->AddParameterValue(kTextPaint, paint(text->getPaint()));
  // Walks with the source's fonts, because the numbers in this stream and the splitting of its
  // two-byte characters belong to that job.
  TextStreamWalker walker(from, sourceFonts);
  TextStreamItem item;
  while (walker.Next(item)) {
    if (!item.parameter) {
      AppendItem(*stream, item);
    } else if (item.code == kTextPaint) {
      stream->AddParameterValue(kTextPaint, paint(item.value));
    } else if (item.code == kTextVariable) {
      // The value 0 ends a variable run and must stay 0. Other numbers are mapped through the
      // clipboard if there is one, else directly between the jobs.
      const int id = item.value == 0 ? 0
                     : clipboard     ? partopar(item.value, clipboard)
                                     : partopar(source, destination, item.value);
      stream->AddParameterValue(kTextVariable, id);
    } else if (item.code == kTextFont || item.code == TivaneCore::kTextMissingFont) {
      // The missing-font marker holds a font number as well and needs the same mapping.
      stream->AddParameterValue(item.code, font(item.value));
    } else {
      AppendItem(*stream, item);
    }
  }
  stream->AddEndMarker();
  QorDB::Text* copy = MakeCopy(destination, std::move(stream));
  if (copy) {
    // MakeText has set the first run's paint, which can differ from the paint the source text
    // itself carries.
    copy->setPaint(static_cast<uint16_t>(paint(text->getPaint())));
    TivaneLib::FitTextInTextbox(destination, copy);
  }
  return copy;
}

// Nonzero lets texpatupd dissolve text-on-path groups that have only one live part left.
int checkInvalidTups = 1;

namespace {

// The text-on-path sequences of a tree, in walking order.
class TupCollector : public QorDB::ObjectVisitor {
 public:
  TupCollector() : QorDB::ObjectVisitor(0, 0, 0, 0) {}
  bool VisitTup(QorDB::Sequence* sequence) override {
    // The groups are only collected here, because texpatupd inserts and removes objects, which
    // must not happen while the tree is being walked.
    found.push_back(sequence);
    return false;
  }
  std::vector<QorDB::Sequence*> found;
};

bool IsLiveText(const QorDB::Object* object) {
  return object->isText() && !object->hasProperties(QorDB::kPropDeleted, true);
}

// The text laid anew along `path`: its origin and box follow the path's box
// in the frame of the text matrix.
QorDB::Text* RelaidText(jobstr* job, const QorDB::Text& text, QorDB::Path* path) {
  QorDB::textyp stream = text.getTextStream();
  QorDB::Text::Header& header = stream.header;
  const QorDB::mattyp matrix{header.a, header.b, header.c, header.d};
  // Brings the path into the frame of the text matrix, where the text box is upright.
  QorDB::Path* inverse = QorDB::patinv(path, matrix);
  if (!inverse) return nullptr;
  const QorSys::tn_rectangle<int> box = inverse->getBoundingBox();
  // patinv may return the path itself, so only a different object marked as temporary is freed,
  // and only after its box has been read.
  if (inverse != path && inverse->hasProperties(QorDB::kPropTempMark, true)) QorDB::objrem(inverse);
  const auto rounded = [](double value) {
    // Clamped first, because converting a double outside the range of int is undefined.
    return static_cast<int>(std::clamp<double>(std::round(value), INT32_MIN, INT32_MAX));
  };
  // Takes the box corner back through the matrix. With a = d = 2, b = c = 0, top 50 and left 30,
  // the origin becomes 100, 60.
  header.originV = rounded(box.top * matrix.a + box.left * matrix.b);
  header.originH = rounded(box.top * matrix.c + box.left * matrix.d);
  // The size stays in the text's own frame, unlike the origin. Subtracting as doubles avoids an
  // integer overflow for very large boxes.
  header.boxHeight = rounded(static_cast<double>(box.bottom) - box.top);
  header.boxWidth = rounded(static_cast<double>(box.right) - box.left);
  auto owned = std::make_unique<QorDB::textyp>(std::move(stream));
  // Measured along the given path, not the inverted one, which may already be freed.
  QorDB::Text* relaid = texcre(job, owned.get(), path);
  if (relaid) static_cast<void>(owned.release());
  return relaid;
}

}  // namespace

void texpatupd(jobstr* job) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  TupCollector tups;
  QorDB::AcceptVisitor(tups, tree);
  for (QorDB::Sequence* group : tups.found) {
    QorDB::Path* path = nullptr;
    QorDB::Text* text = nullptr;
    int texts = 0;
    int paths = 0;
    for (QorDB::Object* member = group->getHeader(); member; member = member->getNext()) {
      const bool live = !member->hasProperties(QorDB::kPropDeleted, true);
      if (member->hasProperties(QorDB::kPropSelected | QorDB::kPropPath, false) &&
          member->getCreationLevel() == 0) {
        // If several members qualify, the last path is used, whereas below the first live text is.
        path = member->asPath();
      }
      if (IsLiveText(member)) {
        if (!text) text = member->asText();
        ++texts;
      }
      if (live && member->hasProperties(QorDB::kPropCompound | QorDB::kPropPath, true)) ++paths;
    }
    if (path && text) {
      const bool selected = text->hasProperties(QorDB::kPropSelected, true);
      // A selected text is only copied, without outlines; one that is not selected is laid out
      // again along the path.
      QorDB::Text* fresh = selected ? texmov(job, text, 0, 0, false) : RelaidText(job, *text, path);
      if (fresh) {
        QorDB::flaset(fresh, selected ? 0x90000u : QorDB::kPropNewlyShown);
        fresh->setPaint(text->getPaint());
        // The old text marks the place in the group, so the new one goes in before the old one is
        // taken out.
        QorDB::insert(text, fresh);
        // A text with a nonzero creation level goes through the undoable removal, any other is
        // freed at once. `text` must not be used after this.
        if (text->getCreationLevel() != 0) {
          QorDB::remove(text, true);
        } else {
          QorDB::objrem(text);
        }
      }
    }
    // A text-on-path group left with only its text or only its path.
    if (checkInvalidTups != 0 && !group->hasProperties(QorDB::kPropDeleted, true) &&
        texts + paths == 1) {
      // The counts from the first pass still hold here, since a re-laid text replaces exactly one
      // other.
      for (QorDB::Object* member = group->getHeader(); member; member = member->getNext()) {
        if (member->hasProperties(QorDB::kPropDeleted, true)) continue;
        // The group stays behind hidden by the undoable removal.
        if (QorDB::Object* copy = QorDB::objdup(member)) {
          // The copy of the remaining member takes its place next to the group. If no copy can be
          // made, the group stays as it is.
          QorDB::insert(group, copy);
          QorDB::remove(group, true);
        }
        // Only the single live member matters, and its group may just have been removed, so the
        // walk must not go on.
        break;
      }
    }
  }
}

namespace {

// The job model's refreshes lay out the texts along changed paths through this.
[[maybe_unused]] const bool gPathTextsInstalled = TivaneLib::JobModel::SetRefreshStep(
    TivaneLib::JobModel::RefreshStep::kRelayPathTexts, [](jobstr* job) {
      // Registered while the program's static objects are initialized; the step reports 0 whatever
      // texpatupd found.
      texpatupd(job);
      return 0;
    });

}  // namespace
