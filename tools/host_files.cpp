#include "tools/host_files.h"

#include <sysio/output_set.h>

#include <string>

namespace TivaneHost {

bool WriteHostFile(const std::filesystem::path& path, std::string_view bytes,
                   std::ostream& errors) {
  std::string error;
  if (QorSys::WriteWholeFile(path.string(), bytes, error)) return true;
  errors << "tivane_host: " << error << "\n";
  return false;
}

int CommitHostOutputs(QorSys::OutputSet& outputs, std::ostream& errors) {
  if (outputs.Commit()) return 0;
  errors << "tivane_host: " << outputs.Error() << "; the earlier files are as they were\n";
  return 1;
}

}  // namespace TivaneHost
