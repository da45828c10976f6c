/*
 * Lets XML code write text to a file and read bytes from one through simple stream objects.
 */
#include <appcore/xml_file_streams.h>

#include <sysio/fil.h>

#include <algorithm>

namespace TivaneCore {

void XmlFileOutStream::write(std::string_view text) {
  if (!text.empty()) QorSys::filwri(mFile, text.data(), static_cast<long>(text.size()));
}

size_t XmlFileInStream::read(char* buffer, size_t count) {
  // Reading stops at the read limit or the end of the file, whichever comes first.
  const long end = std::min(QorSys::filreadlimit(mFile), QorSys::filgeteof(mFile));
  const long left = end - QorSys::filpos(mFile);
  if (left <= 0 || count == 0) return 0;
  const long take = static_cast<long>(std::min<size_t>(count, static_cast<size_t>(left)));
  // A failed read gives 0, just like the end of the data.
  if (QorSys::filrea(mFile, buffer, take) != 0) return 0;
  return static_cast<size_t>(take);
}

}  // namespace TivaneCore
