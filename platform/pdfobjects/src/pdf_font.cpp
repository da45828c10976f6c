/*
 * Reads what text extraction needs from a PDF font dictionary and turns the bytes of shown strings
 * into UTF-8. The constructor settles the name, whether the font is embedded and how many bytes a
 * code takes, then parses the ToUnicode CMap into a map from code to text. AppendUnicode relies on
 * that code length and map. A font that can't be read fully is reported and keeps what was found
 * up to then.
 */
#include <pdfobjects/pdf_font.h>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <string>

namespace {

// A larger CMap is dropped whole, because GAGetStreamData returns nothing past its limit.
constexpr size_t kMaxCMapBytes = size_t{4} << 20;
constexpr size_t kMaxMappings = size_t{1} << 18;

// Windows code page 1252 for 0x80..0x9F; elsewhere simple fonts are read as
// Latin-1, which is what most simple encodings agree on.
constexpr char16_t kWinAnsiHigh[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Values of 0x110000 and above lie outside Unicode and append nothing.
void AppendFontUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16BE bytes of a CMap destination to UTF-8.
std::string Utf16BytesToUtf8(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = (static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low =
          (static_cast<uint8_t>(bytes[i + 2]) << 8) | static_cast<uint8_t>(bytes[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // Catches any surrogate left unpaired above. Zero units are then skipped, so a destination of
    // 0000 maps its code to empty text.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c != 0) AppendFontUtf8(out, c);
  }
  return out;
}

// Reads up to four bytes, highest first: 01 41 gives 0x0141. The length is not part of the result,
// so 41 and 0041 are the same code.
uint32_t CodeOf(const std::string& bytes) {
  uint32_t code = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i)
    code = (code << 8) | static_cast<uint8_t>(bytes[i]);
  return code;
}

bool HasFontFile(GAObject descriptor) {
  return GAHas(descriptor, "FontFile") || GAHas(descriptor, "FontFile2") ||
         GAHas(descriptor, "FontFile3");
}

}  // namespace

GOFont::GOFont(GAObject dict) {
  try {
    const std::string subtype = GAName(GAGet(dict, "Subtype"));
    GAObject base = GAGet(dict, "BaseFont");
    if (base.isName()) {
      mName = GAName(base);
    } else if (base.isString()) {
      mName = GAString(base);
    }
    if (subtype == "Type3") {
      if (mName.empty()) mName = GAName(GAGet(dict, "Name"));
      // Fonts without a name are told apart by their object, so that two of
      // them stay two fonts.
      if (mName.empty()) {
        // An indirect font numbered 12 0 gets the name "[none] 12 0 R"; direct ones all share
        // "[none]".
        mName = "[none]";
        if (dict.isIndirect()) {
          const QPDFObjGen object = dict.getObjGen();
          mName += " " + std::to_string(object.getObj()) + " " + std::to_string(object.getGen()) +
                   " R";
        }
      }
      // Type3 glyphs are drawn by content streams in the font itself, so there is no font file to
      // look for.
      mEmbedded = true;
    } else if (subtype == "Type0") {
      mComposite = true;
      // Two bytes is the starting assumption; ReadToUnicode may change it from the codespace
      // ranges, which is why the type is settled before that call.
      mCodeLength = 2;
      GAObject descendant = GAItem(GAGet(dict, "DescendantFonts"), 0);
      mEmbedded = HasFontFile(GAGet(descendant, "FontDescriptor"));
    } else {
      mEmbedded = HasFontFile(GAGet(dict, "FontDescriptor"));
    }
    GAObject toUnicode = GAGet(dict, "ToUnicode");
    // ToUnicode may also be a name, which is ignored here.
    if (toUnicode.isStream()) ReadToUnicode(toUnicode);
  } catch (const std::exception& e) {
    GOErrorReporter::Report(std::string("font: ") + e.what());
  }
}

// Runs the CMap through qpdf's tokenizer and collects string operands until the current section
// has a full entry: two for a codespace range or bfchar, three for a bfrange. Section words switch
// the state, and a stray token of another type discards a half-gathered entry.
void GOFont::ReadToUnicode(GAObject stream) {
  std::optional<std::string> data = GAGetStreamData(stream, kMaxCMapBytes);
  if (!data) return;
  auto input = std::make_shared<BufferInputSource>("ToUnicode", *data);
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  enum class Section { kNone, kCodespace, kChar, kRange } section = Section::kNone;
  std::vector<QPDFTokenizer::Token> operands;
  bool inArray = false;
  std::vector<std::string> arrayItems;
  int codespaceLength = 0;
  for (int guard = 0; guard < (1 << 22); ++guard) {
    // Allowing bad tokens makes the tokenizer return one instead of throwing, so the loop ends
    // there and the mappings already read are kept.
    QPDFTokenizer::Token token = tokenizer.readToken(input, "ToUnicode", true, 4096);
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof || type == QPDFTokenizer::tt_bad) break;
    if (type == QPDFTokenizer::tt_array_open) {
      inArray = true;
      arrayItems.clear();
      continue;
    }
    if (type == QPDFTokenizer::tt_array_close) {
      inArray = false;
      // A bfrange with an array destination: one destination per code.
      if (section == Section::kRange && operands.size() == 2) {
        const uint32_t lo = CodeOf(operands[0].getValue());
        const uint32_t hi = CodeOf(operands[1].getValue());
        // The shorter of range and array decides: 0010 to 0012 with two items maps 0x10 and 0x11
        // and leaves 0x12 without text.
        for (uint32_t c = lo; c <= hi && c - lo < arrayItems.size(); ++c) {
          if (mToUnicode.size() >= kMaxMappings) break;
          mToUnicode[c] = Utf16BytesToUtf8(arrayItems[c - lo]);
        }
      }
      operands.clear();
      continue;
    }
    if (inArray) {
      if (type == QPDFTokenizer::tt_string && arrayItems.size() < 65536) {
        arrayItems.push_back(token.getValue());
      }
      continue;
    }
    if (type == QPDFTokenizer::tt_word) {
      const std::string& word = token.getValue();
      if (word == "begincodespacerange")
        section = Section::kCodespace;
      else if (word == "beginbfchar")
        section = Section::kChar;
      else if (word == "beginbfrange")
        section = Section::kRange;
      else if (word.rfind("end", 0) == 0)
        section = Section::kNone;
      operands.clear();
      continue;
    }
    if (type != QPDFTokenizer::tt_string) {
      operands.clear();
      continue;
    }
    operands.push_back(token);
    switch (section) {
      case Section::kCodespace:
        if (operands.size() == 2) {
          const int length = static_cast<int>(operands[0].getValue().size());
          // The shortest code length wins when a CMap declares several.
          if (codespaceLength == 0 || length < codespaceLength) codespaceLength = length;
          operands.clear();
        }
        break;
      case Section::kChar:
        if (operands.size() == 2) {
          if (mToUnicode.size() < kMaxMappings) {
            mToUnicode[CodeOf(operands[0].getValue())] = Utf16BytesToUtf8(operands[1].getValue());
          }
          operands.clear();
        }
        break;
      case Section::kRange:
        if (operands.size() == 3) {
          const uint32_t lo = CodeOf(operands[0].getValue());
          const uint32_t hi = CodeOf(operands[1].getValue());
          std::string dest = operands[2].getValue();
          // For 0020 to 0022 with destination 0041, the codes map to A, B and C. The 65536 limit
          // stops a damaged range from running on, and an empty destination must end the loop
          // because it has no last byte to count up.
          for (uint32_t c = lo; c <= hi && c - lo < 65536; ++c) {
            if (mToUnicode.size() >= kMaxMappings || dest.empty()) break;
            mToUnicode[c] = Utf16BytesToUtf8(dest);
            // The last byte counts up through the range.
            dest.back() = static_cast<char>(static_cast<uint8_t>(dest.back()) + 1);
          }
          operands.clear();
        }
        break;
      default:
        operands.clear();
        break;
    }
  }
  // Other lengths leave the two-byte default in place, and simple fonts are never changed by a
  // codespace.
  if (mComposite && (codespaceLength == 1 || codespaceLength == 2)) mCodeLength = codespaceLength;
}

// Appends to utf8 without clearing it. Bytes at the end that don't fill a whole code are ignored:
// five bytes at length 2 give two codes. The step must be above zero or the loop would not
// advance.
void GOFont::AppendUnicode(const std::string& bytes, std::string& utf8) const {
  const size_t step = static_cast<size_t>(mCodeLength);
  for (size_t i = 0; i + step <= bytes.size(); i += step) {
    const uint32_t code = CodeOf(bytes.substr(i, step));
    auto it = mToUnicode.find(code);
    if (it != mToUnicode.end()) {
      // A mapping wins even when its text is empty, so the fallback below applies only to codes
      // the CMap didn't list. Unlisted codes of composite fonts add nothing, as their numbers say
      // nothing about characters.
      utf8 += it->second;
    } else if (!mComposite) {
      uint32_t c = code;
      // Code 0x93 takes entry 19, which is 0x201C. Control codes and undefined entries are then
      // left out of the text.
      if (c >= 0x80 && c < 0xA0) c = kWinAnsiHigh[c - 0x80];
      if (c >= 0x20 && c != 0xFFFD) AppendFontUtf8(utf8, c);
    }
  }
}
