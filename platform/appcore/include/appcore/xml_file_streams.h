// XML documents written to and read from a file of the file layer, at the
// file's position.
#pragma once

#include <appcore/appcore_export.h>

#include <xmllib/stream.h>

namespace QorSys {
class fil;
}

namespace TivaneCore {

// Writes the text at the file's position; write errors are the file's.
class TIVANECORE_API XmlFileOutStream : public Xml::OutStream {
 public:
  explicit XmlFileOutStream(QorSys::fil* file) : mFile(file) {}
  void write(std::string_view text) override;

 private:
  QorSys::fil* mFile;
};

// Reads from the file's position up to its end or to the read limit in
// force, whichever comes first; never past either.
class TIVANECORE_API XmlFileInStream : public Xml::InStream {
 public:
  explicit XmlFileInStream(QorSys::fil* file) : mFile(file) {}
  size_t read(char* buffer, size_t count) override;

 private:
  QorSys::fil* mFile;
};

}  // namespace TivaneCore
