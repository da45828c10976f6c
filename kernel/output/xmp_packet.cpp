
/*
 * Reads the inks and external picture references out of an XMP packet, rewriting reference URLs
 * into one form of protocol, host and path.
 */
#include <kernel/output/xmp_packet_services.h>
#include <xmptoolkit/xmplib.h>

#include <cctype>

namespace TivaneLib {

std::string XmpExternalPicturePath(const std::string& url) {
  // protocol ":" ["//" host] path
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  const std::string protocol = url.substr(0, colon);
  std::string rest = url.substr(colon + 1);
  std::string host;
  if (rest.rfind("//", 0) == 0) {
    const size_t slash = rest.find('/', 2);
    host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  } else {
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  }
  return protocol + "://" + host + "/" + rest;
}

bool ReadXmpPacket(const std::string& block, std::vector<XMPlInk>& inks,
                   std::vector<std::string>& externalPictures) {
  inks.clear();
  externalPictures.clear();
  const std::string text = block.substr(0, block.find('\0'));
  XMPlib xmp;
  // SetXML refusing the text is the sole failure; a packet without inks or usable references still
  // gives true with empty lists.
  if (!xmp.SetXML(text)) return false;
  if (!xmp.GetInks(inks)) inks.clear();
  std::vector<XMPlExtRef> references;
  if (xmp.GetExtRefs(references)) {
    for (const XMPlExtRef& reference : references) {
      std::string path = XmpExternalPicturePath(reference.url);
      if (!path.empty()) externalPictures.push_back(std::move(path));
    }
  }
  return true;
}

}  // namespace TivaneLib
