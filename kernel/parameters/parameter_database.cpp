// The text database of parameter values.

#include "kernel/parameters/parameter_database.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <genlib/message.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>
#include <xmllib/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The longest physical line, and the room of a logical line (quoted
// sections join physical lines while there is room).
constexpr int kLineBufferSize = 100000;
// parseDatabase counts delimiters within this many bytes of the first line, so a longer header is
// judged by its beginning.
constexpr int kFirstLineSize = 512;
// The id that stands for a name matching no parameter.
constexpr int kNoParameter = 0x1000000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An empty string counts as white too.
bool IsWhiteLine(const char* line) {
  for (; *line; ++line) {
    if (!IsBlank(*line) && *line != '\r' && *line != '\n' && *line != '\v' && *line != '\f') {
      return false;
    }
  }
  return true;
}

// Whether the bytes from the file's current position to its end are
// well-formed UTF-8 (the whole file is read in chunks; a sequence cut by a
// chunk's end is completed by the next). False when a read fails.
bool RestIsUtf8(QorSys::fil* file) {
  constexpr long kChunk = 1 << 16;
  long left = QorSys::filgeteof(file) - QorSys::filpos(file);
  std::string bytes;
  try {
    while (left > 0) {
      const long count = std::min(left, kChunk);
      // What is left over from the previous chunk, at most three bytes of a cut sequence, stays at
      // the front and the new chunk is appended to it. If a chunk ends in E2 82, these two bytes
      // are kept and the next chunk supplies the third.
      const size_t kept = bytes.size();
      bytes.resize(kept + static_cast<size_t>(count));
      if (QorSys::filrea(file, bytes.data() + kept, count) != 0) return false;
      left -= count;
      size_t at = 0;
      uint32_t code = 0;
      while (at < bytes.size()) {
        const size_t length = Xml::Utf8SequenceAt(bytes, at, code);
        if (length > 0) {
          at += length;
          continue;
        }
        // Possibly the start of a sequence the next chunk completes.
        if (left > 0 && bytes.size() - at < 4) break;
        // Reached when four or more bytes are left, which is enough for a whole sequence, or when
        // there is no further chunk that could complete one.
        return false;
      }
      bytes.erase(0, at);
    }
  } catch (const QorSys::FileError&) {
    return false;
  }
  return bytes.empty();
}

// An open database file and its encoding: UTF-8 after a byte-order mark;
// without one, UTF-8 when the whole file is well-formed UTF-8, else the
// platform character set (Windows-1252).
class DatabaseFile {
 public:
  using Encoding = QorLinkResolver::Encoding;

  // Leaves the file at the first byte of its text: right after the mark, or back at 0 once the
  // encoding has been found. Users must check IsOpen() before they read.
  explicit DatabaseFile(const QorSys::FileSpec& location) {
    if (QorSys::openFile(&mFile, &mRecord, location) < 0) return;
    mOpen = true;
    unsigned char mark[3] = {0, 0, 0};
    bool marked = false;
    try {
      marked = QorSys::filrea(&mFile, mark, 3) == 0 && mark[0] == 0xEF && mark[1] == 0xBB &&
               mark[2] == 0xBF;
    } catch (const QorSys::FileError&) {
      marked = false;  // shorter than a mark
    }
    if (marked) {
      mEncoding = Encoding::kUtf8WithMark;
      return;
    }
    // The attempt to read three bytes from a shorter file may have left an error behind, so it is
    // cleared before the file is positioned again.
    QorSys::ClearFileError(&mFile);
    if (QorSys::filpos(&mFile, 0L) != 0) {
      mOpen = false;
      return;
    }
    const bool utf8 = RestIsUtf8(&mFile);
    QorSys::ClearFileError(&mFile);
    // RestIsUtf8 has read up to the end, so the readers need the file back at its start. Without
    // that the object counts as not open.
    if (QorSys::filpos(&mFile, 0L) != 0) mOpen = false;
    mEncoding = utf8 ? Encoding::kUtf8 : Encoding::kWindows1252;
  }
  ~DatabaseFile() {
    if (mOpen) mFile.Close();
  }
  // A copy would hold the same open file and close it a second time.
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;

  bool IsOpen() const { return mOpen; }
  Encoding GetEncoding() const { return mEncoding; }
  QorSys::fil* File() { return &mFile; }
  // A file with a mark was not scanned, and a field of a line cut at the size limit may end inside
  // a sequence, so UTF-8 fields go through ValidUtf8 as well.
  std::string Text(const char* field) const {
    return mEncoding == Encoding::kWindows1252 ? QorSys::platformCStringToUtf8(field)
                                               : Xml::ValidUtf8(field);
  }

 private:
  QorSys::fil mFile;
  QorSys::filerrrec mRecord;
  bool mOpen = false;
  Encoding mEncoding = Encoding::kWindows1252;
};

// The user parameters in creation order that a file without names fills:
// not hidden, deleted, system or server parameters.
std::vector<int> CreationOrder(const jobstr* job) {
  std::vector<int> ids;
  const partyp* group = job->parameters->GetUserGroup();
  if (!group) return ids;
  // The group's nextId is the head of the chain and each node's nextId leads on. The guard allows
  // at most as many steps as there are children, so a chain that runs in a circle still ends.
  for (int id = group->nextId, guard = 0; id > 0 && guard < group->GetChildCount(); ++guard) {
    const partyp* node = group->GetChild(id);
    if (!node) break;
    if (!node->hidden && !node->deleted && !node->system && !node->IsKexelParameter()) {
      ids.push_back(id);
    }
    id = node->nextId;
  }
  return ids;
}

// A name without a parameter gets kNoParameter rather than 0, because readValue stops at an id of
// 0. The unknown name keeps its place and the values after it still meet their own ids.
int IdOfName(const jobstr* job, const std::string& name) {
  const int id = parFindID(job, name);
  return id > 0 ? id : kNoParameter;
}

void ApplyValue(jobstr* job, int id, const std::string& value) {
  if (partyp* node = parpoi(job, id)) node->Tokenize(value);
}

// Reads one physical line into `buffer` (room + 1 bytes) and keeps at most
// room - 1 of its bytes; `cut` tells whether it was longer. The reader's
// code.
int ReadPhysicalLine(QorSys::fil* file, char* buffer, int room, bool& cut) {
  // One byte more than will be kept is asked for, so that an overlong line can be told from one
  // that just fits. With room 10, a text of 10 bytes is marked as cut and shortened to 9.
  const int code = QorSys::filreacrlf(file, buffer, room + 1);
  cut = room > 0 && std::strlen(buffer) >= static_cast<size_t>(room);
  if (cut) buffer[room - 1] = '\0';
  return code;
}

}  // namespace

QorLinkResolver::QorLinkResolver(QorLinkParameters& settingsRecord) : settings(settingsRecord) {}

QorLinkResolver::~QorLinkResolver() = default;

// Splits in place: delimiters are overwritten with NUL and `fields` points into `buffer`, so the
// fields hold until the next read into it. `buffer` needs size + 1 bytes. The result tells whether
// a quote was still open at the end, not whether a line was read; the end of the file shows as
// empty `fields`.
bool QorLinkResolver::readLine(QorSys::fil* file, char* buffer, int size,
                               std::vector<char*>& fields) const {
  fields.clear();
  if (size < 2) return false;
  const auto read = [this, file](char* into, int room) {
    bool cut = false;
    const int code = ReadPhysicalLine(file, into, room, cut);
    ++linesRead;
    if (cut && firstCutLine == 0) firstCutLine = linesRead;
    return code;
  };
  // The next physical line that holds more than white space.
  for (;;) {
    const int code = read(buffer, std::min(size, kLineBufferSize));
    // The text is looked at before the reader's code, so a last line that arrives together with an
    // end-of-file code is still used.
    if (buffer[0] != '\0' && !IsWhiteLine(buffer)) break;
    if (code != 0) return false;
  }
  const int delimiter = settings.delimiter;
  const auto isDelimiter = [delimiter](char c) {
    switch (delimiter) {
      case 0:
        return c == ';';
      case 1:
        return c == ',';
      case 2:
        return c == '\t';
      default:
        return IsBlank(c);
    }
  };
  bool quoted = false;
  int depth = 0;
  int start = 0;
  int at = 0;
  for (;;) {
    char c = buffer[at];
    if (c == '\0') {
      // A quoted or bracketed section goes on on the next physical line,
      // joined by a carriage return, while the buffer has room.
      if ((quoted || depth > 0) && at + 2 < size) {
        // The carriage return replaces the NUL at `at`, and the next line is read right behind it.
        // An empty line read without an error leaves a NUL there, so the loop comes back here and
        // adds another carriage return.
        buffer[at] = '\r';
        // With size 100000 and `at` 10 the room is 99989. The read may then touch room + 1 bytes
        // from index 11, the last of them at index 100000, which is why callers allocate one byte
        // more than `size`.
        const int room = std::min(size - at - 1, kLineBufferSize);
        const int code = read(buffer + at + 1, room);
        // The file ended inside an open quote or bracket. The carriage return is taken back and
        // the field ends as it stands.
        if (code != 0 && buffer[at + 1] == '\0') {
          buffer[at] = '\0';
          fields.push_back(buffer + start);
          break;
        }
        ++at;
        continue;
      }
      fields.push_back(buffer + start);
      break;
    }
    if (c == '\v') {
      // A vertical tab within a field becomes a carriage return, the same character that joins
      // physical lines.
      buffer[at] = '\r';
      c = '\r';
    }
    if (settings.quotesGroup && c == '"') {
      // The quotes stay in the text here. A doubled quote switches twice and so leaves the state
      // as it was.
      quoted = !quoted;
    } else if (!quoted && settings.bracketsGroup) {
      // Brackets inside quotes do not count, and a closing bracket without an opening one is
      // ignored, so the depth cannot fall below 0.
      if (c == '(') ++depth;
      if (c == ')' && depth > 0) --depth;
    }
    if (!quoted && depth == 0 && isDelimiter(c)) {
      buffer[at] = '\0';
      fields.push_back(buffer + start);
      ++at;
      // A run of blanks is one delimiter: "a  b" gives two fields. Blanks at the start of the line
      // still give an empty first field.
      if (delimiter == 3) {
        while (IsBlank(buffer[at])) ++at;
      }
      start = at;
      continue;
    }
    ++at;
  }
  for (char*& field : fields) {
    // Trimming comes before the quotes are stripped: quotes behind blanks are found, and blanks
    // inside the quotes survive.
    if (settings.trimBlanks) {
      while (IsBlank(*field)) ++field;
      size_t length = std::strlen(field);
      while (length > 0 && IsBlank(field[length - 1])) field[--length] = '\0';
    }
    if (settings.stripQuotes) {
      const size_t length = std::strlen(field);
      // The length check keeps a single quote character from being taken for both the opening and
      // the closing one.
      if (length >= 2 && field[0] == '"' && field[length - 1] == '"') {
        field[length - 1] = '\0';
        ++field;
      }
    }
  }
  return quoted;
}

// The first line gives columnNames, and the first field of each line that is not white, the first
// line included, gives rowNames. The corner cell is therefore the first entry of both lists. The
// current delimiter setting is used, so it must be right beforehand.
void QorLinkResolver::readNames(const QorSys::FileSpec& location) {
  columnNames.clear();
  rowNames.clear();
  DatabaseFile file(location);
  if (!file.IsOpen()) return;
  encoding = file.GetEncoding();
  linesRead = firstCutLine = 0;
  auto buffer = std::make_unique<char[]>(kLineBufferSize + 1);
  std::vector<char*> fields;
  try {
    bool first = true;
    for (;;) {
      readLine(file.File(), buffer.get(), kLineBufferSize, fields);
      if (fields.empty()) break;
      if (first) {
        for (const char* field : fields) columnNames.push_back(file.Text(field));
        first = false;
      }
      rowNames.push_back(file.Text(fields[0]));
    }
  } catch (const QorSys::FileError&) {
    // A read failure ends the lists where it happened.
  }
}

// Guesses the settings in two steps. The delimiter comes first, from the first line, because
// readNames splits by it; then the layout, from how many names in the first line and the first
// column match user parameters.
void QorLinkResolver::parseDatabase(jobstr* job, const QorSys::FileSpec& location) {
  {
    DatabaseFile file(location);
    if (file.IsOpen()) {
      char line[kFirstLineSize] = {};
      try {
        QorSys::filreacrlf(file.File(), line, kFirstLineSize);
      } catch (const QorSys::FileError&) {
        line[0] = '\0';
      }
      int commas = 0, semicolons = 0, tabs = 0, blanks = 0;
      for (const char* c = line; *c; ++c) {
        commas += *c == ',';
        semicolons += *c == ';';
        tabs += *c == '\t';
        blanks += *c == ' ';
      }
      // Semicolons win unless commas or tabs outnumber them. Two commas, one semicolon and no tab
      // give 1; if commas and tabs are equally many, the comma is taken.
      if (semicolons < commas || semicolons < tabs) {
        settings.delimiter = commas < tabs ? 2 : 1;
      } else if (semicolons == 0 && commas == 0 && tabs == 0 && blanks > 0) {
        settings.delimiter = 3;
      } else {
        // Also the result for a first line that is empty, cannot be read or holds none of these
        // characters.
        settings.delimiter = 0;
      }
    }
  }
  readNames(location);
  if (!job || !job->parameters) return;
  const partyp* group = job->parameters->GetUserGroup();
  if (!group) return;
  const auto isKey = [group](const std::string& name) {
    return group->FindParameter(name, 0) != 0;
  };
  int lineMatches = 0;
  for (const std::string& name : columnNames) lineMatches += isKey(name);
  int columnMatches = 0;
  for (const std::string& name : rowNames) columnMatches += isKey(name);
  const bool firstIsKey = !columnNames.empty() && isKey(columnNames[0]);
  const int lineCount = static_cast<int>(columnNames.size());
  const int columnCount = static_cast<int>(rowNames.size());
  // A tie, including no match at all, counts as parameters in columns.
  settings.parametersInColumns = lineMatches >= columnMatches ? 1 : 0;
  if (settings.parametersInColumns) {
    // A single match among several names is not enough, as an ordinary value may happen to equal a
    // key. If Width and Height are parameters and Record is not, the line "Record;Width;Height"
    // has two matches and is taken as names, and the first column becomes the names of the
    // records.
    settings.namesInFirstLine = (lineMatches > 1 || (lineCount > 0 && lineMatches == lineCount));
    settings.namesInFirstColumn = !firstIsKey;
  } else {
    // The same rules with lines and columns exchanged.
    settings.namesInFirstLine = !firstIsKey;
    settings.namesInFirstColumn =
        (columnMatches > 1 || (columnCount > 0 && columnMatches == columnCount));
  }
}

// Counts along the direction in which records run and leaves out the line or column of names. With
// getRowNameMax() at 11 and names in the first line there are 10 records. An empty file would give
// -1, hence the lower bound.
int QorLinkResolver::getNumberOfRecords() const {
  const int count = settings.parametersInColumns
                        ? getRowNameMax() - (settings.namesInFirstLine ? 1 : 0)
                        : getColumnNameMax() - (settings.namesInFirstColumn ? 1 : 0);
  return std::max(count, 0);
}

// Sets existing parameters; a key for which parFindID gives no positive id is ignored.
void QorLinkResolver::addParameter(jobstr* job, const std::string& key, const std::string& value) {
  if (!job || !job->parameters) return;
  const int id = parFindID(job, key);
  if (id > 0) ApplyValue(job, id, value);
}

// `record` counts from 0, names excluded. With nameIndex 0 the names come from the lists readNames
// filled, or from creation order if the file has none; a higher nameIndex takes them from another
// line or column of the file.
void QorLinkResolver::readValue(const QorSys::FileSpec& location, int record, jobstr* job,
                                int nameIndex, QorDB::Layer* layer,
                                UpdateParameterInterface* watcher) {
  if (!job || !job->parameters || record < 0 || nameIndex < 0) return;
  DatabaseFile file(location);
  if (!file.IsOpen()) return;
  encoding = file.GetEncoding();
  linesRead = firstCutLine = 0;
  std::vector<int> ids = CreationOrder(job);
  const int header = settings.namesInFirstLine ? 1 : 0;
  auto buffer = std::make_unique<char[]>(kLineBufferSize + 1);
  std::vector<char*> fields;
  const auto namesToIds = [&](const std::vector<std::string>& names, size_t from) {
    std::vector<int> found;
    for (size_t i = from; i < names.size(); ++i) found.push_back(IdOfName(job, names[i]));
    return found;
  };
  try {
    if (settings.parametersInColumns) {
      if (nameIndex == 0 && settings.namesInFirstLine) ids = namesToIds(columnNames, 0);
      // Lines counted from the first line of the file.
      const long recordLine = static_cast<long>(header) + record;
      const long namesLine = nameIndex > 0 ? static_cast<long>(header) + nameIndex - 1 : -1;
      std::vector<std::string> values;
      bool haveRecord = false;
      // The line of names may lie before or after the record, so reading goes on to the farther
      // one. The values are kept as strings and applied after the loop, once the ids are final; a
      // read failure in here therefore applies nothing.
      for (long line = 0; line <= std::max(recordLine, namesLine); ++line) {
        readLine(file.File(), buffer.get(), kLineBufferSize, fields);
        if (fields.empty()) break;
        if (line == namesLine) {
          std::vector<std::string> names;
          for (const char* field : fields) names.push_back(file.Text(field));
          ids = namesToIds(names, 0);
        }
        if (line == recordLine) {
          for (const char* field : fields) values.push_back(file.Text(field));
          haveRecord = true;
        }
      }
      static_cast<void>(haveRecord);
      // Runs over the ids, not the values: a parameter for which the record has no field is set to
      // an empty text, but is not reported as set. The watcher hears of values of unknown names as
      // well.
      for (size_t i = 0; i < ids.size() && ids[i] != 0; ++i) {
        const bool present = i < values.size();
        const std::string value = present ? values[i] : std::string();
        if (watcher) watcher->ValueRead(value);
        if (ids[i] < kNoParameter) {
          ApplyValue(job, ids[i], value);
          if (present && watcher) watcher->ParameterSet(job, ids[i]);
        }
      }
    } else {
      if (nameIndex == 0 && settings.namesInFirstColumn) {
        // With names in the first line too, the first row name is the corner cell and stands for
        // no parameter.
        ids = namesToIds(rowNames, header > 0 && !rowNames.empty() ? 1 : 0);
      }
      const size_t column =
          static_cast<size_t>(record) + (settings.namesInFirstColumn ? 1 : 0);
      if (header) readLine(file.File(), buffer.get(), kLineBufferSize, fields);
      // Each id uses up one line, even when the entry is skipped below, which keeps ids and lines
      // in step. Values are applied as they are read, so those before a read failure stay.
      for (size_t entry = 0; entry < ids.size() && ids[entry] != 0; ++entry) {
        readLine(file.File(), buffer.get(), kLineBufferSize, fields);
        if (fields.empty()) break;
        int id = ids[entry];
        // The id then comes from the line's own field, and the list merely sets how many lines are
        // read.
        if (nameIndex > 0) {
          id = static_cast<size_t>(nameIndex) < fields.size()
                   ? IdOfName(job, file.Text(fields[static_cast<size_t>(nameIndex)]))
                   : kNoParameter;
        }
        if (id >= kNoParameter) continue;
        const std::string value = column < fields.size() ? file.Text(fields[column]) : std::string();
        if (watcher) watcher->ValueRead(value);
        ApplyValue(job, id, value);
        if (watcher) watcher->ParameterSet(job, id);
      }
    }
  } catch (const QorSys::FileError&) {
    // A read failure ends the record where it happened.
  }
  // linesRead counts physical lines, white ones included, so the number fits what a text editor
  // shows.
  if (firstCutLine > 0) {
    // What lies past the limit is not applied: the user is told where.
    QorGen::message(QorGen::kSeverityWarning, 1,
                    "Line %ld of %s is longer than %d bytes: the rest of the line is left out",
                    firstCutLine, location.GetNameAsUtf8().c_str(), kLineBufferSize - 1);
  }
  filmod(job, 0, false);
  if (parupdimm) {
    parDate(job, 0);
    parupd(job, 0, false, true, layer);
  }
}
