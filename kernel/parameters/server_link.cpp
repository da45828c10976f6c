/*
 * Talks to the server through a set of proxies and turns its replies into job ids, records, ink
 * lists and barcode codes. One shared KexelProxy owns the proxies: UpdateConnection builds them
 * for an address, Reset drops them, and requests answer empty while the proxy they need is
 * missing. Files are known to the server by URL, so a file is first converted to one, then
 * GetJobInfo finds its job, and the id from that reply opens the job's other data. Job replies,
 * product records and global names are kept to save requests. Many failures come back as empty
 * results, but some calls let exceptions through to the caller.
 */
#include <kernel/parameters/server_link.h>

#include <kernel/job/file_state.h>

#include <appcore/localization.h>
#include <basetypes/basetypes.h>
#include <genlib/message.h>
#include <middleware/middleware.h>
#include <proxylib/proxylib.h>
#include <syslib/file_spec_url.h>
#include <syslib/text.h>
#include <xmllib/document.h>

#include <filesystem>
#include <iostream>

namespace TivaneLib {

namespace {

// Reads one barcode description: "qjBarc:Type" and "qjBarc:Code" of the
// element; false when its type is empty.
bool ReadBarcodeElement(const Xml::Element& element, std::map<std::string, std::string>& codes) {
  const std::string type = element.getAttributeValue("qjBarc:Type");
  if (type.empty()) return false;
  // An empty code is stored as well, and a second barcode of the same type replaces the first.
  codes[type] = element.getAttributeValue("qjBarc:Code");
  return true;
}

}  // namespace

// ---- Replies -------------------------------------------------------------------

namespace KXReplies {

// A job reply holds a found flag at 0, the name at 1 and the id at 2, so one with fewer than three
// elements has no id.
ZR_TString JobIdOfJobInfo(const ZR_TArray& reply) {
  return reply.size() >= 3 ? reply[2].AsString() : ZR_TString();
}

std::vector<KXInkInfo> ReadInks(const ZR_TAny& reply) {
  std::vector<KXInkInfo> inks;
  try {
    const ZR_TArray& items = reply.AsArray();
    // Inks start at index 1; element 0 is passed over. Empty records are dropped too, so positions
    // in the result need not match those in the reply.
    for (size_t i = 1; i < items.size(); ++i) {
      const ZR_TDict ink = items[i].AsDict();
      if (ink.empty()) continue;
      KXInkInfo info;
      if (const auto type = ink.find("ColorType"); type != ink.end()) {
        // The position in this list is the stored value, so the order matters: "Varnish" gives 2.
        // A text that is not listed leaves colorType at its initial value.
        static constexpr const char* kTypes[] = {"Normal", "Technical", "Varnish", "Opaque"};
        const std::string& text = type->second.AsString();
        for (int t = 0; t < 4; ++t) {
          if (text == kTypes[t]) info.colorType = t;
        }
      }
      // A missing key leaves the optional unset, which keeps "not given" apart from an empty text.
      auto text = [&](const char* key, std::optional<QorSys::Uni16String>& field) {
        if (const auto found = ink.find(key); found != ink.end()) {
          field = QorSys::UTF8ToUni16String(found->second.AsString());
        }
      };
      text("ColorBook", info.colorBook);
      text("ColorBookEntry", info.colorBookEntry);
      text("ColorName", info.colorName);
      inks.push_back(std::move(info));
    }
  } catch (const std::exception&) {
    // What was read before the malformed element stays.
  }
  return inks;
}

std::map<std::string, std::string> ReadBarcodes(const ZR_TAny& reply) {
  std::map<std::string, std::string> codes;
  try {
    for (const ZR_TAny& entry : reply.AsArray()) {
      const ZR_TArray& fields = entry.AsArray();
      // The exception leaves the loop, so a short entry ends the reading. Text that does not parse
      // as XML costs only its own entry.
      if (fields.size() < 4) throw ZR_TValueError("barcode entry without a description");
      Xml::DocumentReader reader;
      if (!reader.parse(fields[3].AsString())) continue;
      const std::unique_ptr<Xml::Document> document = reader.extractDocument();
      // The root is a plain pointer into the document, which therefore has to stay alive until the
      // attributes are read.
      const Xml::Element* root = document ? document->GetRoot() : nullptr;
      if (!root) continue;
      // The description may sit on the root or one level below. Only the first child is tried, and
      // only when the root names no type.
      if (!ReadBarcodeElement(*root, codes) && root->GetChildCount() > 0) {
        if (const Xml::Element* child = root->GetChild(0)) ReadBarcodeElement(*child, codes);
      }
    }
  } catch (const std::exception&) {
    // What was read before the malformed entry stays.
  }
  return codes;
}

}  // namespace KXReplies

// ---- URLs ----------------------------------------------------------------------

ZR_TURL CreateZR_TURLFromFileSpecURL(const QorSys::FileSpecURL& url, bool removeScheme) {
  return KXReplies::ServerURLOfText(url.IsValid() ? url.GetFullPath() : std::string(),
                                    removeScheme);
}

ZR_TURL KXReplies::ServerURLOfText(std::string text, bool removeScheme) {
  if (const size_t colon = text.find(':'); colon != std::string::npos) {
    text.replace(0, removeScheme ? colon + 1 : colon, removeScheme ? "" : "file");
  }
  // Gives the underscore one spelling, "job%5f1" becoming "job_1", because the URL's text also
  // serves as the cache key.
  QorSys::ReplaceAllSubstrings(text, "%5f", "_");
  if (text.empty()) return {};
  try {
    return ZR_TURL(text);
  } catch (const std::exception&) {
    // The user is told here, since the caller sees nothing but an empty URL.
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CANNOT RUN KX CHECKS"), 2, 1);
    std::cerr << "CreateZR_TURLFromFileSpecURL(): Could not convert URL " << text << std::endl;
    return {};
  }
}

ZR_TURL ServerURLOfFile(const QorSys::FileSpec& file) {
  return CreateZR_TURLFromFileSpecURL(QorSys::FileSpecSupport::CreateURLFromRemoteFile(file),
                                      false);
}

// ---- Job proxy -----------------------------------------------------------------

KXJobProxy::KXJobProxy() : J_TProxy(nullptr) {}
KXJobProxy::KXJobProxy(const char* address) : J_TProxy(address) {}
KXJobProxy::KXJobProxy(const KXJobProxy& other) = default;
KXJobProxy& KXJobProxy::operator=(const KXJobProxy& other) = default;
KXJobProxy::~KXJobProxy() = default;

// Looks in the cache, then asks under the full host name, then under the short one. The result
// refers to a cache entry or to the static empty array, so callers must not keep it beyond the
// proxy's life. Request errors are not caught here but in GetJobID and GetJobName.
const ZR_TArray& KXJobProxy::GetJobInfo(const ZR_TURL& fileURL) {
  static const ZR_TArray kEmpty;
  const std::string key = fileURL.ToString(false);
  if (const auto cached = jobInfoCache.find(key); cached != jobInfoCache.end()) {
    // A negative reply is cached too; it answers empty.
    const ZR_TArray& reply = cached->second;
    return !reply.empty() && reply[0].AsBool() ? reply : kEmpty;
  }
  ZR_TArray reply = ij(fileURL).AsArray();
  // Thrown before anything is cached, so the next call asks the server again.
  if (reply.empty()) throw ZR_TValueError("empty \"ij\" reply");
  if (reply[0].AsBool()) {
    return jobInfoCache[key] = std::move(reply);
  }
  // Not known under the full host name: try the host cut before its first
  // dot ("a.b.c" asks for "a").
  const std::string& host = fileURL.GetHost();
  // The shortened host has no dot left, so the call below recurses once at most. A host starting
  // with a dot is not cut, as nothing would remain.
  if (const size_t dot = host.find('.'); dot != std::string::npos && dot > 0) {
    ZR_TURL shortURL = fileURL;
    shortURL.SetHost(host.substr(0, dot));
    const ZR_TArray& shortReply = GetJobInfo(shortURL);
    if (!shortReply.empty()) {
      // Stored under the full host as well, which saves both requests next time. shortReply refers
      // to an entry of this same cache, so the container must keep its entries in place while a
      // key is added.
      return jobInfoCache[key] = shortReply;
    }
  }
  // Remembers the refusal: a file that joins a job later is still answered empty while this entry
  // exists.
  jobInfoCache[key] = std::move(reply);
  return kEmpty;
}

ZR_TString KXJobProxy::GetJobID(const ZR_TURL& fileURL) {
  try {
    return KXReplies::JobIdOfJobInfo(GetJobInfo(fileURL));
  } catch (const std::exception&) {
    // A failed request looks the same to the caller as a file that belongs to no job.
    return {};
  }
}

ZR_TString KXJobProxy::GetJobName(const ZR_TURL& fileURL) {
  try {
    // Shares the cached reply with GetJobID, so name and id of a known file together cost one
    // request.
    const ZR_TArray& reply = GetJobInfo(fileURL);
    return reply.size() >= 2 ? reply[1].AsString() : ZR_TString();
  } catch (const std::exception&) {
    return {};
  }
}

bool KXJobProxy::IsLocatedInJobFolder(const jobstr* job) {
  if (!job) return false;
  try {
    const QorSys::FileSpec file = GetJobFileSpec(job);
    if (!file.IsValid()) return false;
    // The test is the server's answer, not a comparison of paths: the file counts as inside when
    // its URL yields a job id.
    return !GetJobID(ServerURLOfFile(file)).empty();
  } catch (const std::exception&) {
    return false;
  }
}

ZR_TString KXJobProxy::JobIdOfFile(const QorSys::FileSpec& file) {
  if (!file.IsValid()) return {};
  return GetJobID(ServerURLOfFile(file));
}

std::vector<KXInkInfo> KXJobProxy::GetInks(const jobstr* job) {
  if (!job) return {};
  return GetInks(GetJobFileSpec(job));
}

std::map<std::string, std::string> KXJobProxy::GetBarcodes(const jobstr* job) {
  if (!job) return {};
  return GetBarcodes(GetJobFileSpec(job));
}

std::vector<KXInkInfo> KXJobProxy::GetInks(const QorSys::FileSpec& file) {
  try {
    const ZR_TString jobId = JobIdOfFile(file);
    if (jobId.empty()) return {};
    // Covers a failing request through the catch below; a malformed reply is dealt with in
    // ReadInks, which returns the inks read up to that point.
    return KXReplies::ReadInks(jigetcpp(jobId));
  } catch (const std::exception&) {
    return {};
  }
}

std::map<std::string, std::string> KXJobProxy::GetBarcodes(const QorSys::FileSpec& file) {
  try {
    const ZR_TString jobId = JobIdOfFile(file);
    if (jobId.empty()) return {};
    return KXReplies::ReadBarcodes(jpgetcpp(jobId, 2));
  } catch (const std::exception&) {
    return {};
  }
}

// ---- The link ------------------------------------------------------------------

KexelProxy::KexelProxy() = default;
KexelProxy::~KexelProxy() = default;

// Created on the first call and kept until the program ends, so its proxies and caches are common
// to all callers.
KexelProxy& KexelProxy::Instance() {
  static KexelProxy instance;
  return instance;
}

bool KexelProxy::Initialize() {
  if (!initialized) {
    // The chain stops at the first function that fails. The flag then stays false and the next
    // call starts again from the first one.
    initialized =
        __ZR_INITIALIZATION_FUNCTION_basetypes__() && __ZR_INITIALIZATION_FUNCTION_middleware__() &&
        __ZR_INITIALIZATION_FUNCTION_ticketlib__() && __ZR_INITIALIZATION_FUNCTION_svcclient__();
  }
  return initialized;
}

void KexelProxy::UpdateConnection(const std::string& newAddress, const std::string& newExtraText) {
  if (!initialized) Initialize();
  try {
    // Nothing is rebuilt while the address is unchanged and these three proxies exist; if one is
    // missing, the same address connects anew.
    if (jobProxy && productProxy && dxnProxy && newAddress == address) return;
    Reset();
    address = newAddress;
    extraText = newExtraText;
    // An empty address disconnects: Reset has already dropped the old proxies and no new ones are
    // made.
    if (address.empty()) return;
    jobProxy = std::make_unique<KXJobProxy>(address.c_str());
    productProxy = std::make_unique<P_TProxy>(address.c_str());
    dxnProxy = std::make_unique<DXN_TProxy>(address.c_str());
    // The names came from the previous connection; the mark makes GetGlobalVaritags ask again.
    globalNamesStale = true;
    containerProxy = std::make_unique<Bollard_TProxy>(address.c_str());
    vantorProxy = std::make_unique<Vantor_TProxy>(address.c_str());
    // Records are keyed by file URL alone, so those of the previous server would be taken for the
    // new one's.
    productCache.clear();
  } catch (const std::exception&) {
    // Drops the proxies already made, so that a connection is never left half built.
    Reset();
  }
}

void KexelProxy::Reset() {
  jobProxy.reset();
  dxnProxy.reset();
  productProxy.reset();
  containerProxy.reset();
  vantorProxy.reset();
}

void KexelProxy::SendUpdateRequest() { DispatchEvent(kUpdateRequestEvent, nullptr); }

ZR_TDict KexelProxy::GetJob(const ZR_TString& jobId) {
  if (!jobProxy) return {};
  try {
    return jobProxy->jinfo_cpp(jobId).AsDict();
  } catch (const std::exception&) {
    return {};
  }
}

ZR_TString KexelProxy::GetJobID(const ZR_TURL& fileURL) {
  // A handler of the event may connect in the meantime, which is why the proxy is tested again
  // afterwards.
  if (!jobProxy) SendUpdateRequest();
  return jobProxy ? jobProxy->GetJobID(fileURL) : ZR_TString();
}

ZR_TDict KexelProxy::GetProductInfo(const ZR_TURL& fileURL, bool useCache) {
  if (!productProxy) SendUpdateRequest();
  if (!productProxy) return {};
  try {
    const std::string key = fileURL.ToString(false);
    // Without useCache the stored record is ignored but still replaced by the fresh one, so later
    // cached calls see it. A failed request stores nothing.
    if (useCache) {
      if (const auto cached = productCache.find(key); cached != productCache.end()) {
        return cached->second;
      }
    }
    ZR_TDict record = productProxy->GetProductPartFromURL(fileURL);
    productCache[key] = record;
    return record;
  } catch (const std::exception&) {
    return {};
  }
}

// Exceptions pass to the caller, unlike in GetJob; GetKXJobValue catches them and reports the
// field as missing.
ZR_TDict KexelProxy::GetCustomer(const ZR_TString& customerId) {
  if (!jobProxy) return {};
  return jobProxy->cinfo_cpp(customerId).AsDict();
}

ZR_TArray KexelProxy::GetJobParameters(const ZR_TString& jobId, int kind) {
  if (!jobProxy) return {};
  // The kind is cut to 16 bits, so 65538 would be sent as 2. Errors reach the caller, as they do
  // in GetJobInks.
  return jobProxy->jpgetcpp(jobId, static_cast<uint16_t>(kind)).AsArray();
}

ZR_TArray KexelProxy::GetJobInks(const ZR_TString& jobId) {
  if (!jobProxy) return {};
  return jobProxy->jigetcpp(jobId).AsArray();
}

std::vector<KXInkInfo> KexelProxy::GetInks(const jobstr* job) {
  return jobProxy ? jobProxy->GetInks(job) : std::vector<KXInkInfo>();
}

std::map<std::string, std::string> KexelProxy::GetBarcodes(const jobstr* job) {
  return jobProxy ? jobProxy->GetBarcodes(job) : std::map<std::string, std::string>();
}

bool KexelProxy::IsLocatedInJobFolder(const jobstr* job) {
  return jobProxy ? jobProxy->IsLocatedInJobFolder(job) : false;
}

bool KexelProxy::IsLocatedInProductFolder(const jobstr* job) {
  if (!productProxy || !job) return false;
  try {
    // The cached record is good enough here and spares a request on repeated checks. A failed
    // lookup gives an empty record, hence false.
    const ZR_TDict record = GetProductInfo(ServerURLOfFile(GetJobFileSpec(job)), true);
    return record.count("p.id") != 0;
  } catch (const std::exception&) {
    return false;
  }
}

const std::vector<std::string>& KexelProxy::GetGlobalVaritags() {
  if (!globalNamesStale) return globalNames;
  globalNames.clear();
  // The list stays marked stale without a proxy, so the names are fetched once a connection
  // exists.
  if (!dxnProxy) return globalNames;
  try {
    const std::string path = "/Resources/" + dxnProxy->ServerTreeName() + "/TemplateNames";
    for (const auto& [key, value] : dxnProxy->Node(path, false)) {
      // Errors inside one node are swallowed there, so the remaining nodes are still read.
      AddGlobalNames("Resources/" + value.AsString());
    }
  } catch (const std::exception&) {
    // The names gathered so far stay; the list is not asked for again until
    // the next connection.
  }
  globalNamesStale = false;
  return globalNames;
}

// Appends to globalNames the names of one node that are in category "Global" and not hidden. It
// uses dxnProxy without a test, so the caller has to make sure there is one.
bool KexelProxy::AddGlobalNames(const std::string& path) {
  try {
    for (const auto& [name, attributesValue] : dxnProxy->Node(path, false)) {
      const ZR_TTree& attributes = attributesValue.AsTree();
      // The pointer leads into this entry's attributes and is valid only for the current pass;
      // null means the attribute is absent.
      auto attribute = [&](const char* key) -> const ZR_TAny* {
        for (const auto& [attributeKey, value] : attributes) {
          if (attributeKey == key) return &value;
        }
        return nullptr;
      };
      // Hiding wins over the category. A name without "Visibility" counts as visible, but one
      // without "Category" is not taken.
      if (const ZR_TAny* visibility = attribute("Visibility");
          visibility && visibility->AsString() == "0") {
        continue;
      }
      if (const ZR_TAny* category = attribute("Category");
          category && category->AsString() == "Global") {
        globalNames.push_back(name);
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace TivaneLib
