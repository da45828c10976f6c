// Where the XML layer writes documents to: an output stream of text, and the
// objects that write themselves to one.
#pragma once

#include <xmllib/xmllib_export.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Xml {

class XMLLIB_API OutStream {
 public:
  virtual ~OutStream();
  // Appends UTF-8 text.
  virtual void write(std::string_view text) = 0;
};

// Collects what is written.
class XMLLIB_API StringOutStream : public OutStream {
 public:
  void write(std::string_view text) override { mText.append(text); }
  const std::string& GetText() const { return mText; }

 private:
  std::string mText;
};

class XMLLIB_API InStream {
 public:
  virtual ~InStream();
  // Reads up to `count` bytes into `buffer`; 0 at the end of the input.
  virtual size_t read(char* buffer, size_t count) = 0;
};

class XMLLIB_API Object {
 public:
  virtual ~Object();
  // Writes the object to `stream` as text.
  virtual void toStream(OutStream& stream) const = 0;
};

}  // namespace Xml
