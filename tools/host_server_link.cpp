/*
 * Connects the process-wide server link to an address, prints what a job holds of the server's
 * parameters, and takes the connection down again. Connecting leaves two things at file level: a
 * receiver that keeps the address to answer later connect requests, and a map that the barcode
 * check fills through a callback. Printing reads that map, so the codes shown are those handed
 * over since the last connect.
 */
#include "tools/host_server_link.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameters.h>
#include <kernel/parameters/server_checks.h>
#include <kernel/parameters/server_link.h>

#include <appcore/event_dispatcher.h>

#include <cstdlib>
#include <map>

namespace TivaneHost {

namespace {

// Answers the link's connect request with the configured address.
class ConnectReceiver : public TivaneCore::EventReceiver {
 public:
  void ReceiveEvent(TivaneCore::EventDispatcher&, uint32_t code,
                    const TivaneCore::EventParameter*) override {
    if (code == TivaneLib::KexelProxy::kUpdateRequestEvent && !address.empty()) {
      TivaneLib::KexelProxy::Instance().UpdateConnection(address, "");
    }
  }
  std::string address;
};

ConnectReceiver gReceiver;
std::map<int, std::string> gHandedCodes;

// A call replaces the map instead of adding to it, so the codes of the latest call are the ones
// printed.
bool RecordBarcodes(const jobstr*, const std::map<int, std::string>& codes) {
  gHandedCodes = codes;
  return true;
}

// A server parameter of the link, or one read back from a job file without
// the link (a user parameter with a server key).
bool IsServerParameter(const partyp* parameter) {
  return parameter && (parameter->IsKexelParameter() || parameter->GetKey().rfind("_KX", 0) == 0);
}

}  // namespace

void ConnectServerLink(const std::string& address) {
  std::string chosen = address;
  if (chosen.empty()) {
    if (const char* fromEnvironment = std::getenv("ZR_SERVER")) chosen = fromEnvironment;
  }
  TivaneLib::KexelProxy& link = TivaneLib::KexelProxy::Instance();
  link.Initialize();
  // Stored before the receiver is added, so a request arriving from then on finds the address;
  // with an empty one the receiver leaves the request unanswered.
  gReceiver.address = chosen;
  link.AddReceiver(&gReceiver, TivaneLib::KexelProxy::kUpdateRequestEvent);
  link.UpdateConnection(chosen, "");
  gHandedCodes.clear();
  TivaneLib::BarcodeKXCodeConsistencyChecker::Initialize(&RecordBarcodes);
}

void DisconnectServerLink() {
  TivaneLib::BarcodeKXCodeConsistencyChecker::Initialize(nullptr);
  TivaneLib::KexelProxy& link = TivaneLib::KexelProxy::Instance();
  // The receiver goes first: it still holds the address and would answer a connect request raised
  // during the disconnect by connecting again.
  link.RemoveReceiver(&gReceiver);
  link.UpdateConnection("", "");
}

void PrintServerLink(jobstr* job, std::ostream& out) {
  TivaneLib::KexelProxy& link = TivaneLib::KexelProxy::Instance();
  out << "connection: " << (link.HasConnection() ? "yes" : "no") << "\n";
  std::string jobId;
  const QorSys::FileSpec file = GetJobFileSpec(job);
  if (link.HasConnection() && file.IsValid()) {
    jobId = link.GetJobID(TivaneLib::ServerURLOfFile(file));
  }
  out << "job id: " << jobId << "\n";
  int fixed = 0, global = 0, jobCount = 0, product = 0, productPart = 0;
  // Without parameters or a user group the count is 0, so neither loop touches the null group.
  const partyp* group = job->parameters ? job->parameters->GetUserGroup() : nullptr;
  const int count = group ? group->GetChildCount() : 0;
  for (int id = 0; id < count; ++id) {
    const partyp* parameter = group->GetChild(id);
    if (!IsServerParameter(parameter)) continue;
    const std::string& key = parameter->GetKey();
    // A parameter that is not the link's own is sorted by its key prefix. The closing underscore
    // keeps the prefixes apart: _KXPP_A gives 12000 and counts as product, _KXPPP_A gives 13000
    // and counts as product-part. A key with none of the four gives 1 and counts as fixed.
    const int kxId = parameter->IsKexelParameter()  ? parameter->GetKXParameter()
                     : key.rfind("_KXG_", 0) == 0   ? 10000
                     : key.rfind("_KXJP_", 0) == 0  ? 11000
                     : key.rfind("_KXPPP_", 0) == 0 ? 13000
                     : key.rfind("_KXPP_", 0) == 0  ? 12000
                                                    : 1;
    (kxId == 10000   ? global
     : kxId == 11000 ? jobCount
     : kxId == 12000 ? product
     : kxId == 13000 ? productPart
                     : fixed)++;
  }
  out << "server parameters: " << fixed << " fixed, " << global << " global, " << jobCount
      << " job, " << product << " product, " << productPart << " product-part\n";
  for (int id = 0; id < count; ++id) {
    const partyp* parameter = group->GetChild(id);
    if (!IsServerParameter(parameter)) continue;
    out << id << " " << parameter->GetKXParameter() << " " << parameter->GetKey() << " = ["
        << parameter->GetStringValue() << "]\n";
  }
  out << "barcodes for the host:";
  for (const auto& [barIdTyp, code] : gHandedCodes) out << " " << barIdTyp << "=" << code;
  out << "\n";
}

}  // namespace TivaneHost
