/*
 * Turns typed calls into requests to the workflow server's services. Every constructor connects
 * its client through ConnectServiceClient, so the address fallback is the same for all. J_TProxy
 * and P_TProxy hold a client and fill request dictionaries themselves; the other proxies are
 * clients and pass a method name with arguments to Call, converting the reply where a method
 * returns a fixed type.
 */
#include <proxylib/proxies.h>

#include <cstdlib>

void ConnectServiceClient(ZRM_TClient& client, const char* address, const char* service) {
  if (address == nullptr || *address == '\0') {
    // Without the variable, the null or empty address goes on to the client as it is.
    if (const char* fromEnvironment = std::getenv("ZR_SERVER")) {
      address = fromEnvironment;
    }
  }
  client.SetConnectionAddress(address, service, 0, kLocationDirect);
}

J_TProxy::J_TProxy(const char* address) : mClient(std::make_shared<ZRM_TClient>()) {
  ConnectServiceClient(*mClient, address, "Morrack");
}

J_TProxy::~J_TProxy() = default;

// Arguments are keyed by position, so their order matters: ij sends the URL as P1 and the two ones
// as P2 and P3. The loop stops at three, the size of the key table.
ZR_TAny J_TProxy::Send(const char* method, ZR_TArray arguments) {
  static constexpr const char* kArgumentKeys[] = {"P1", "P2", "P3"};
  ZR_TDict request;
  request.emplace("M", method);
  request.emplace("ElemType", "job");
  for (size_t i = 0; i < arguments.size() && i < 3; ++i) {
    request.emplace(kArgumentKeys[i], std::move(arguments[i]));
  }
  return mClient->Request(request);
}

ZR_TAny J_TProxy::ij(const ZR_TURL& fileURL) { return Send("ij", {fileURL, 1, 1}); }
ZR_TAny J_TProxy::jigetcpp(const ZR_TString& jobId) { return Send("jigetcpp", {jobId}); }
ZR_TAny J_TProxy::jpgetcpp(const ZR_TString& jobId, uint16_t kind) {
  return Send("jpgetcpp", {jobId, static_cast<int>(kind)});
}
ZR_TAny J_TProxy::jinfo_cpp(const ZR_TString& jobId) { return Send("jinfo_cpp", {jobId}); }
ZR_TAny J_TProxy::cinfo_cpp(const ZR_TString& customerId) {
  return Send("cinfo_cpp", {customerId});
}

P_TProxy::P_TProxy(const char* address) : mClient(std::make_shared<ZRM_TClient>()) {
  ConnectServiceClient(*mClient, address, "Morrack");
}

P_TProxy::~P_TProxy() = default;

ZR_TDict P_TProxy::GetProductPartFromURL(const ZR_TURL& fileURL) {
  ZR_TDict request;
  request.emplace("M", "GetProductPartFromURL");
  // P_TProxy connects to the same service name as J_TProxy; this entry tells product requests from
  // job requests.
  request.emplace("ElemType", "product");
  request.emplace("Parameters", ZR_TArray{fileURL});
  // Type names match the entries of Parameters by position, so both arrays must grow together.
  request.emplace("ParameterTypes", ZR_TArray{kURLTypeName});
  request.emplace("Interface", kProductInterface);
  const ZR_TAny reply = mClient->Request(request);
  // Tested before the conversion to a dictionary. Callers cannot tell this result from an empty
  // record.
  if (reply.IsNull() || reply.IsIllegal()) {
    return {};
  }
  return reply.AsDict();
}

DXN_TProxy::DXN_TProxy(const char* address) { ConnectServiceClient(*this, address, "DXN"); }
DXN_TProxy::~DXN_TProxy() = default;

ZR_TString DXN_TProxy::ServerTreeName() { return Call("ServerTreeName", {}).AsString(); }

ZR_TTree DXN_TProxy::Node(const ZR_TString& path, bool create) {
  return Call("[]", {path, create}).AsTree();
}

ZR_TURL DXN_TProxy::Expand(const ZR_TString& path) { return Call("Expand", {path}).AsURL(); }

Bollard_TProxy::Bollard_TProxy(const char* address) {
  ConnectServiceClient(*this, address, "Bollard");
}
Bollard_TProxy::~Bollard_TProxy() = default;

Vantor_TProxy::Vantor_TProxy(const char* address) {
  ConnectServiceClient(*this, address, "Vantor");
}
Vantor_TProxy::~Vantor_TProxy() = default;
