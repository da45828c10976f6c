// Fuzz target of the readers of text resources: XML documents (job tickets
// and job information documents are read through the XML layer) and
// localisation tables ("key=text" lines). Any bytes must come back as a
// document or a clear error, without a crash, a hang or a leak.

#include "fuzz/scratch_file.h"

#include <syslib/localization.h>
#include <xmllib/xml.h>

#include <cstdint>
#include <exception>
#include <string_view>

namespace {

void QuietXmlMessages(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    Xml::Message::InstallMessageHandler(&QuietXmlMessages);
    return true;
  }();
  static_cast<void>(quiet);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    std::unique_ptr<Xml::Document> document = Xml::Document::LoadFromString(text);
    if (document) static_cast<void>(document->SaveToString());
  } catch (const std::exception&) {
    // Damaged documents are refused with an error; that is the expected path.
  }

  static const FuzzSupport::ScratchFile scratch("text_resources_fuzzer");
  if (scratch.Fill(data, size)) {
    QorSys::Localization::LoadTable("FuzzTable", scratch.Path());
    QorSys::Localization::GetUTF8String("KEY", "FuzzTable", "");
    QorSys::Localization::Clear();
  }
  return 0;
}
