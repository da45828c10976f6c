/*
 * Links texts to parameters, which a text refers to through its paints and through runs opened by
 * kTextVariable items in its stream. CodeValues reads such items and RewriteCodes changes their
 * values in place, which serves searching, collecting and unlinking. Refreshing works on a copy of
 * the stream: TextParameterUpdate replaces each run by the parameter's current value, builds a new
 * text and passes it to FitTextInTextbox, which may shrink it and replace it again. Callers must
 * therefore go on with the object they get back. The visitors at the end apply fitting, or search
 * for it, in existing texts.
 */
#include <kernel/edit/text_creator.h>

#include "kernel/edit/text_stream_p.h"

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/texts.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/parameters/parameter_paints.h>
#include <kernel/parameters/parameters.h>

#include <appcore/localization.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using TivaneCore::kTextFittedSize;
using TivaneCore::kTextPaint;
using TivaneCore::kTextSize;
using TivaneCore::kTextVariable;

TextCreator::TextCreator(jobstr* job) : Creator(job, kCreatorText) {}

// A copied creator starts with file index 0; assignment below does not reset the index.
TextCreator::TextCreator(const TextCreator& other) : Creator(other) { SetFileIndex(0); }

TextCreator& TextCreator::operator=(const TextCreator& other) {
  Creator::operator=(other);
  return *this;
}

TextCreator::~TextCreator() = default;

Creator* TextCreator::Clone() const { return new TextCreator(*this); }

Creator* TextCreator::Copy(cliboatyp* context) {
  // The copy belongs to the job the objects are copied into.
  Creator* copy = Clone();
  // Without a context the copy keeps the job of this creator.
  if (copy && context) copy->SetJob(context->destination);
  return copy;
}

namespace {

// Calls `visit` with the value of every code-49 item of the text's stream,
// and lets it rewrite the value.
template <class Visit>
bool RewriteCodes(QorDB::Text* text, int code, Visit visit) {
  // The work is done on a copy of the stream, and the text sees it only through setTextStream,
  // which is called only if a value really changed.
  QorDB::textyp stream = text->getTextStream();
  bool changed = false;
  uint8_t* p = stream.buffer.data();
  uint8_t* end = p + stream.buffer.size();
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) {
    if (!item.parameter || item.code != code) continue;
    int32_t value = item.value;
    visit(value);
    if (value != item.value) {
      // The four-byte value starts two bytes into the item, so an item needs 6 bytes. Overwriting
      // it keeps the item's length, and the walker's position in the same buffer stays valid.
      uint8_t* at = p + (item.begin - stream.GetBufferStart());
      if (end - at >= 6) std::memcpy(at + 2, &value, sizeof value);
      changed = true;
    }
  }
  if (changed) text->setTextStream(std::move(stream));
  return changed;
}

// Values come in stream order, with duplicates and zeros kept.
std::vector<int32_t> CodeValues(const QorDB::textyp& stream, int code) {
  std::vector<int32_t> values;
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) {
    if (item.parameter && item.code == code) values.push_back(item.value);
  }
  return values;
}

}  // namespace

QorDB::Object* TextCreator::ParameterUpdate(QorDB::Object* object, int parameter, bool keepLinks) {
  return TextParameterUpdate(GetJob(), object, parameter, keepLinks);
}

int TextCreator::FindParameter(QorDB::Object* object, int parameter) const {
  const QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return Creator::FindParameter(object, parameter);
  // For texts the answer comes from the stream alone: first the paints, then the variable runs.
  // Parameter 0 asks whether any run refers to an existing parameter.
  for (const int32_t paint : CodeValues(text->getTextStream(), kTextPaint)) {
    if (FindParameterInPaint(GetJob(), static_cast<uint16_t>(paint), parameter)) return 1;
  }
  for (const int32_t value : CodeValues(text->getTextStream(), kTextVariable)) {
    if (parameter == 0 ? parexists(GetJob(), value) : value == parameter) return 1;
  }
  return 0;
}

int TextCreator::GetParameters(QorDB::Object* object, std::set<int>& parameters) {
  const int result = Creator::GetParameters(object, parameters);
  const QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return result;
  if (const jobstr* job = GetJob()) {
    for (const int32_t paint : CodeValues(text->getTextStream(), kTextPaint)) {
      GetParameterIDsInPaint(job, static_cast<uint16_t>(paint), parameters);
    }
  }
  for (const int32_t value : CodeValues(text->getTextStream(), kTextVariable)) {
    parameters.insert(value);
  }
  // Counts the whole set, including whatever the caller had put in before.
  return static_cast<int>(parameters.size());
}

bool TextCreator::UnlinkAllParameters(QorDB::Object* object) {
  const bool base = Creator::UnlinkAllParameters(object);
  QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return base;
  bool unlinked = false;
  if (jobstr* job = GetJob()) {
    unlinked = RewriteCodes(text, kTextPaint,
                            [job](int32_t& paint) { paint = UnlinkParametersOnPaint(job, paint); });
  }
  // RewriteCodes stands left of the `||` so that it runs even when a paint was already unlinked.
  unlinked = RewriteCodes(text, kTextVariable, [](int32_t& v) { v = 0; }) || unlinked;
  bool fitted = false;
  // `fitted` records that such an item exists at all, since RewriteCodes reports only values that
  // changed. Fitted sizes do not count towards the result.
  RewriteCodes(text, kTextFittedSize, [&fitted](int32_t& v) {
    fitted = true;
    v = 0;
  });
  if (fitted) QorDB::texvecset(text, nullptr);
  return base || unlinked;
}

void TextCreator::Register() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The registered creator has no job.
  QorDB::registerCreator(kCreatorText, new TextCreator(nullptr));
}

TextCreator* CreateTextCreator(jobstr* job) { return new TextCreator(job); }

// Null for an object without a valid creator or with a creator of another kind.
jobstr* GetTextJob(const QorDB::Object* text) {
  const auto* creator = dynamic_cast<const TextCreator*>(QorDB::getValidObjectCreator(text));
  return creator ? creator->GetJob() : nullptr;
}

// ---- Parameter texts ---------------------------------------------------------------------

namespace {

constexpr size_t kParameterTextRoom = 2000;

// The text of parameter `id` as a text shows it, in the platform character
// set (Windows-1252, the kernel's text encoding), cut to the room of
// GetParameterText. False when the value holds a character the set cannot
// hold: `text` then has '?' in its place and `lost` names it.
bool ParameterText(const jobstr* job, int id, std::string& text, char32_t& lost) {
  lost = 0;
  // A missing parameter is no failure: the text shows three dashes and the caller goes on.
  if (!parexists(job, id)) {
    text = "---";
    return true;
  }
  std::string value = GetParameterStringValue(job, id);
  // An empty value of a Kexel parameter becomes two spaces, so the run still holds characters. The
  // exception is a parameter that is not a user parameter while artque is 1.
  if (value.empty() && (artque != 1 || isUserParameter(id))) {
    const partyp* parameter = parpoi(job, id);
    if (parameter && parameter->IsKexelParameter()) value = "  ";
  }
  const bool exact = QorSys::utf8ToPlatformStringExact(value, text, &lost);
  // One byte per character: any cut falls between characters.
  if (text.size() > kParameterTextRoom - 1) text.resize(kParameterTextRoom - 1);
  return exact;
}

}  // namespace

const char* GetParameterText(const jobstr* job, int id) {
  // The next call overwrites this buffer, so a caller must copy the text it wants to keep.
  // Characters that cannot be held show as '?' here, as `lost` is ignored.
  static char buffer[kParameterTextRoom];
  std::string text;
  char32_t lost = 0;
  ParameterText(job, id, text, lost);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

// ---- Variable-text update -------------------------------------------------------------------

namespace {

// The parameters in force at character `index`.
TextParameters ParametersAt(const QorDB::textyp& stream, int index) {
  // Starts from the defaults and applies each item up to the character. For index 2, characters 0
  // and 1 pass and the third one stops the walk, so items directly before it still count. An index
  // past the end gives the parameters at the end.
  TextParameters parameters = DefaultTextParameters();
  TextStreamWalker walker(stream, curjob ? curjob->fontCache : nullptr);
  TextStreamItem item;
  int characters = 0;
  while (walker.Next(item)) {
    if (item.parameter) {
      if (item.code < TivaneCore::kTextParameterCount) {
        parameters[static_cast<size_t>(item.code)] = item.value;
      }
    } else if (characters++ >= index) {
      break;
    }
  }
  return parameters;
}

// Replaces characters first to last of the stream by `characters`; false
// (stream unchanged) for invalid parameters. `first` becomes the index
// after the inserted characters.
bool ReplaceRun(QorDB::textyp*& stream, const char* characters, int id, int& first, int last) {
  std::string translated(characters);
  TivaneCore::TextTranslate(translated.data(), translated.size());
  // Read before the deletion, because the new characters shall take the parameters that held at
  // the start of the old ones.
  TextParameters parameters = ParametersAt(*stream, first);
  if (!TivaneCore::TextParametersValid(parameters.data())) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("INVALID TEXT PARAMETERS"), 4, 1);
    return false;
  }
  int deleteLast = last;
  // An empty run arrives with `last` one below `first` and skips the deletion. Both edit functions
  // return the stream to go on with, so the old pointer must not be used afterwards.
  if (deleteLast >= first) stream = TextDeleteSelected(stream, first, deleteLast);
  int inserted = -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(translated.c_str());
  stream = TextInsertString(stream, first, inserted, parameters.data(), bytes,
                            static_cast<int>(translated.size()), id);
  first = inserted >= 0 ? inserted + 1 : first;
  return true;
}

// The items of a stream up to its end, as bytes.
std::vector<uint8_t> ItemsOf(const QorDB::textyp& stream) {
  // Comparing only the items leaves out whatever the buffer holds behind the end of the stream.
  std::vector<uint8_t> items;
  TextStreamWalker walker(stream, nullptr);
  TextStreamItem item;
  while (walker.Next(item)) items.insert(items.end(), item.begin, item.end);
  return items;
}

}  // namespace

// Returns `object` itself when nothing changes, otherwise a new text; the old one is not deleted,
// so the caller has to compare the pointers. An id of 0 refreshes every linked run.
QorDB::Object* TextParameterUpdate(jobstr* job, QorDB::Object* object, int id, bool keepLink) {
  QorDB::Text* text = object ? object->asText() : nullptr;
  if (!text) return object;
  auto* work = new QorDB::textyp(text->getTextStream());
  int start = 0;
  int handledAtStart = 0;  // code-49 items at `start` already taken
  bool changed = false;
  bool anyRun = false;
  for (;;) {
    // Each pass walks from the beginning with a new walker, because ReplaceRun may have exchanged
    // `work`, and item pointers from the previous pass would be stale.
    TextStreamWalker walker(*work, job ? job->fontCache : nullptr);
    TextStreamItem item;
    int index = 0;
    int atStart = 0;
    bool open = false;
    bool stopped = false;
    int runStart = 0;
    int runId = 0;
    int runOrdinal = 0;
    while (walker.Next(item)) {
      if (!item.parameter) {
        ++index;
        continue;
      }
      if (item.code == kTextPaint && job) {
        // A paint made from parameters is made again from their values.
        const uint16_t paint = static_cast<uint16_t>(item.value);
        const uint16_t updated = paiupdpar(job, paint, id, keepLink);
        if (updated != paint) {
          const int32_t value = updated;
          // The new value has the same width, so the walker can go on over the changed buffer.
          std::memcpy(work->buffer.data() + (item.begin - work->GetBufferStart()) + 2, &value, 4);
          changed = true;
        }
        continue;
      }
      if (item.code != kTextVariable || index < start) continue;
      // Several markers can stand at one character index, so the index alone does not tell which
      // of them are done. The first handledAtStart of them are passed over.
      if (index == start && atStart++ < handledAtStart) continue;
      // The next marker ends the open run whatever its value. It is not used up: the next pass
      // meets it again and may open a run with it.
      if (open) {
        stopped = true;
        break;
      }
      if (id == 0 ? item.value != 0 : item.value == id) {
        open = true;
        anyRun = true;
        runStart = index;
        runId = item.value;
        runOrdinal = index == start ? atStart : 1;
        // Zeroing the opening marker keeps the characters but cuts the link to the parameter.
        if (!keepLink) {
          const int32_t zero = 0;
          std::memcpy(work->buffer.data() + (item.begin - work->GetBufferStart()) + 2, &zero, 4);
        }
      }
    }
    if (!open) break;
    // `index` counts the characters passed so far. A run opened at 4 and stopped at 9 covers
    // characters 4 to 8; an empty run gives `last` one below runStart.
    const int last = index - 1;
    const int handedId = stopped && last - runStart + 1 < 2 ? runId : -1;
    int first = runStart;
    std::string value;
    char32_t lost = 0;
    if (!ParameterText(job, runId, value, lost)) {
      // As a character typed into a text, a value the text encoding cannot
      // hold is refused rather than shown with stand-ins: the text stays.
      const partyp* parameter = parpoi(job, runId);
      QorGen::message(4, 1,
                      "The text cannot show the value of the parameter \"%s\": it holds U+%04X, "
                      "which a text cannot hold",
                      parameter ? parameter->GetKey().c_str() : "", static_cast<unsigned>(lost));
      // Runs and paints already updated in the working copy are dropped with it, so a refused
      // value leaves the text entirely as it was.
      delete work;
      return object;
    }
    if (!ReplaceRun(work, value.c_str(), handedId, first, last)) break;
    changed = true;
    // An emptied run leaves its two markers at one index: the pass moves on
    // past the opening one.
    handledAtStart = first == runStart ? runOrdinal : 0;
    // The search goes on behind the inserted value. If characters 4 to 8 become "abc", `first` is
    // 7, where the marker that stopped the run now stands.
    start = first;
    if (!stopped) break;
  }
  // A value equal to what the text already shows gives identical items, and the original object is
  // returned instead of an equal new one.
  if ((!anyRun && !changed) || ItemsOf(*work) == ItemsOf(text->getTextStream())) {
    delete work;
    return object;
  }
  // `work` goes to createText and is not deleted here. The named properties are not part of the
  // stream, so they are merged in separately.
  QorDB::Text* result = createText(job, work, nullptr);
  if (text->hasNamedProperties()) result->namedProperties().merge(text->namedProperties());
  TivaneLib::FitTextInTextbox(job, result);
  return result;
}

// ---- Fitting ----------------------------------------------------------------------------------

namespace TivaneLib {

namespace {

// True only if a fitted size other than 0 was present. The items stay in the stream with value 0,
// which the size lookups treat as no fitted size.
bool StripFittedSizes(QorDB::Text* text) {
  bool fitted = false;
  RewriteCodes(text, kTextFittedSize, [&fitted](int32_t& v) {
    if (v != 0) fitted = true;
    v = 0;
  });
  return fitted;
}

bool HasLinkedRun(const QorDB::Text& text) {
  for (const int32_t value : CodeValues(text.getTextStream(), kTextVariable)) {
    if (value != 0) return true;
  }
  return false;
}

}  // namespace

// The caller must own `text` and hold no other pointer to it: each shrinking step deletes it and
// puts a new text in its place.
bool FitTextInTextbox(jobstr* job, QorDB::Text*& text) {
  if (!text) return false;
  const bool asked = job && job->linkInfo && job->linkInfo->GetScaleTextToFit();
  if (!asked) {
    // When fitting is not asked for, the result of an earlier fit is taken back, and true is
    // returned only if there was one.
    if (!StripFittedSizes(text)) return false;
    QorDB::texvecset(text, nullptr);
    return true;
  }
  const QorDB::Text::Header header = text->getStreamHeader();
  if (header.boxHeight == 0 || header.boxWidth == 0 || !HasLinkedRun(*text)) return false;
  // Fitting starts again from the nominal sizes, so a text whose value became shorter can grow
  // back.
  StripFittedSizes(text);
  // The box widened by the step above and below, in the text's frame.
  const auto mapped = [&header](double v, double h) {
    return std::pair<double, double>{header.originV + header.a * v + header.b * h,
                                     header.originH + header.c * v + header.d * h};
  };
  // The limits are the upright rectangle around the mapped corners. For a turned box it is larger
  // than the box itself, so a text may pass a slanted edge and still count as fitting.
  double top = header.originV, bottom = top, left = header.originH, right = left;
  for (const auto& [v, h] :
       {mapped(-kFitStep, header.boxWidth), mapped(header.boxHeight + kFitStep, header.boxWidth),
        mapped(header.boxHeight + kFitStep, 0)}) {
    top = std::min(top, v);
    bottom = std::max(bottom, v);
    left = std::min(left, h);
    right = std::max(right, h);
  }
  bool changed = false;
  // Each pass lowers the sizes by one kFitStep, rebuilds the text and measures it again. A pass
  // reads the sizes the one before has written, so the reductions add up.
  for (;;) {
    const QorSys::tn_rectangle<int> box = QorDB::objrec(texvecvhswa(text, false));
    if (box.top >= top && box.bottom <= bottom && box.left >= left && box.right <= right) break;
    const QorDB::textyp source = text->getTextStream();
    auto* stream = new QorDB::textyp();
    stream->header = source.header;
    TextParameters current = DefaultTextParameters();
    TextParameters written = current;
    int effective = kFitMinimumSize;
    bool pending = false;
    bool tooSmall = false;
    TextStreamWalker walker(source, job ? job->fontCache : nullptr);
    TextStreamItem item;
    while (walker.Next(item)) {
      if (item.parameter) {
        if (item.code < TivaneCore::kTextParameterCount) {
          current[static_cast<size_t>(item.code)] = item.value;
        }
        // A size of 0 is passed over, so a stripped fitted size does not hide the nominal one.
        if ((item.code == kTextSize || item.code == kTextFittedSize) && item.value != 0) {
          effective = item.value;
        }
        if (effective < kFitMinimumSize) {
          tooSmall = true;
          break;
        }
        // Parameter items are not copied one by one. They are gathered in `current` and written
        // together before the next character, so the lowered size is in place before that
        // character.
        pending = true;
        continue;
      }
      if (pending) {
        current[kTextFittedSize] = effective - kFitStep;
        texparinsert(*stream, current.data(), written.data());
        pending = false;
      }
      stream->buffer.insert(stream->buffer.end(), item.begin, item.end);
    }
    if (tooSmall) {
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("TEXT/WILL NOT SCALE BELOW MINIMUM"), 2, 1);
      // The half-built stream is thrown away, and the text of the previous pass stays as the
      // result, with `changed` telling whether there was one.
      delete stream;
      break;
    }
    stream->AddEndMarker();
    // Possible only because `source` is a copy of the stream and not part of the deleted text.
    QorDB::objrem(text);
    text = createText(job, stream, nullptr);
    changed = true;
  }
  return changed;
}

FitTextVisitor::FitTextVisitor(jobstr* job)
    : QorDB::ObjectVisitor(0x20000, 0, 0x20000, 0), mJob(job) {}

bool FitTextVisitor::VisitText(QorDB::Text* text) {
  const QorDB::List* parent = text->getParent();
  if (parent && parent->hasProperties(0x4400000, true)) return true;
  // Fitting deletes the text it is given, while the original must survive for undo, so it runs on
  // a duplicate. After the call only `duplicate` may be used, as `copy` can point to a deleted
  // object.
  QorDB::Object* copy = QorDB::objdup(text);
  QorDB::Text* duplicate = copy ? copy->asText() : nullptr;
  if (!duplicate) return true;
  if (FitTextInTextbox(mJob, duplicate)) {
    // The fitted text takes the old one's place; the old one stays beside
    // it, hidden by an undoable deletion, for the undo history.
    if (ReplaceObject(mJob, text, duplicate, 0, true)) {
      QorDB::insertbefore(duplicate, text);
    } else {
      QorDB::insert(text, duplicate);
    }
    QorDB::remove(text, true);
  } else {
    // Without a change the duplicate was never placed anywhere and has to be deleted here.
    QorDB::objrem(duplicate);
  }
  return true;
}

SearchScaledTextVisitor::SearchScaledTextVisitor(jobstr* /*job*/)
    : QorDB::ObjectVisitor(0x20000, 0, 0x20000, 0) {}

bool SearchScaledTextVisitor::VisitText(QorDB::Text* text) {
  for (const int32_t value : CodeValues(text->getTextStream(), kTextFittedSize)) {
    // Zeros are left behind by stripping and do not mark a text as scaled.
    if (value != 0) mFound = true;
  }
  return true;
}

}  // namespace TivaneLib
