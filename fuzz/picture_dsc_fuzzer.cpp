// Fuzz target of the comment reader of placed EPS files. Input: a selector
// byte, then the file. Selector bit 0: Photoshop mode (the clipping path of
// `epsreaclipat`) instead of normal mode; bit 1: with a job (separations are
// created), else without; bit 2: the file's lines go straight to the
// embedded-XML reader as well. Whatever the bytes, nothing may crash, hang
// or leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include "kernel/picture/eps_comments_p.h"
#include "kernel/picture/xml_in_p.h"

#include <kernel/job/jobstr.h>

#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1 || size > 1 << 20) return 0;
  static const FuzzSupport::ScratchFile scratch("picture_dsc_fuzzer");
  const uint8_t selector = data[0];
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(scratch.Path())) != 0) return 0;

  jobstr* job = (selector & 2) != 0 ? jobnew(false) : nullptr;
  const std::unique_ptr<jobstr, void (*)(jobstr*)> closer(job, [](jobstr* j) {
    if (j != nullptr) jobClose(j);
  });
  if ((selector & 1) != 0) {
    if (QorDB::Object* path = epsreaclipat(job, &file)) QorDB::objrem(path);
  } else {
    int separations[epsreatyp::kSeparationListSize];
    std::vector<std::string> documentFonts, neededFonts, suppliedFonts;
    epsreatyp reader(&file, job, separations, &documentFonts, &neededFonts, &suppliedFonts);
    reader.Parse(true);
    if (std::unique_ptr<XmlIn> xml = reader.TakeXml()) {
      xml->ReadDocuments();
      xml->FindDocument("JDF");
    }
  }
  if ((selector & 4) != 0) {
    XmlIn xml;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      xml.AppendLine(text.substr(at, end - at));
      at = end + 1;
    }
    xml.ReadDocuments();
    xml.FindDocument("ticket");
  }
  return 0;
}
