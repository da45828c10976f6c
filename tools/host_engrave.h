// `tivane_host engrave` and `make-ticket`: a job exported against the
// engraving tickets of a folder, and tickets written as an engraving system
// leaves them.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace TivaneHost {

struct TestcutRequest {
  int area = 1;
  // Top, left, bottom and right in millimetres from the border's top left.
  double top = 0, left = 0, bottom = 0, right = 0;
};

struct EngraveRequest {
  bool metric = true;
  int resolution = 0;  // 0: the export's default
  int oversample = 0;  // 0: the export's default
  bool checkCount = false;
  std::vector<TestcutRequest> testcuts;
};

// Exports `job` against the tickets in `folder`; prints the export's
// reports and the images it made. 0 when the export succeeded.
int RunEngrave(const std::filesystem::path& job, const std::filesystem::path& folder,
               const EngraveRequest& request, std::ostream& log);

struct TicketRequest {
  double axialMillimetres = 0;
  double circumferenceMillimetres = 0;
  int revision = 4;
  std::vector<std::string> lines;  // "key=value"
};

// The bytes of an engraving ticket: the fixed sections, then the text lines
// and an empty log block.
std::vector<unsigned char> MakeEngravingTicket(const TicketRequest& request);
int RunMakeTicket(const std::filesystem::path& out, const TicketRequest& request,
                  std::ostream& log);

}  // namespace TivaneHost
