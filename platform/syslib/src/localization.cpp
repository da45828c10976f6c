/*
 * Looks up texts by table and key in one process-wide set of tables, filled by AddString or from
 * "key = text" files by LoadTable. Lookups go through Find, and a missing text falls back to the
 * key itself, so callers get something to show. Texts are held as UTF-8 and converted only when
 * GetString returns them.
 */
#include <syslib/localization.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include <syslib/text.h>

namespace QorSys {
namespace {

using Table = std::unordered_map<std::string, std::string>;

std::unordered_map<std::string, Table>& Tables() {
  static std::unordered_map<std::string, Table> tables;
  return tables;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

// With table "menu" and extra "short", "menu/short" is searched first and then "menu". The pointer
// refers to the stored text and is dangling after Clear, so the callers copy it at once.
const std::string* Find(const char* key, const char* table, const char* extra) {
  auto& tables = Tables();
  auto lookIn = [&](const std::string& name) -> const std::string* {
    auto found = tables.find(name);
    if (found == tables.end()) return nullptr;
    auto entry = found->second.find(OrEmpty(key));
    return entry == found->second.end() ? nullptr : &entry->second;
  };
  if (*OrEmpty(extra) != 0) {
    if (const std::string* text = lookIn(std::string(OrEmpty(table)) + "/" + extra)) return text;
  }
  return lookIn(OrEmpty(table));
}

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Unescape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only "\n" and a doubled backslash are escapes; before other characters, or at the end, the
    // backslash stays. Pairs are consumed from the left, so two backslashes and an "n" give a
    // backslash and an "n", not a line break.
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'n') {
        result.push_back('\n');
        ++i;
        continue;
      }
      if (text[i + 1] == '\\') {
        result.push_back('\\');
        ++i;
        continue;
      }
    }
    result.push_back(text[i]);
  }
  return result;
}

}  // namespace

Uni16String Localization::GetString(const char* key, const char* table, const char* extra) {
  if (const std::string* text = Find(key, table, extra)) return UTF8ToUni16String(*text);
  return UTF8ToUni16String(OrEmpty(key));
}

std::string Localization::GetUTF8String(const char* key, const char* table, const char* extra) {
  if (const std::string* text = Find(key, table, extra)) return *text;
  return OrEmpty(key);
}

bool Localization::HasString(const char* key, const char* table, const char* extra) {
  return Find(key, table, extra) != nullptr;
}

void Localization::AddString(const char* table, const char* key, const std::string& utf8Text) {
  Tables()[OrEmpty(table)][OrEmpty(key)] = utf8Text;
}

bool Localization::LoadTable(const char* table, const std::string& utf8Path) {
  std::error_code error;
  // On Linux a directory can be opened for reading and fails only on the first read, so it is
  // refused beforehand.
  if (std::filesystem::is_directory(utf8Path, error)) return false;
  std::ifstream file(utf8Path, std::ios::binary);
  if (!file) return false;
  // Entries are merged into an existing table; a repeated key takes the later text.
  Table& target = Tables()[OrEmpty(table)];
  std::string line;
  bool first = true;
  while (std::getline(file, line)) {
    std::string_view view(line);
    // A UTF-8 byte order mark would otherwise become part of the first key.
    if (first && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    first = false;
    if (!view.empty() && view.back() == '\r') view.remove_suffix(1);
    const std::string_view trimmed = Trim(view);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // The first equals sign splits the line, so the text may contain more of them: "a=b=c" gives
    // key "a" and text "b=c".
    const size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(trimmed.substr(0, equals));
    if (key.empty()) continue;
    // Trimming comes before unescaping, so a line break written as "\n" at the end of a text is
    // kept.
    target[std::string(key)] = Unescape(Trim(trimmed.substr(equals + 1)));
  }
  return !file.bad();
}

void Localization::Clear() { Tables().clear(); }

}  // namespace QorSys
