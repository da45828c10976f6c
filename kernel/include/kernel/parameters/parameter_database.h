// The text database of parameter values: a delimited text file whose
// records fill a job's user parameters one at a time, for variable-data
// output. `QorLinkResolver` detects the delimiter and the layout (parameters
// along columns or along lines, names in the first line or the first
// column), lists the names, counts the records and applies one record.
//
// The file is UTF-8 when it starts with the bytes EF BB BF (then skipped;
// bytes that are not UTF-8 read as U+FFFD). Without that mark it is UTF-8
// when the whole file is well-formed UTF-8 (the platform's own encoding),
// else Windows-1252 (the character set of older files); `GetEncoding` tells
// which was taken. Physical lines are at most 100000 bytes; lines of white
// space only are skipped.
#pragma once

#include <kernel/kernel_export.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace QorDB {
class Layer;
}
namespace QorSys {
class FileSpec;
class fil;
}  // namespace QorSys

// The settings of a resolver; the host sets the grouping and cleaning
// options, `parseDatabase` the rest.
struct KERNEL_API QorLinkParameters {
  int32_t namesInFirstLine = 0;
  int32_t namesInFirstColumn = 0;
  int32_t parametersInColumns = 0;  // 0: each line a parameter, each column a record
  int32_t quotesGroup = 0;          // a double quote toggles a section delimiters do not split
  int32_t bracketsGroup = 0;        // delimiters inside parentheses do not split
  int32_t trimBlanks = 0;           // fields lose leading and trailing blanks and tabs
  int32_t stripQuotes = 0;          // a field in double quotes loses both
  int32_t delimiter = 0;            // 0 semicolon, 1 comma, 2 tab, 3 runs of blanks and tabs
};

class KERNEL_API QorLinkResolver {
 public:
  // What the host watches of a record being applied.
  class KERNEL_API UpdateParameterInterface {
   public:
    // After a value was applied to parameter `id`.
    virtual void ParameterSet(jobstr* job, int id) = 0;
    // With each value (UTF-8) before it is applied.
    virtual void ValueRead(const std::string& value) = 0;

   protected:
    ~UpdateParameterInterface() = default;
  };

  // How the file's bytes were read.
  enum class Encoding {
    kWindows1252,   // no mark, and not well-formed UTF-8
    kUtf8,          // no mark, well-formed UTF-8
    kUtf8WithMark,  // after the byte-order mark EF BB BF
  };

  // The settings are referenced, not copied.
  explicit QorLinkResolver(QorLinkParameters& settings);
  virtual ~QorLinkResolver();
  QorLinkResolver(const QorLinkResolver&) = delete;
  QorLinkResolver& operator=(const QorLinkResolver&) = delete;

  // Detects the delimiter, reads the names and, for a job with parameters,
  // decides the layout.
  void parseDatabase(jobstr* job, const QorSys::FileSpec& file);
  // The fields of the first line and the first field of every line.
  void readNames(const QorSys::FileSpec& file);
  // Applies record `record` (from 0) to the job's user parameters and, while
  // `parupdimm` is set, updates the artwork as one undo step (on top of
  // `layer` when given). `nameIndex` 0 uses the detected layout; from 1 it
  // names the line (parameters in columns) or field (in lines) that holds
  // the names. Negative `record` or `nameIndex` apply nothing.
  void readValue(const QorSys::FileSpec& file, int record, jobstr* job, int nameIndex,
                 QorDB::Layer* layer, UpdateParameterInterface* watcher);
  int getNumberOfRecords() const;
  int getColumnNameMax() const { return static_cast<int>(columnNames.size()); }
  int getRowNameMax() const { return static_cast<int>(rowNames.size()); }
  const std::vector<std::string>& GetColumnNames() const { return columnNames; }
  const std::vector<std::string>& GetRowNames() const { return rowNames; }
  // The encoding of the file as `readNames` or `readValue` last read it
  // (Windows-1252 before any read).
  Encoding GetEncoding() const { return encoding; }
  // The user parameter with that key gets the value; nothing when none.
  static void addParameter(jobstr* job, const std::string& key, const std::string& value);

 private:
  // Splits one logical line into fields in place; true when it ended inside
  // quotes. No fields at the end of the file. The buffer holds size + 1
  // bytes: the extra one tells a physical line over the limit, which is cut
  // to it and noted in `firstCutLine`.
  bool readLine(QorSys::fil* file, char* buffer, int size, std::vector<char*>& fields) const;

  QorLinkParameters& settings;
  std::vector<std::string> columnNames;
  std::vector<std::string> rowNames;
  Encoding encoding = Encoding::kWindows1252;
  // Physical lines read from the file in hand, and the number (from 1) of
  // the first one that was cut at the limit (0: none).
  mutable long linesRead = 0;
  mutable long firstCutLine = 0;
};
