// The comment reader of PostScript and EPS files: frames the lines of the
// file's PostScript section and hands its header line and its comment lines,
// in file order, to the reader that derives from it.
#pragma once

#include <appcore/appcore_export.h>

#include <string>
#include <string_view>

namespace QorSys {
class fil;
}

namespace TivaneCore {

class TIVANECORE_API PSCommentsParser {
 public:
  PSCommentsParser() = default;
  PSCommentsParser(const PSCommentsParser&) = delete;
  PSCommentsParser& operator=(const PSCommentsParser&) = delete;
  virtual ~PSCommentsParser();

  // Resets the reader, then reads the PostScript section of the file (behind
  // a DOS EPS header when there is one) from its start. The first line is
  // handed without its leading "%!" (or "%"), every later line that starts
  // with "%" without that first "%"; other lines are not handed. A physical
  // line is handed whole up to 64 KB; the rest of a longer one is dropped.
  // Reading ends at the end of the section or when the reader is done. With
  // `restorePosition` the file position is put back afterwards. Answers 1
  // when the section lies behind a DOS EPS header, 0 for a plain file, -1
  // when there is no file to read.
  int Parse(bool restorePosition);

  // Replaces the escapes of PostScript strings in a comment value.
  static std::string doConvertSpecialSequences(std::string_view text);

 protected:
  // One line, as Parse describes.
  virtual void HandleLine(std::string_view line) = 0;
  // Called before the first line of each parse.
  virtual void Reset() = 0;
  // The file read; null reads nothing.
  virtual QorSys::fil* GetFile() const = 0;
  // True once no further line can change the result: Parse stops reading.
  virtual bool IsDone() const { return false; }
};

}  // namespace TivaneCore
