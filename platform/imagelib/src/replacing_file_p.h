// A file written under a temporary name beside its destination and moved
// over it only when complete, so that a failed write leaves whatever was
// there before and no partial file.
#pragma once

#include <string>

namespace QorSys {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Removes the temporary file unless Commit moved it.
  ~ReplacingFile();

  // Creates an empty temporary file in the destination's folder, with the
  // permissions a new file gets there. False with a message when it cannot.
  bool Create(const std::string& destination, std::string& error);
  // The temporary file, to be opened and written by the caller.
  const std::string& TemporaryPath() const { return mTemporary; }
  // Moves the written temporary file over the destination (the caller has
  // closed it). False with a message when it cannot; the temporary file is
  // then removed.
  bool Commit(std::string& error);
  // Removes the temporary file now.
  void Discard();

 private:
  std::string mDestination;
  std::string mTemporary;
};

}  // namespace QorSys
