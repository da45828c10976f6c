/*
 * Turns plain texts, printf formats and message numbers into message records and hands each to the
 * installed sink, or to the debug output when there is none. The showing functions build their
 * record with MakeRecord, adjust it where needed and end in Deliver. The sink and the nesting of
 * message blocks sit in one state shared by the whole process. Remembered answers are kept apart
 * from it, in a map that showing a message does not consult.
 */
#include <genlib/message.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include <syslib/debug.h>
#include <syslib/localization.h>
#include <syslib/text.h>

namespace QorGen {
namespace {

// Counted in UTF-8 bytes, and applied to formatted messages only.
constexpr size_t kMaxMessageLength = 64 * 1024;

// The sink is not owned: whoever installs it must keep it alive until another, or null, takes its
// place. blockKind belongs to the outermost open block and is 0 when none is open.
struct MessageState {
  MessageSink* sink = nullptr;
  int blockDepth = 0;
  int blockKind = 0;
};

MessageState& State() {
  // Built on first use, so static initialisers elsewhere can already show messages.
  static MessageState state;
  return state;
}

void Deliver(MessageRecord record) {
  // The sink is looked up for each record, so a newly installed one receives the very next
  // message.
  if (MessageSink* sink = State().sink) {
    sink->Show(record);
    return;
  }
  const std::string text = QorSys::Uni16ToUTF8String(record.text);
  QorSys::debug("[%d] %s", static_cast<int>(record.severity), text.c_str());
}

MessageRecord MakeRecord(int severity, int volatility, QorSys::Uni16String text) {
  MessageRecord record;
  record.severity = static_cast<MessageSeverity>(severity);
  record.volatility = static_cast<MessageVolatility>(volatility);
  // Copied before the move below takes the text away; rawText keeps the wording as it was before
  // placeholders are filled in.
  record.rawText = text;
  record.text = std::move(text);
  return record;
}

// "%D" (upper case, as message keys spell it) becomes "%d"; "%%D" is left.
std::string NormaliseFormat(const char* format) {
  std::string result(format);
  // Written as i + 1 < size so that an empty format does not wrap below zero and a lone percent
  // sign at the end is left. "%D of %%D" becomes "%d of %%D".
  for (size_t i = 0; i + 1 < result.size(); ++i) {
    if (result[i] != '%') continue;
    if (result[i + 1] == '%') {
      ++i;  // a literal percent sign
    } else if (result[i + 1] == 'D') {
      result[i + 1] = 'd';
    }
  }
  return result;
}

}  // namespace

// ---- Sinks -----------------------------------------------------------------------

MessageSink::~MessageSink() = default;
void MessageSink::BeginBlock(int) {}
void MessageSink::EndBlock(int) {}

void RecordingMessageSink::Show(const MessageRecord& record) { mRecords.push_back(record); }

std::vector<std::string> RecordingMessageSink::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(mRecords.size());
  for (const MessageRecord& record : mRecords) {
    texts.push_back(QorSys::Uni16ToUTF8String(record.text));
  }
  return texts;
}

// Returns the previous sink so that a caller can put it back afterwards.
MessageSink* SetMessageSink(MessageSink* sink) { return std::exchange(State().sink, sink); }

// ---- Showing messages --------------------------------------------------------------

namespace {
bool gMetric = false;
}  // namespace

bool GetMetric() { return gMetric; }
void SetMetric(bool metric) { gMetric = metric; }

void message(int severity, int volatility, const char* text) {
  if (!text) return;
  Deliver(MakeRecord(severity, volatility, QorSys::UTF8ToUni16String(text)));
}

void MessageFormatted(int severity, int volatility, const char* format, ...) {
  if (!format) return;
  const std::string normalised = NormaliseFormat(format);
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass for long texts needs its own copy, taken
  // beforehand.
  va_copy(copy, args);
  char small[512];
  // The format is checked at the call sites by the printf attribute; "%D" is
  // the only spelling it does not know, which NormaliseFormat turns into "%d".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int needed = std::vsnprintf(small, sizeof small, normalised.c_str(), args);
  va_end(args);
  std::string text;
  if (needed < 0) {
    // A failed call leaves nothing usable in the buffer.
    text = format;  // a format the C library rejects is shown as it is
  } else if (static_cast<size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<size_t>(needed));
  } else {
    // A text of exactly 512 bytes already comes here, because the small buffer holds 511 and the
    // null. One of 70000 bytes is cut to 65536.
    const size_t length = std::min(static_cast<size_t>(needed), kMaxMessageLength);
    // The extra byte takes the null that vsnprintf writes; the resize below drops it again.
    std::string large(length + 1, '\0');
    std::vsnprintf(large.data(), large.size(), normalised.c_str(), copy);
    large.resize(length);
    text = std::move(large);
  }
#pragma GCC diagnostic pop
  va_end(copy);
  Deliver(MakeRecord(severity, volatility, QorSys::UTF8ToUni16String(text)));
}

namespace {

// The English words of the numbered messages the kernel shows, used when no
// translation is loaded: a bare number tells a user nothing.
const char* BuiltInMessageText(int number) {
  switch (number) {
    case 103:
      return "The file holds an object record of an unknown kind; the rest of its list was not "
             "read";
    default:
      // Null sends the caller on to its last resort, the bare number.
      return nullptr;
  }
}

}  // namespace

// A loaded translation wins over the built-in English words, and those over the number itself:
// without a translation, 103 shows its sentence and 7 shows "MESSAGE 7".
void message(int severity, int volatility, int number) {
  const std::string key = std::to_string(number);
  std::string text;
  if (QorSys::Localization::HasString(key.c_str(), kMessageTable, "")) {
    text = QorSys::Localization::GetUTF8String(key.c_str(), kMessageTable, "");
  } else if (const char* builtIn = BuiltInMessageText(number)) {
    text = builtIn;
  } else {
    text = "MESSAGE " + key;
  }
  MessageRecord record = MakeRecord(severity, volatility, QorSys::UTF8ToUni16String(text));
  record.number = number;
  Deliver(std::move(record));
}

void ShowInfoMessage(const QorSys::Uni16String& text, int severity, int volatility) {
  Deliver(MakeRecord(severity, volatility, text));
}

// Each name stands in the text between double underscores, so the value for "file" replaces
// "__file__". Values go in one after another, so a marker inside an inserted value is replaced too
// if its name comes later. rawText keeps the markers.
void ShowInfoMessage(const QorSys::Uni16String& text, int severity, int volatility,
                     const MessagePlaceholders& placeholders) {
  MessageRecord record = MakeRecord(severity, volatility, text);
  for (const auto& [name, value] : placeholders) {
    // An empty name would make the marker "____" and hit plain runs of underscores.
    if (name.empty()) continue;
    const QorSys::Uni16String marker = QorSys::UTF8ToUni16String("__" + name + "__");
    QorSys::ReplaceAllSubstrings(record.text, marker, value);
  }
  record.placeholders = placeholders;
  Deliver(std::move(record));
}

// ---- Message blocks ------------------------------------------------------------------

MessageBlockDelimiter::MessageBlockDelimiter(int kind) {
  MessageState& state = State();
  // Only the outermost block counts: opening kind 5 inside kind 2 tells the sink nothing and
  // leaves the open kind at 2. The state is set first, so GetOpenKind already answers correctly
  // inside BeginBlock.
  if (state.blockDepth++ == 0) {
    state.blockKind = kind;
    if (state.sink) state.sink->BeginBlock(kind);
  }
}

MessageBlockDelimiter::~MessageBlockDelimiter() {
  MessageState& state = State();
  if (state.blockDepth > 0 && --state.blockDepth == 0) {
    // The kind is cleared only after this call, so the sink can still ask for it while the block
    // ends.
    if (state.sink) state.sink->EndBlock(state.blockKind);
    state.blockKind = 0;
  }
}

int MessageBlockDelimiter::GetOpenKind() { return State().blockKind; }

// ---- Stored answers -------------------------------------------------------------------

struct MessageBlocks::Impl {
  // Keyed by kind and exact text, so the same wording under another kind has its own answer.
  std::map<std::pair<int, QorSys::Uni16String>, int> answers;
};

MessageBlocks::MessageBlocks() : mImpl(std::make_unique<Impl>()) {}

MessageBlocks::~MessageBlocks() = default;

MessageBlocks& MessageBlocks::Instance() {
  static MessageBlocks blocks;
  return blocks;
}

// The fallback is returned but not stored, so a later call may give a different one.
int MessageBlocks::GetMessageAnswer(int kind, const QorSys::Uni16String& text, int fallback) const {
  auto found = mImpl->answers.find({kind, text});
  return found == mImpl->answers.end() ? fallback : found->second;
}

void MessageBlocks::SetMessageAnswer(int kind, const QorSys::Uni16String& text, int answer) {
  // Replaces an earlier answer for the same kind and text.
  mImpl->answers[{kind, text}] = answer;
}

void MessageBlocks::Clear() { mImpl->answers.clear(); }

}  // namespace QorGen
