// The message service: every user message of the kernel goes through here
// with a severity and a volatility. A sink installed by the host shows them;
// tests install a recording sink.
#pragma once

#include <genlib/genlib_export.h>
#include <syslib/uni16.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QorGen {

// 1 progress and trace, 2 information, 3 warning, 4 error.
enum MessageSeverity : int {
  kSeverityProgress = 1,
  kSeverityInformation = 2,
  kSeverityWarning = 3,
  kSeverityError = 4,
};

// 0: the message stays until the user dismisses it; 1: it may disappear on its own.
enum MessageVolatility : int {
  kVolatilityPersistent = 0,
  kVolatilityVolatile = 1,
};

// Values for "__NAME__" placeholders in a message text: (name without the
// underscores, value).
using MessagePlaceholders = std::vector<std::pair<std::string, QorSys::Uni16String>>;

struct MessageRecord {
  int number = 0;               // numbered messages; 0 for texts
  QorSys::Uni16String text;     // the text as shown (placeholders replaced)
  QorSys::Uni16String rawText;  // the text before placeholder replacement
  MessageSeverity severity = kSeverityInformation;
  MessageVolatility volatility = kVolatilityVolatile;
  MessagePlaceholders placeholders;
};

class GENLIB_API MessageSink {
 public:
  virtual ~MessageSink();
  virtual void Show(const MessageRecord& record) = 0;
  // The outermost message block of `kind` opened or closed; nothing by default.
  virtual void BeginBlock(int kind);
  virtual void EndBlock(int kind);
};

// Keeps every message it is shown, in order.
class GENLIB_API RecordingMessageSink : public MessageSink {
 public:
  void Show(const MessageRecord& record) override;
  const std::vector<MessageRecord>& Records() const { return mRecords; }
  void Clear() { mRecords.clear(); }
  // UTF-8 texts of the records, for compact assertions.
  std::vector<std::string> Texts() const;

 private:
  std::vector<MessageRecord> mRecords;
};

// Installs the sink that receives messages and returns the previous one (not
// owned; the caller keeps it alive while installed). With no sink installed
// messages go to the debug output (QorSys::debug) as one line
// "[<severity number>] <text>".
GENLIB_API MessageSink* SetMessageSink(MessageSink* sink);

// The message layer's unit setting: true when lengths shown to the user are
// in millimetres, false for inches (the default).
GENLIB_API bool GetMetric();
GENLIB_API void SetMetric(bool metric);

// A text message (UTF-8), shown as it is. Null shows nothing.
GENLIB_API void message(int severity, int volatility, const char* text);
// A message made like printf from `format` and the arguments. "%D" counts as
// "%d", since upper-case message keys used as formats spell it so. Texts
// longer than 64 KiB are cut.
GENLIB_API void MessageFormatted(int severity, int volatility, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Values that printf can take.
template <class T>
concept PrintfArgument = std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>;
// The same, called as message(severity, volatility, format, arguments...).
template <PrintfArgument First, PrintfArgument... Rest>
void message(int severity, int volatility, const char* format, First first, Rest... rest) {
  MessageFormatted(severity, volatility, format, first, rest...);
}
// A numbered message of the message service (for example 103): its text is
// the translation of the key "<number>" in the localisation table "Messages",
// else the built-in English words of the numbers the kernel shows (103), else
// "MESSAGE <number>". The record carries the number.
GENLIB_API void message(int severity, int volatility, int number);
// A localised wide text.
GENLIB_API void ShowInfoMessage(const QorSys::Uni16String& text, int severity, int volatility);
// The same with "__NAME__" placeholders replaced by their values, one
// placeholder after the other in the order given; the record keeps the text
// before replacement and the placeholders.
GENLIB_API void ShowInfoMessage(const QorSys::Uni16String& text, int severity, int volatility,
                                const MessagePlaceholders& placeholders);

// The table of numbered message texts.
inline constexpr const char* kMessageTable = "Messages";

// Groups the messages shown while it lives (for example all messages of one
// operation on several objects) so that the host can show them together.
// Blocks nest; the sink is told when the outermost block opens and closes.
class GENLIB_API MessageBlockDelimiter {
 public:
  explicit MessageBlockDelimiter(int kind);
  ~MessageBlockDelimiter();
  MessageBlockDelimiter(const MessageBlockDelimiter&) = delete;
  MessageBlockDelimiter& operator=(const MessageBlockDelimiter&) = delete;
  // The kind of the outermost open block; 0 when none is open. Inner blocks
  // only nest; the outermost block's kind is the one the sink is told.
  static int GetOpenKind();
};

// Stored answers of the user to questions that may be answered once and for
// all ("do not ask again").
class GENLIB_API MessageBlocks {
 public:
  static MessageBlocks& Instance();
  // The stored answer for (kind, text); `fallback` when none is stored.
  int GetMessageAnswer(int kind, const QorSys::Uni16String& text, int fallback = -1) const;
  void SetMessageAnswer(int kind, const QorSys::Uni16String& text, int answer);
  void Clear();

 private:
  MessageBlocks();
  ~MessageBlocks();
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

}  // namespace QorGen
