/*
 * Finds the PostScript section of a file and passes its first line and its later comment lines to
 * HandleLine until the parser is done or the lines end.
 */
#include <appcore/ps_comments_parser.h>

#include <sysio/dsc_text_file.h>
#include <sysio/dsc_tokens.h>
#include <sysio/fil.h>

namespace TivaneCore {

PSCommentsParser::~PSCommentsParser() = default;

std::string PSCommentsParser::doConvertSpecialSequences(std::string_view text) {
  return QorSys::DscTokens::ConvertEncodedChars(text);
}

int PSCommentsParser::Parse(bool restorePosition) {
  QorSys::fil* file = GetFile();
  if (file == nullptr) return -1;
  const long saved = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  long begin = 0;
  long length = 0;
  const bool dosHeader = QorSys::FindPostScriptSection(file, begin, length);
  Reset();
  QorSys::DscTextFile text(file, begin, length);
  std::string line;
  bool first = true;
  while (!IsDone() && text.ReadWholeLine(line) == 1) {
    std::string_view view = line;
    if (first) {
      first = false;
      // The first line is handed on whatever it starts with: "%!PS-Adobe-3.0" arrives as
      // "PS-Adobe-3.0". Later lines lose one percent sign, so "%%Title" arrives as "%Title".
      if (view.starts_with("%!")) {
        view.remove_prefix(2);
      } else if (view.starts_with("%")) {
        view.remove_prefix(1);
      }
      HandleLine(view);
      continue;
    }
    if (!view.starts_with("%")) continue;
    view.remove_prefix(1);
    HandleLine(view);
  }
  if (restorePosition) QorSys::filpos(file, saved);
  // 1 reports a section found through a DOS header, 0 a plain file.
  return dosHeader ? 1 : 0;
}

}  // namespace TivaneCore
