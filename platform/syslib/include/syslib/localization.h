// Localised texts of the system layer. Texts live in named tables of keys; a
// key without a translation localises to itself.
//
// A sub-table `extra` of table T is the table named "T/extra"; a key is looked
// up there first, then in T. Null names count as "".
// The tables are process-wide state for the host's one calling thread.
#pragma once

#include <syslib/syslib_export.h>
#include <syslib/uni16.h>

#include <string>

namespace QorSys {

class SYSLIB_API Localization {
 public:
  // The text of `key` in `table`; `extra` names a sub-table (may be empty).
  // A key that has no translation gives the key itself, converted from UTF-8.
  static Uni16String GetString(const char* key, const char* table, const char* extra);
  static std::string GetUTF8String(const char* key, const char* table, const char* extra);
  // True when `table` (or its sub-table `extra`) has a translation of `key`.
  static bool HasString(const char* key, const char* table, const char* extra = "");

  // Adds or replaces one translation (UTF-8). Used by resource loading and tests.
  static void AddString(const char* table, const char* key, const std::string& utf8Text);
  // Loads "key=text" lines (UTF-8, '#' comments) into `table`; false when the
  // file cannot be read. Lines without '=' are ignored. The key is the text
  // before the first '=', the translation the rest; blanks around both are
  // dropped; in a translation a backslash followed by 'n' stands for a line
  // break and two backslashes for one. A UTF-8 byte-order mark and CR before
  // LF are skipped.
  static bool LoadTable(const char* table, const std::string& utf8Path);
  // Forgets every translation.
  static void Clear();
};

}  // namespace QorSys
