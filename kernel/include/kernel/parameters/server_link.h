// The link to the workflow server: the job proxy and its requests, the ink
// record of a server job, the conversion of file URLs into server URLs and
// the process-wide link object that owns the service proxies.
//
// Without a configured server every operation answers with an empty result.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>
#include <basetypes/zr_values.h>
#include <proxylib/proxies.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class jobstr;

namespace QorSys {
class FileSpec;
class FileSpecURL;
}  // namespace QorSys

namespace TivaneLib {

// One ink of a server job.
struct KERNEL_API KXInkInfo {
  int32_t colorType = 0;  // 0 normal, 1 technical, 2 varnish, 3 opaque
  std::optional<QorSys::Uni16String> colorBook;
  std::optional<QorSys::Uni16String> colorBookEntry;
  std::optional<QorSys::Uni16String> colorName;
};

// The job service of the workflow server, with the "ij" replies cached by
// file URL (negative ones too: a file the server did not know is not asked
// again by this proxy).
class KERNEL_API KXJobProxy : public J_TProxy {
 public:
  KXJobProxy();
  explicit KXJobProxy(const char* address);
  KXJobProxy(const KXJobProxy& other);
  KXJobProxy& operator=(const KXJobProxy& other);
  ~KXJobProxy() override;

  // The server job id of a file URL; empty when the server knows none or on
  // any failure.
  ZR_TString GetJobID(const ZR_TURL& fileURL);
  // The server job name of a file URL; empty as GetJobID.
  ZR_TString GetJobName(const ZR_TURL& fileURL);
  // True when the job's file lies in a server job folder.
  bool IsLocatedInJobFolder(const jobstr* job);
  // The inks of the job's server job, in server order.
  std::vector<KXInkInfo> GetInks(const jobstr* job);
  // The barcode codes of the job's server job by server type name.
  std::map<std::string, std::string> GetBarcodes(const jobstr* job);

 private:
  const ZR_TArray& GetJobInfo(const ZR_TURL& fileURL);
  std::vector<KXInkInfo> GetInks(const QorSys::FileSpec& file);
  std::map<std::string, std::string> GetBarcodes(const QorSys::FileSpec& file);
  ZR_TString JobIdOfFile(const QorSys::FileSpec& file);

  std::map<std::string, ZR_TArray> jobInfoCache;
};

// The server URL of a file URL: the scheme becomes "file" (removed with the
// ":" when `removeScheme`), every "%5f" becomes "_". A text the value
// library cannot read shows "CANNOT RUN KX CHECKS" and gives an empty URL.
KERNEL_API ZR_TURL CreateZR_TURLFromFileSpecURL(const QorSys::FileSpecURL& url, bool removeScheme);

// The server URL of a job file (CreateZR_TURLFromFileSpecURL of its URL,
// without removing the scheme).
KERNEL_API ZR_TURL ServerURLOfFile(const QorSys::FileSpec& file);

// The server URL of a job file (CreateZR_TURLFromFileSpecURL of its URL,
// without removing the scheme).
KERNEL_API ZR_TURL ServerURLOfFile(const QorSys::FileSpec& file);

// Server parameter id to its category for the host: 0 file information, 1
// global text variables, 2 job data, 3 barcodes, 4 job parameters, 5 server,
// 6 file URLs, 7 product data, 8 product parameters, 9 product-part
// parameters.
KERNEL_API const std::map<int, int>& GetKXParameterToCategoryMap();

// Readers of server replies and URL texts (each throws ZR_TValueError for a reply of
// another shape, where noted keeping what it read so far).
namespace KXReplies {
// What CreateZR_TURLFromFileSpecURL does with the URL's text.
KERNEL_API ZR_TURL ServerURLOfText(std::string text, bool removeScheme);
// The job id of an "ij" reply; empty when the reply has fewer than three
// elements.
KERNEL_API ZR_TString JobIdOfJobInfo(const ZR_TArray& reply);
// The inks of a "jigetcpp" reply; stops at the first malformed element.
KERNEL_API std::vector<KXInkInfo> ReadInks(const ZR_TAny& reply);
// The barcode codes of a "jpgetcpp" reply of kind 2; stops at the first
// malformed element.
KERNEL_API std::map<std::string, std::string> ReadBarcodes(const ZR_TAny& reply);
}  // namespace KXReplies

// The process-wide link to the workflow server.
class KERNEL_API KexelProxy : public TivaneCore::EventDispatcher {
 public:
  // The event that asks the host to connect ('RUKX').
  static constexpr uint32_t kUpdateRequestEvent = 0x52554B58;

  static KexelProxy& Instance();

  bool Initialize();
  // (Re)connects to `address`; an empty one disconnects. Failures leave the
  // link without connection.
  void UpdateConnection(const std::string& address, const std::string& extraText);
  void Reset();
  bool HasConnection() const { return jobProxy != nullptr; }
  void SendUpdateRequest();

  KXJobProxy* GetJobProxy() const { return jobProxy.get(); }
  P_TProxy* GetProductProxy() const { return productProxy.get(); }
  DXN_TProxy* GetDXNProxy() const { return dxnProxy.get(); }
  Bollard_TProxy* GetContainerProxy() const { return containerProxy.get(); }
  Vantor_TProxy* GetVantorProxy() const { return vantorProxy.get(); }
  const std::string& GetAddress() const { return address; }

  ZR_TDict GetJob(const ZR_TString& jobId);
  ZR_TString GetJobID(const ZR_TURL& fileURL);
  ZR_TDict GetProductInfo(const ZR_TURL& fileURL, bool useCache);
  ZR_TDict GetCustomer(const ZR_TString& customerId);
  ZR_TArray GetJobParameters(const ZR_TString& jobId, int kind);
  ZR_TArray GetJobInks(const ZR_TString& jobId);
  std::vector<KXInkInfo> GetInks(const jobstr* job);
  std::map<std::string, std::string> GetBarcodes(const jobstr* job);
  bool IsLocatedInJobFolder(const jobstr* job);
  bool IsLocatedInProductFolder(const jobstr* job);
  const std::vector<std::string>& GetGlobalVaritags();

 private:
  KexelProxy();
  ~KexelProxy() override;
  bool AddGlobalNames(const std::string& path);

  std::unique_ptr<KXJobProxy> jobProxy;
  std::string address;
  std::string extraText;
  bool initialized = false;
  std::unique_ptr<P_TProxy> productProxy;
  std::unique_ptr<DXN_TProxy> dxnProxy;
  std::unique_ptr<Bollard_TProxy> containerProxy;
  std::unique_ptr<Vantor_TProxy> vantorProxy;
  std::map<std::string, ZR_TDict> productCache;
  std::vector<std::string> globalNames;
  bool globalNamesStale = true;
};

}  // namespace TivaneLib
