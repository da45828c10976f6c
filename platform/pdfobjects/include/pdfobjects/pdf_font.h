// Fonts of text objects: name, embedded state and the Unicode text of the
// codes a string shows.
#pragma once

#include <pdfobjects/pdf_document.h>
#include <pdfobjects/pdfobjects_export.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class PDFOBJECTS_API GOFont {
 public:
  // The font of a font dictionary (a damaged one gives a font without name).
  explicit GOFont(GAObject dict);

  // The BaseFont name as its bytes (a subset prefix included); Type 3 fonts
  // without a name give "[none]" and their object ("[none] 12 0 R"), or
  // "[none]" alone when their dictionary is no object of its own.
  const std::string& GetName() const { return mName; }
  // The font program is in the file (Type 3 fonts always are).
  bool IsEmbedded() const { return mEmbedded; }
  // Appends the Unicode text (UTF-8) of the codes in `bytes`.
  void AppendUnicode(const std::string& bytes, std::string& utf8) const;
  // Bytes per code: 2 for composite fonts unless their map says 1.
  int GetCodeLength() const { return mCodeLength; }

 private:
  void ReadToUnicode(GAObject stream);

  std::string mName;
  bool mEmbedded = false;
  bool mComposite = false;
  int mCodeLength = 1;
  std::unordered_map<uint32_t, std::string> mToUnicode;  // code -> UTF-8
};
