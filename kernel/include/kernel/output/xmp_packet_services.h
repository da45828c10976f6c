// Reading the XMP packet of a job file.
#pragma once

#include <xmptoolkit/xmp_records.h>

#include <string>
#include <vector>

namespace TivaneLib {

// Reads a packet as the job-file reader keeps it: the text up to its first
// NUL, its inks, and the URL of each external reference rebuilt from its
// protocol, "://", its host, "/" and its path. A packet that does not parse
// gives nothing; a reference whose URL does not parse is skipped. False when
// the packet did not parse.
bool ReadXmpPacket(const std::string& block, std::vector<XMPlInk>& inks,
                   std::vector<std::string>& externalPictures);
// The external-picture path of a reference URL; empty when it does not parse.
std::string XmpExternalPicturePath(const std::string& url);

}  // namespace TivaneLib
