// Proxies of the services of the workflow server. Each builds the request
// dictionaries of its service and sends them through a ZRM_TClient; replies
// are returned as they come (the callers cast them). Every request throws
// what the client throws.
#pragma once

#include <basetypes/zr_values.h>
#include <middleware/middleware.h>
#include <proxylib/proxylib_export.h>

#include <cstdint>
#include <memory>
#include <string>

// Sets up `client` for `service` at `address`; a null or empty address takes
// the environment variable "ZR_SERVER" when it is set.
PROXYLIB_API void ConnectServiceClient(ZRM_TClient& client, const char* address,
                                       const char* service);

// The job element service ("Morrack"). Copies share one client.
class PROXYLIB_API J_TProxy {
 public:
  explicit J_TProxy(const char* address = nullptr);
  J_TProxy(const J_TProxy&) = default;
  J_TProxy& operator=(const J_TProxy&) = default;
  virtual ~J_TProxy();

  ZRM_TClient& GetClient() const { return *mClient; }

  // "ij": [known (ZR_TBool), job name, job id] for a file URL.
  ZR_TAny ij(const ZR_TURL& fileURL);
  // "jigetcpp": the inks of a job (element 0 is no ink).
  ZR_TAny jigetcpp(const ZR_TString& jobId);
  // "jpgetcpp": the parameters of `kind` of a job (2: barcodes).
  ZR_TAny jpgetcpp(const ZR_TString& jobId, uint16_t kind);
  // "jinfo_cpp": the job record.
  ZR_TAny jinfo_cpp(const ZR_TString& jobId);
  // "cinfo_cpp": the customer record.
  ZR_TAny cinfo_cpp(const ZR_TString& customerId);

 private:
  ZR_TAny Send(const char* method, ZR_TArray arguments);

  std::shared_ptr<ZRM_TClient> mClient;
};

// The product element service ("Morrack"). Copies share one client.
class PROXYLIB_API P_TProxy {
 public:
  // The server's names of the URL value type and of the product interface,
  // sent with "GetProductPartFromURL".
  static constexpr const char* kURLTypeName = "ZR.Types.URL";
  static constexpr const char* kProductInterface = "Morrack.Product.IProductPart";

  explicit P_TProxy(const char* address = nullptr);
  virtual ~P_TProxy();

  ZRM_TClient& GetClient() const { return *mClient; }

  // "GetProductPartFromURL": the product record of a file URL; an empty
  // dictionary when the server answers the null or the illegal value.
  ZR_TDict GetProductPartFromURL(const ZR_TURL& fileURL);

 private:
  std::shared_ptr<ZRM_TClient> mClient;
};

// The central file service ("DXN").
class PROXYLIB_API DXN_TProxy : public ZRM_TClient {
 public:
  explicit DXN_TProxy(const char* address = nullptr);
  ~DXN_TProxy() override;

  // "ServerTreeName": the name of the server's resource tree.
  ZR_TString ServerTreeName();
  // "[]": the node at `path` of the resource tree.
  ZR_TTree Node(const ZR_TString& path, bool create);
  // "Expand": the location a resource path of the server stands for.
  ZR_TURL Expand(const ZR_TString& path);
};

// The container service ("Bollard").
class PROXYLIB_API Bollard_TProxy : public ZRM_TClient {
 public:
  explicit Bollard_TProxy(const char* address = nullptr);
  ~Bollard_TProxy() override;
};

// The file service ("Vantor").
class PROXYLIB_API Vantor_TProxy : public ZRM_TClient {
 public:
  explicit Vantor_TProxy(const char* address = nullptr);
  ~Vantor_TProxy() override;
};
