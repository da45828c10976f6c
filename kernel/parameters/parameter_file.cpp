// The parameter block of the job file (blocks 17 and 36) and parameter
// references in the records of other subsystems.

#include <kernel/parameters/parameter_file.h>

#include "kernel/parameters/parameter_file_p.h"
#include "kernel/parameters/parameter_key_index_p.h"
#include "kernel/parameters/parameter_neighbours_p.h"
#include "kernel/parameters/parameter_tokens_p.h"
#include "kernel/parameters/parameters_p.h"
#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/system_info.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/sysio.h>
#include <syslib/text.h>
#include <syslib/utf8_cut.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace TivaneLib::Parameters {

namespace {

// Record number to tree id of the parameter block read last; one map for
// the library (one job file is read at a time).
std::unordered_map<int32_t, int32_t>& FileIds() {
  // Filled by ReadRecord, looked up by ParameterIdFromFileForm and emptied by
  // ResetParameterFileIds. References read later still rely on it, so it outlives the reading of
  // the block.
  static std::unordered_map<int32_t, int32_t> map;
  return map;
}

constexpr size_t kTextBuffer = 100000;     // key, simple text and token stream
constexpr size_t kUtf8SimpleText = 99998;  // text bytes of a simple text in block 36
// The limit is exclusive: a text of 1023 units passes IsConvertibleUtf8, one of 1024 does not.
constexpr int kMaxUtf16Units = 1024;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Keys of the job, product and product-part parameters of the server.
bool IsProductKey(const std::string& key) {
  return StartsWith(key, "_KXJP_") || StartsWith(key, "_KXPP_") || StartsWith(key, "_KXPPP_");
}

bool IsServerPrefixed(const std::string& key) {
  // The product prefixes need their own test, because "_KXJP_" does not start with "_KX_".
  return StartsWith(key, "_KX_") || IsProductKey(key);
}

// Bytes of one record, read front to back, never past their end.
class RecordCursor {
 public:
  // Keeps the pointer without copying, so the record's bytes must outlive the cursor.
  RecordCursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

  size_t Remaining() const { return mSize - mAt; }
  bool AtEnd() const { return mAt >= mSize; }
  // Byte and Big32 do not check the end themselves; callers must test AtEnd or Remaining first.
  uint8_t Byte() { return mData[mAt++]; }
  int32_t Big32() {
    const uint8_t* p = mData + mAt;
    mAt += 4;
    return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                (uint32_t{p[2]} << 8) | uint32_t{p[3]});
  }
  // A NUL-terminated text: keeps at most `limit` bytes, consumes the rest
  // up to and including the NUL (or to the end of the record). `terminated`
  // tells whether a NUL was found.
  std::string Text(size_t limit, bool* terminated = nullptr) {
    const uint8_t* start = mData + mAt;
    const void* nul = std::memchr(start, 0, Remaining());
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : Remaining();
    mAt += length + (nul ? 1 : 0);
    if (terminated) *terminated = nul != nullptr;
    return std::string(reinterpret_cast<const char*>(start), std::min(length, limit));
  }

 private:
  const uint8_t* mData;
  size_t mSize;
  size_t mAt = 0;
};

// Numbers are big-endian in the file, while streams in memory hold them as StoreMachine32 lays
// them out.
void AppendMachine32(std::vector<unsigned char>& out, int32_t value) {
  unsigned char bytes[4];
  StoreMachine32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// The token stream of a record in file form, turned into memory form: at most
// kTextBuffer bytes, always ending with the end code. A cut-off token ends
// the stream.
std::vector<unsigned char> ReadFileStream(const jobstr* job, RecordCursor& cursor, bool utf8) {
  std::vector<unsigned char> out;
  // The extra byte is kept free for the end code that is added after the loop.
  auto fits = [&](size_t more) { return out.size() + more + 1 <= kTextBuffer; };
  while (!cursor.AtEnd()) {
    const uint8_t code = cursor.Byte();
    if (code == kTokenEnd) break;
    if (code == kTokenNumber) {
      // Eight bytes of numbers must remain in the record, and nine with the code must fit the
      // output. The check comes before the first push, so no half token gets into the stream.
      if (cursor.Remaining() < 8 || !fits(9)) break;
      out.push_back(code);
      AppendMachine32(out, cursor.Big32());
      AppendMachine32(out, cursor.Big32());
    } else if (code == kTokenDistance) {
      if (cursor.Remaining() < 4 || !fits(5)) break;
      out.push_back(code);
      AppendMachine32(out, cursor.Big32());
    } else if (code == kTokenText) {
      bool terminated = false;
      std::string text = cursor.Text(kTextBuffer, &terminated);
      if (!terminated) break;
      // Conversion can make a text longer, so the room is checked afterwards.
      if (!utf8) text = QorSys::platformCStringToUtf8(text);
      if (!fits(text.size() + 2)) break;
      out.push_back(code);
      out.insert(out.end(), text.begin(), text.end());
      out.push_back(0);
    } else if (code < kTokenFirstCode) {
      if (cursor.Remaining() < 3 || !fits(4)) break;
      // The code is the stored id's top byte; the three lower bytes follow.
      const uint8_t b1 = cursor.Byte();
      const uint8_t b2 = cursor.Byte();
      const uint8_t b3 = cursor.Byte();
      const int32_t stored = static_cast<int32_t>((uint32_t{code} << 24) | (uint32_t{b1} << 16) |
                                                  (uint32_t{b2} << 8) | uint32_t{b3});
      const uint32_t id = static_cast<uint32_t>(ParameterIdFromFileForm(job, stored));
      // The id goes in top byte first, because that byte doubles as the token code when the stream
      // is read: 0x02010005 becomes 02 01 00 05.
      out.push_back(static_cast<unsigned char>(id >> 24));
      out.push_back(static_cast<unsigned char>(id >> 16));
      out.push_back(static_cast<unsigned char>(id >> 8));
      out.push_back(static_cast<unsigned char>(id));
    } else {
      if (!fits(1)) break;
      out.push_back(code);
    }
  }
  out.push_back(kTokenEnd);
  return out;
}

void ShowOverrideMessage(const std::string& key, bool insertedWins) {
  std::string text = TivaneCore::GetLocalizedUTF8String(
      insertedWins ? "QORLINK OVERRIDE FROM INSERTED FILE" : "QORLINK OVERRIDE FROM CURRENT JOB");
  QorSys::ReplaceAllSubstrings(text, "__PARAMETER__", key);
  QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(text), 2, 1);
}

struct BlockRead {
  jobstr* job;
  bool utf8;
  const ReadOptions& options;
  UserKeyIndex keys;  // a walk over the user group for every record is quadratic
  // A record omits its group when it is the same as in the record before. Reader and writer both
  // start from 0.
  int32_t previousGroupId = 0;
};

// A record holds the key, a simple text, then optionally a token stream up to its end code, and a
// four-byte group id if the group changes. `recordNumber` is the number by which references in the
// file name this parameter.
void ReadRecord(BlockRead& block, const uint8_t* data, size_t size, int recordNumber) {
  jobstr* job = block.job;
  parstr* root = job->parameters;
  RecordCursor cursor(data, size);
  std::string key = cursor.Text(kTextBuffer - 1);
  // The record is skipped, but the caller still counts it, so later numbers do not shift.
  if (key.empty()) return;
  // Even in a UTF-8 block, a key that is not well-formed is taken as platform text. The 0 means no
  // limit on the length.
  if (!block.utf8 || !IsConvertibleUtf8(key, 0)) key = QorSys::platformCStringToUtf8(key);
  if (StartsWith(key, "_KX_")) RelocaliseKXParameterKey(key);

  const partyp* group = root->GetUserGroup();
  if (block.keys.Group() != group) block.keys = UserKeyIndex(group);
  // Looked up before NewUserParameter is called, so isNew tells whether this record creates the
  // parameter.
  const int found = block.keys.Find(key);
  const bool isNew = found == 0;
  int id = root->GetTivaneIDForUserParameterKey(key);
  // The key belongs to a parameter that already has an id of its own. Such a record supplies the
  // number for references and the group for the next record; its value is not applied.
  const bool mappedOnly = id != 0;
  // parkey(job, 0, key, "", 0) without its walk over the group.
  if (!mappedOnly) id = isNew ? NewUserParameter(job, key, "", 0) : found;
  if (id <= 0) return;  // no room for another user parameter
  // Registered before the token stream is read, so that a reference to the record's own number can
  // be resolved.
  FileIds()[recordNumber] = id;

  // The simple text, as the token stream 246, text, NUL, 255.
  std::string simple = cursor.Text(block.utf8 ? kUtf8SimpleText : kTextBuffer - 1);
  if (!block.utf8) {
    simple = QorSys::platformCStringToUtf8(simple);
    // The conversion may have lengthened the text past the limit; CutUtf8 shortens it to the limit
    // again.
    simple = QorSys::CutUtf8(std::move(simple), kUtf8SimpleText);
  }
  std::vector<unsigned char> tokens;
  tokens.reserve(simple.size() + 3);
  tokens.push_back(kTokenText);
  tokens.insert(tokens.end(), simple.begin(), simple.end());
  tokens.push_back(0);
  tokens.push_back(kTokenEnd);
  if (!cursor.AtEnd()) {
    std::vector<unsigned char> stream = ReadFileStream(job, cursor, block.utf8);
    // A stream that starts with its end code is empty and the simple text stands. WriteRecord
    // produces this when it has a plain text followed by a group id.
    if (stream.front() != kTokenEnd) tokens = std::move(stream);
  }
  int32_t groupId = block.previousGroupId;
  if (cursor.Remaining() >= 4) groupId = ParameterIdFromFileForm(job, cursor.Big32());
  // Set before the early return below, since the next record may rely on this group.
  block.previousGroupId = groupId;
  if (mappedOnly) return;

  partyp* node = parpoi(job, id);
  if (!node) return;
  const ReadOptions& options = block.options;
  const bool keepExisting = options.mapSeparationsOnly != 0;
  const bool merging = options.insertMode != 0;
  const bool insertedWins = options.parameterOption != 0;
  // When keeping or merging, server parameters that exist already keep value and group.
  if (node->IsKexelParameter() && !isNew && (keepExisting || merging)) return;

  // Taken before SetTokens replaces the value, for the comparison below.
  const std::string oldText = IsPlainUserParameter(node) ? node->GetStringValue() : std::string();
  std::string newText;
  // The record's value is stored for a new parameter, on a plain read, and when merging if the
  // inserted file wins and this is a user parameter. Otherwise it is evaluated on the side, so
  // that a difference can still be reported.
  if (isNew || (!keepExisting && (!merging || (insertedWins && isUserParameter(id))))) {
    node->SetTokens(tokens.data(), tokens.size());
    newText = node->GetStringValue();
  } else {
    Value recordValue;
    recordValue.evaluate(tokens.data(), tokens.size(), true);
    newText = recordValue.getString();
  }
  if (merging && isUserParameter(id) && IsPlainUserParameter(node) && !isNew &&
      oldText != newText) {
    ShowOverrideMessage(node->GetKey(), insertedWins);
  }
  if (IsProductKey(key) && !node->IsKexelParameter() && !node->GetStringValue().empty()) {
    // Filled again by the server import.
    node->SetStringValue("   ");
  }
  node->groupId = groupId;
  // On a merge, `job` is already in use, so the change is passed on at once.
  if (merging) parupddo(job, id, false, nullptr);
}

// ---- Writing ----

bool IsSingleText(const partyp* node) {
  const unsigned char* data = node->GetTokens();
  const size_t length = node->GetTokenLength();
  if (!data || length < 3 || data[0] != kTokenText) return false;
  const void* nul = std::memchr(data + 1, 0, length - 1);
  if (!nul) return false;
  const size_t end = static_cast<size_t>(static_cast<const unsigned char*>(nul) - data) + 1;
  return end < length && data[end] == kTokenEnd;
}

void WriteText(QorSys::fil* file, const std::string& utf8Text, bool utf8) {
  const std::string text = utf8 ? utf8Text : QorSys::utf8ToPlatformCString(utf8Text);
  QorSys::filwristrnul(file, text.c_str());
}

void WriteRecord(const jobstr* job, const partyp* node, QorSys::fil* file, bool utf8,
                 int32_t& previousGroupId) {
  // Holds the place of the length, which filwrilen fills in at the end once the record's size is
  // known.
  const long length = QorSys::filwripos(file);
  WriteText(file, node->GetTivaneFileKey(), utf8);
  const bool groupChanged = node->groupId != previousGroupId;
  const unsigned char* data = node->GetTokens();
  const size_t size = node->GetTokenLength();
  if (IsSingleText(node)) {
    WriteText(file, reinterpret_cast<const char*>(data + 1), utf8);
    // With no group to follow, the record ends after the text. Otherwise the end code is needed,
    // or ReadFileStream would take the bytes of the group id for tokens.
    if (groupChanged) QorSys::FilWrite8(file, kTokenEnd);
  } else {
    // An empty simple text; the reader replaces it with the stream that follows.
    QorSys::FilWrite8(file, 0);
    size_t at = 0;
    Token token;
    while (ReadToken(data, size, at, token) && token.code != kTokenEnd) {
      if (token.code == kTokenNumber) {
        QorSys::FilWrite8(file, token.code);
        QorSys::FilWrite32(file, token.first);
        QorSys::FilWrite32(file, token.second);
      } else if (token.code == kTokenDistance) {
        QorSys::FilWrite8(file, token.code);
        QorSys::FilWrite32(file, token.first);
      } else if (token.code == kTokenText) {
        QorSys::FilWrite8(file, token.code);
        WriteText(file, std::string(token.text, token.textLength), utf8);
      } else if (token.code < kTokenFirstCode) {
        // Writes four bytes, the first of which serves as the token code, so no code is written
        // separately.
        paridwri(job, file, token.first);
      } else {
        QorSys::FilWrite8(file, token.code);
      }
      at += token.size;
    }
    QorSys::FilWrite8(file, kTokenEnd);
  }
  if (groupChanged) {
    paridwri(job, file, node->groupId);
    // Carried over to the next record, as ReadRecord does with its own copy.
    previousGroupId = node->groupId;
  }
  QorSys::filwrilen(file, length);
}

void WriteScaleByte(const jobstr* job, QorSys::fil* file) {
  QorSys::FilWrite8(file, job->linkInfo && job->linkInfo->GetScaleTextToFit() ? 1 : 0);
}

// A parameter without tokens is not written, so the record numbers pass over it.
bool IsWritten(const partyp* node) { return !node->deleted && node->GetTokens(); }

void WriteBlockBody(const jobstr* job, QorSys::fil* file, bool utf8) {
  const long length = QorSys::filwripos(file);
  partyp* group = job->parameters->GetUserGroup();
  int32_t counter = 1;
  int32_t previousGroupId = 0;
  // Plain user parameters come first, the system and server ones after them.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& child : group->children) {
      if (!IsWritten(child.get()) || IsPlainUserParameter(child.get()) != (pass == 0)) continue;
      // Numbers start at 1 and follow the order of the records, just as ReadParameterRecords
      // counts them; 0 stands for no parameter. Both blocks go through the same order and so give
      // equal numbers.
      child->fileId = counter++;
      WriteRecord(job, child.get(), file, utf8, previousGroupId);
    }
  }
  // A record length of 0 marks the end of the records; the scale byte comes behind it.
  QorSys::FilWrite32(file, 0);
  WriteScaleByte(job, file);
  QorSys::filwrilen(file, length);
}

// Brings back deleted user parameters that the job still refers to by an id of this range.
// Otherwise they would not be written and the references to them would become 0.
void RevivePrintingMethodParameters(jobstr* job) {
  const parstr* root = job->parameters;
  for (const int id : CollectUsedParameterIds(job)) {
    if (id < 0x02020001 || id > 0x02024100) continue;
    const int userId = root->GetUserParameterIDForTivaneID(id);
    if (userId == id || !isUserParameter(userId)) continue;
    UndeleteParameter(job, userId);
    partyp* node = root->GetUserGroup()->GetChild(userId);
    // An empty value gives the node tokens, without which IsWritten would leave it out.
    if (node && !node->GetTokens()) node->SetStringValue("");
  }
}

// A text that the platform character set cannot carry as it is.
bool NeedsUtf8(const std::string& text) {
  const std::string platform = QorSys::utf8ToPlatformCString(text);
  if (platform.empty()) return false;
  // Besides what the platform form cannot be read back as (most non-ASCII
  // characters), a character the platform set lacks turns into '?': such a
  // text needs block 36 too, or it is lost.
  return !IsConvertibleUtf8(platform, kMaxUtf16Units) ||
         QorSys::platformCStringToUtf8(platform) != text;
}

}  // namespace

// Checks for strictly well-formed UTF-8 and counts the UTF-16 units. A maxUnits of 0 or less means
// no limit; an empty text passes when maxUnits is not positive or is above 0.
bool IsConvertibleUtf8(const std::string& text, int maxUnits) {
  size_t units = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      extra = 0;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Lead bytes C0 and C1 are absent because they could only start overlong forms.
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // `end - p` includes the lead byte: a three-byte sequence with two bytes left gives 2 <= 2 and
    // is cut off.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past the Unicode range: E0 80 80 gives 0, ED
    // A0 80 gives 0xD800, F4 90 80 80 gives 0x110000.
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
      return false;
    }
    // Characters from 0x10000 up take a surrogate pair in UTF-16.
    units += cp >= 0x10000 ? 2 : 1;
    p += extra + 1;
  }
  return maxUnits <= 0 || units < static_cast<size_t>(maxUnits);
}

bool IsPlainUserParameter(const partyp* node) {
  if (!node || node->IsKexelParameter() || node->system) return false;
  return !IsServerPrefixed(node->GetKey());
}

// Looks at the same parameters that WriteBlockBody writes; the two must agree on IsWritten, or a
// text could be lost without block 36 being added.
bool qorLinkNeedsUtf8Block(const jobstr* job) {
  for (const auto& child : job->parameters->GetUserGroup()->children) {
    if (!IsWritten(child.get())) continue;
    if (NeedsUtf8(child->GetStringValue()) || NeedsUtf8(child->GetTivaneFileKey())) return true;
    // Every text of a longer stream is written in the block's set as well.
    size_t at = 0;
    Token token;
    while (ReadToken(child->GetTokens(), child->GetTokenLength(), at, token)) {
      if (token.code == kTokenText && NeedsUtf8(std::string(token.text, token.textLength))) {
        return true;
      }
      at += token.size;
    }
  }
  return false;
}

// Reads records up to the zero length, the end of the block or the end of the readable bytes.
// FileIds must have been reset before, because the numbers start again from 1.
void ReadParameterRecords(jobstr* job, QorSys::fil* file, bool utf8, const ReadOptions& options,
                          long blockEnd) {
  BlockRead block{job, utf8, options, UserKeyIndex(job->parameters->GetUserGroup())};
  // Bytes that can be read: the block, the file and any read limit in force.
  const long end = std::min({blockEnd, QorSys::filgeteof(file), QorSys::filreadlimit(file)});
  int recordNumber = 1;
  bool endMark = false;
  std::vector<uint8_t> bytes;
  for (;;) {
    const long position = QorSys::filpos(file);
    // Four bytes must remain for a length.
    if (position < 0 || position > end - 4) break;
    const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
    if (length == 0) {
      endMark = true;
      break;
    }
    const long content = position + 4;
    // Summed in 64 bits, since a large unsigned length could overflow a 32-bit long.
    const long long recordEnd = static_cast<long long>(content) + length;
    if (recordEnd > blockEnd) break;  // a record that leaves its block ends the block
    // A record that the file or a read limit cuts short is still used as far as it goes; the check
    // after ReadRecord then ends the loop.
    const long available = static_cast<long>(std::min<long long>(recordEnd, end)) - content;
    bytes.resize(static_cast<size_t>(available));
    if (available > 0 && QorSys::filrea(file, bytes.data(), available) != 0) break;
    ReadRecord(block, bytes.data(), bytes.size(), recordNumber);
    ++recordNumber;
    if (recordEnd > end) break;
    QorSys::filpos(file, static_cast<long>(recordEnd));
  }
  // The scale byte follows the end mark, so after any other way out of the loop the next byte is
  // not taken for it.
  if (endMark && QorSys::filpos(file) < end) {
    const int scale = QorSys::FilRead8(file);
    // Inserting or merging leaves the job's own setting alone, although the byte has been read.
    if (options.IsPlainOpen() && job->linkInfo) job->linkInfo->SetScaleTextToFit(scale != 0);
  }
}

}  // namespace TivaneLib::Parameters

using namespace TivaneLib::Parameters;

void WriteQorLinkToFile(const jobstr* job, QorSys::fil* file) {
  if (!job || !file || !job->parameters) return;
  // The file numbers of the parameters are assigned while writing.
  jobstr* writable = const_cast<jobstr*>(job);
  // Must come before the loop below, which decides whether there is anything to write.
  RevivePrintingMethodParameters(writable);
  partyp* group = job->parameters->GetUserGroup();
  bool any = false;
  for (const auto& child : group->children) {
    any = any || IsWritten(child.get());
    // Clears the numbers of an earlier save; a parameter not written this time would otherwise
    // keep one that now names a different record.
    child->fileId = 0;
  }
  QorSys::FilWrite32(file, kParameterBlockTag);
  if (!any) {
    const long length = QorSys::filwripos(file);
    QorSys::FilWrite32(file, 0);
    WriteScaleByte(job, file);
    QorSys::filwrilen(file, length);
    return;
  }
  WriteBlockBody(job, file, false);
  // The second block repeats all the written parameters in UTF-8, while the first keeps the
  // platform form.
  if (qorLinkNeedsUtf8Block(job)) {
    QorSys::FilWrite32(file, kParameterBlockUtf8Tag);
    WriteBlockBody(job, file, true);
  }
}

void ReadQorLinkFromFile(jobstr* job, QorSys::fil* file, bool utf8, const ReadOptions& options,
                         int blockEnd) {
  if (!job || !file || !job->parameters) return;
  // Created before the records are read, so that records of server parameters find their nodes.
  if (job->parameters->active) {
    TivaneLib::CreateKXParameters(job);
    TivaneLib::CreateKXProductParameters(job);
  }
  // Numbers of a block read earlier would otherwise resolve to ids that do not belong to this job.
  ResetParameterFileIds();
  ReadParameterRecords(job, file, utf8, options, blockEnd);
}

// The counterpart of ParameterIdFromFileForm. User parameters become record numbers, so the result
// is right once WriteBlockBody has assigned the fileId values.
int32_t ParameterIdToFileForm(const jobstr* job, int id) {
  id = RewriteSeparationRelativeID(job, id);
  uint32_t bits = static_cast<uint32_t>(id);
  const uint32_t top = bits >> 24;
  const uint32_t byte2 = (bits >> 16) & 0xFF;
  if (top == 2 && byte2 == 1) {
    // The lower 16 bits move up by one byte over the 1: 0x02010300 becomes 0x02030000.
    bits = (bits & 0xFF000000u) | ((bits & 0xFFFFu) << 8);
  } else if (top == 2 && byte2 == 2) {
    // Where this gives a user parameter, the step below turns it into a record number.
    bits = static_cast<uint32_t>(GetUserParameterIDForTivaneID(job, id));
  }
  const int asInt = static_cast<int>(bits);
  if (isUserParameter(asInt)) {
    // A reference to a parameter that was not written (or does not exist) is 0.
    const partyp* node =
        job && job->parameters ? job->parameters->GetUserGroup()->GetChild(asInt) : nullptr;
    bits = node ? static_cast<uint32_t>(node->fileId) : 0;
  }
  return static_cast<int32_t>(bits);
}

int ParameterIdFromFileForm(const jobstr* job, int32_t stored) {
  if (isUserParameter(stored)) {
    // Record numbers name tree ids already.
    const auto found = FileIds().find(stored);
    // A number without a record gives 0, no parameter.
    return found == FileIds().end() ? 0 : found->second;
  }
  uint32_t bits = static_cast<uint32_t>(stored);
  if ((bits >> 24) == 2 && ((bits >> 8) & 0xFF) == 0) {
    // Moves the number back down: 0x02030000 gives 0x0300, added to kSeparationParametersBase.
    bits = ((bits >> 8) & 0xFF00u) + static_cast<uint32_t>(kSeparationParametersBase);
  }
  if ((bits >> 24) == 2 && ((bits >> 16) & 0xFF) != 0) {
    const TnLib::SystemInfo* writer = job ? job->systemInfo : nullptr;
    // A job without system information is treated like one written before 8.5. This follows the
    // step above, so it tests the id in its restored form.
    if (!writer || writer->IsOlderThan(8, 5, -1)) bits |= kSeparationRelativeBit;
  }
  return static_cast<int>(bits);
}

void paridwri(const jobstr* job, QorSys::fil* file, int id) {
  QorSys::FilWrite32(file, ParameterIdToFileForm(job, id));
}

// For user parameters the result depends on FileIds, so the parameter block must have been read
// first.
int paridrea(const jobstr* job, QorSys::fil* file) {
  return ParameterIdFromFileForm(job, QorSys::FilRead32(file));
}

void ResetParameterFileIds() { FileIds().clear(); }
