/*
 * Creates the server-backed user parameters of a job and fetches their values when they are first
 * read. One table of rows supplies ids, service names, labels and categories, and the keys and
 * category map are derived from it. Job events attach a text-variable context to the job and add
 * the parameters once; closing deletes the context. Reading a parameter prepares the context,
 * which loads the job and product records, and then resolves the parameter's service name in it. A
 * value obtained this way is stored in the parameter, and without one the stored text is returned.
 */
#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/parameters/server_link.h>

#include <appcore/localization.h>
#include <genlib/event.h>

#include <filesystem>
#include <system_error>

namespace TivaneLib {

namespace {

// Ids for parameters whose names are known only at run time. Parameters of one kind share an id,
// so only key and name tell them apart; the values lie well above the highest row id, 516.
constexpr int kGlobalVariable = 10000;
constexpr int kJobVariable = 11000;
constexpr int kProductVariable = 12000;
constexpr int kProductPartVariable = 13000;

// Null when the job has no text variables or has some of another type; callers then work without
// server values.
KXVaritagContext* ContextOf(const jobstr* job) {
  return job ? dynamic_cast<KXVaritagContext*>(job->textVariables) : nullptr;
}

// Appends a server parameter; hidden when the job's context says its text
// variable is not visible.
void AddKXParameter(jobstr* job, std::unique_ptr<KXParameter> parameter, const std::string& name) {
  const KXVaritagContext* context = ContextOf(job);
  if (context && !context->IsVisible(name)) parameter->hidden = 1;
  // The parameter is handed over here and the local pointer is empty afterwards, so the hidden
  // mark has to be set before.
  AddUserParameter(job, std::move(parameter));
}

}  // namespace

// Each row gives id, service name, label and category. The id is written into the parameter's key
// and used by the import tables, so it has to be unique and must not change for an existing row.
// The row order is the order in which parameters are created.
const std::vector<KXKeyLabel>& GetKXKeyLabels() {
  static const std::vector<KXKeyLabel> rows = {
      {1, "joborderid", "ORDERID", 2},
      {2, "jobsuborderid", "SUBORDERID", 2},
      {40, "job", "JOB NAME", 2},
      {3, "jobprojectid", "PROJECTID", 2},
      {4, "jobdescription", "DESCRIPTION", 2},
      {5, "jobduedate", "JOB DUE DATE", 2},
      {6, "jobduedate", "JOB DUE DAY", 2},
      {7, "jobduetime", "JOB DUE TIME", 2},
      {8, "jobcustomer", "CUSTOMER ID", 2},
      {9, "jobcustomerref", "CUSTOMER REF", 2},
      {10, "jobcustomername", "CUSTOMER NAME", 2},
      {11, "jobcustomerdesc", "CUSTOMER DESCRIPTION", 2},
      {12, "jobcategory", "JOB CATEGORY", 2},
      {13, "jobcategory2", "JOB CATEGORY2", 2},
      {14, "jobcategory3", "JOB CATEGORY3", 2},
      {15, "jobcategory4", "JOB CATEGORY4", 2},
      {16, "jobcategory5", "JOB CATEGORY5", 2},
      {17, "jobcategory6", "JOB CATEGORY6", 2},
      {18, "jobcategory7", "JOB CATEGORY7", 2},
      {19, "jobcsr", "JOB CSR", 2},
      {20, "jobcsremail", "JOB CSR EMAIL", 2},
      {41, "joburl", "JOB URL", 2},
      {45, "jobcturl", "JOB CT URL", 2},
      {42, "containername", "JOB CONTAINER NAME", 2},
      {43, "containerurl", "JOB CONTAINER URL", 2},
      {44, "jobid", "JOB ID", 2},
      {46, "jobfoldernam", "NAME OF FOLDER OF JOB", 2},
      {21, "", "BARCODES/BOBST", 3},
      {22, "", "BARCODES/CODE-39", 3},
      {23, "", "BARCODES/CODE-128", 3},
      {24, "", "BARCODES/EAN-8", 3},
      {25, "", "BARCODES/EAN-13", 3},
      {26, "", "BARCODES/GS1-128", 3},
      {27, "", "BARCODES/INT-2_of_5", 3},
      {28, "", "BARCODES/ITF-14", 3},
      {29, "", "BARCODES/ITF-16", 3},
      {30, "", "BARCODES/PLESSEY", 3},
      {31, "", "BARCODES/PZN", 3},
      {47, "", "BARCODES/PZN8", 3},
      {32, "", "BARCODES/UPC-A", 3},
      {33, "", "BARCODES/UPC-E", 3},
      {34, "", "BARCODES/MSI", 3},
      {48, "", "BARCODES/QR", 3},
      {35, "", "BARCODES/DATAMATRIX", 3},
      {36, "", "BARCODES/GS1_DATAMATRIX", 3},
      {37, "", "BARCODES/GS1_DATABAR-EXPANDED", 3},
      {38, "", "BARCODES/GS1_DATABAR-EXPANDED-STACKED", 3},
      {39, "", "BARCODES/GS1_DATABAR-LIMITED", 3},
      {304, "server", "SERVER", 5},
      {400, "fileurl", "FILE URL", 6},
      {401, "jobtempurl", "JOB TEMP URL", 6},
      {402, "filelocation", "URL FOLDER OF INPUT", 6},
      {403, "filespec", "URL OF INPUT", 6},
      {450, "fileext", "EXTENSION OF FILE", 0},
      {451, "file", "FILE", 0},
      {452, "filetype", "FILE TYPE", 0},
      {453, "file1stfolder", "FIRST FOLDER OF FILE", 0},
      {454, "filefolder", "FOLDER OF FILE", 0},
      {455, "filelocationname", "FOLDER OF INPUT", 0},
      {500, "kadiv:productcusref", "CUSTOMER PRODUCT REFERENCE", 7},
      {501, "kadiv:productamount", "PRODUCT AMOUNT", 7},
      {502, "kadiv:productcat1", "PRODUCT CUSTOM FIELD 1", 7},
      {503, "kadiv:productcat2", "PRODUCT CUSTOM FIELD 2", 7},
      {504, "kadiv:productcat3", "PRODUCT CUSTOM FIELD 3", 7},
      {505, "kadiv:productcusdesc", "PRODUCT CUSTOMER DESCRIPTION", 7},
      {506, "kadiv:productcusid", "PRODUCT CUSTOMER ID", 7},
      {507, "kadiv:productcusname", "PRODUCT CUSTOMER NAME", 7},
      {508, "kadiv:productdesc", "PRODUCT DESCRIPTION", 7},
      {511, "kadiv:productpartcat1", "PRODUCT PART CUSTOM FIELD 1", 7},
      {512, "kadiv:productpartcat2", "PRODUCT PART CUSTOM FIELD 2", 7},
      {513, "kadiv:productpartcat3", "PRODUCT PART CUSTOM FIELD 3", 7},
      {509, "kadiv:productid", "PRODUCT ID", 7},
      {510, "kadiv:productname", "PRODUCT NAME", 7},
      {514, "kadiv:productpartdatazone", "PRODUCT PART DATAZONE", 7},
      {515, "kadiv:productpartname", "PRODUCT PART NAME", 7},
      {516, "kadiv:productpartstatus", "PRODUCT PART STATUS", 7},
  };
  return rows;
}

const std::map<int, int>& GetKXParameterToCategoryMap() {
  static const std::map<int, int> categories = [] {
    std::map<int, int> map;
    for (const KXKeyLabel& row : GetKXKeyLabels()) map.emplace(row.id, row.category);
    // These kinds have no rows, so their categories are added by hand; 1, 4, 8 and 9 occur in no
    // row.
    map.emplace(kGlobalVariable, 1);
    map.emplace(kJobVariable, 4);
    map.emplace(kProductVariable, 8);
    map.emplace(kProductPartVariable, 9);
    return map;
  }();
  return categories;
}

const std::map<int, std::string>& GetKXParameterToKeyMap() {
  static const std::map<int, std::string> keys = [] {
    std::map<int, std::string> map;
    for (const KXKeyLabel& row : GetKXKeyLabels()) {
      // Row 40 gets "_KX_40_" followed by the localized text for "QORLINK/KEXEL/JOB NAME". The map
      // is built once, so the language at the first call fixes the keys for the whole run.
      map.emplace(row.id, "_KX_" + std::to_string(row.id) + "_" +
                              TivaneCore::GetLocalizedUTF8String(
                                  (std::string("QORLINK/KEXEL/") + row.label).c_str()));
    }
    return map;
  }();
  return keys;
}

// Puts the current language's label into a key, going by the row id inside it. For
// "_KX_40_Auftrag" the digits from position 4 up to 6 give 40, and the key of row 40 replaces the
// whole text. Keys with other prefixes such as "_KXG_", and ids without a row, are left unchanged.
void RelocaliseKXParameterKey(std::string& key) {
  if (key.compare(0, 4, "_KX_") != 0) return;
  const size_t underscore = key.find('_', 4);
  if (underscore == std::string::npos) return;
  size_t end = 4;
  while (end < key.size() && key[end] >= '0' && key[end] <= '9') ++end;
  // More than nine digits cannot be a row id (and would not fit an int).
  if (end == 4 || end - 4 > 9) return;
  const int id = std::stoi(key.substr(4, end - 4));
  const auto& keys = GetKXParameterToKeyMap();
  if (const auto found = keys.find(id); found != keys.end()) key = found->second;
}

bool KXJobFileExists(const jobstr* job) {
  const QorSys::FileSpec file = GetJobFileSpec(job);
  std::error_code error;
  // With the error code the check does not throw on a file system error; a file that cannot be
  // examined counts as missing.
  return file.IsValid() && std::filesystem::exists(file.GetPath(), error);
}

// ---- Parameters ----------------------------------------------------------------

KXParameter::KXParameter(const std::string& key, int id, std::string server, jobstr* owner)
    : partyp(key), kxId(id), serverKey(std::move(server)), job(owner) {}

KXParameter::~KXParameter() = default;

// Returns the stored text if the parameter has no service name or is already resolved. Otherwise
// it asks the context, and each failure on the way falls back to the stored text and leaves the
// parameter unresolved, so the next read tries again.
std::string KXParameter::GetStringValue() const {
  if (serverKey.empty() || resolved) return partyp::GetStringValue();
  KXVaritagContext* context = ContextOf(job);
  if (!context) return partyp::GetStringValue();
  // Does nothing once the context is prepared; until then a plain read can cause server requests.
  context->Prepare(job);
  std::string value;
  if (!context->Resolve(serverKey, value)) return partyp::GetStringValue();
  // The value is taken from the server once and kept (also in the job file).
  const_cast<KXParameter*>(this)->SetStringValue(value);
  resolved = true;
  return value;
}

bool KXParameter::Exists() const {
  // Called for its side effect: a value from the server is stored before the base class is asked.
  if (!resolved) GetStringValue();
  return partyp::Exists();
}

// ---- Text-variable context -----------------------------------------------------

KXVaritagContext::KXVaritagContext() = default;
KXVaritagContext::~KXVaritagContext() = default;

// Runs until it succeeds once; after that neither proxies nor records are refreshed for this
// context. The proxies are set before the file check, so each new attempt works with the link's
// current ones.
void KXVaritagContext::Prepare(const jobstr* job) {
  if (prepared) return;
  KexelProxy& link = KexelProxy::Instance();
  SetDXNProxy(link.GetDXNProxy());
  SetJobProxy(link.GetJobProxy());
  SetProductProxy(link.GetProductProxy());
  SetContainerProxy(link.GetContainerProxy());
  SetVantorProxy(link.GetVantorProxy());
  // A job without a file on disk has no URL to ask about. The context stays unprepared and can
  // succeed after the file appears.
  if (!KXJobFileExists(job)) return;
  try {
    const ZR_TURL url = ServerURLOfFile(GetJobFileSpec(job));
    jobId = link.GetJobID(url);
    // A file outside any job still gets its definitions, made from an empty job record.
    const ZR_TDict jobRecord = jobId.empty() ? ZR_TDict() : link.GetJob(jobId);
    // Bypasses the cache, so the definitions start from the product's current data.
    const ZR_TDict productRecord = link.GetProductInfo(url, false);
    DefineVaritags(names, url, jobRecord, productRecord);
    // An attempt that failed halfway may have left names here, which would otherwise appear twice.
    jobParameterNames.clear();
    productParameterNames.clear();
    productPartParameterNames.clear();
    for (const std::string& name : names.GetTNames()) {
      const std::string& category = names.GetCategory(name);
      // Names of these three categories get parameters of their own in CreateKXProductParameters;
      // the others can only be resolved by name.
      if (category == "jp") jobParameterNames.push_back(name);
      if (category == "prodparams") productParameterNames.push_back(name);
      if (category == "prodpparams") productPartParameterNames.push_back(name);
    }
    prepared = true;
  } catch (const std::exception&) {
    // Not prepared: the next use tries again.
  }
}

bool KXVaritagContext::IsVisible(const std::string& name) const {
  // A name the service does not define is shown.
  const TName::Entry* entry = names.Lookup(name);
  // Only the exact text "0" hides a name, the same rule AddGlobalNames applies.
  return !entry || entry->visibility != "0";
}

bool KXVaritagContext::Resolve(const std::string& serverKey, std::string& value) const {
  // Without definitions (no server, or a failed definition) nothing is
  // known: the stored value of a job saved with server data must survive an
  // opening without the server.
  if (!prepared) return false;
  // Answered from the id Prepare looked up, without going through the definitions.
  if (serverKey == "jobid") {
    value = jobId;
    return true;
  }
  try {
    // A name the service does not define is not found either, for the same
    // reason.
    return names.ResolveTokenEx(serverKey, value);
  } catch (const std::exception&) {
    // An error counts as not found, so the parameter keeps its stored text.
    return false;
  }
}

// ---- Creation ------------------------------------------------------------------

void CreateKXParameters(jobstr* job) {
  if (!job || !job->parameters) return;
  KexelProxy& link = KexelProxy::Instance();
  // Tested before the flag is set, so a job opened without a connection or outside a job folder
  // can still get its parameters on a later call.
  if (!link.HasConnection() || !link.IsLocatedInJobFolder(job)) return;
  if (job->parameters->kxParametersCreated) return;
  // Set before the loop, so that a repeated call cannot add the rows a second time, even if this
  // one breaks off.
  job->parameters->kxParametersCreated = 1;
  const auto& keys = GetKXParameterToKeyMap();
  for (const KXKeyLabel& row : GetKXKeyLabels()) {
    // The lookup cannot miss, as keys and rows come from the same table.
    auto parameter = std::make_unique<KXParameter>(keys.at(row.id), row.id, row.serverKey, job);
    // Due date, day and time are written by the import only.
    if (row.id >= 5 && row.id <= 7) parameter->SetResolved(true);
    AddUserParameter(job, std::move(parameter));
  }
  for (const std::string& name : link.GetGlobalVaritags()) {
    // The prefix "_KXG_" keeps these keys apart from the row keys, which RelocaliseKXParameterKey
    // rewrites.
    AddKXParameter(job, std::make_unique<KXParameter>("_KXG_" + name, kGlobalVariable, name, job),
                   name);
  }
}

void CreateKXProductParameters(jobstr* job) {
  if (!job || !job->parameters) return;
  KXVaritagContext* context = ContextOf(job);
  // Fills the three name lists read below, so it has to come first. It also runs when the
  // parameters were created earlier, which readies the context for their reads.
  if (context) context->Prepare(job);
  if (job->parameters->kxProductParametersCreated) return;
  job->parameters->kxProductParametersCreated = 1;
  if (!context) return;
  // Each name list with its key prefix and shared id. The prefixes keep equal names apart: "size"
  // becomes "_KXPP_size" for a product and "_KXPPP_size" for a product part.
  const std::pair<const std::vector<std::string>*, std::pair<const char*, int>> sets[] = {
      {&context->jobParameterNames, {"_KXJP_", kJobVariable}},
      {&context->productParameterNames, {"_KXPP_", kProductVariable}},
      {&context->productPartParameterNames, {"_KXPPP_", kProductPartVariable}},
  };
  for (const auto& [names, prefixAndId] : sets) {
    for (const std::string& name : *names) {
      AddKXParameter(
          job,
          std::make_unique<KXParameter>(prefixAndId.first + name, prefixAndId.second, name, job),
          name);
    }
  }
}

// Searches by the full localized key, not by the id alone, so a key carrying another language's
// label has to go through RelocaliseKXParameterKey first.
int FindKXParameter(jobstr* job, int rowId) {
  const auto& keys = GetKXParameterToKeyMap();
  const auto found = keys.find(rowId);
  return parkey(job, 0, found == keys.end() ? std::string() : found->second, "", 0);
}

int kxJobEvent(int eventId, jobstr* job) {
  if (!job) return 0;
  switch (eventId) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      // An existing object is kept. The context is attached before the parameters are created,
      // because AddKXParameter asks it about visibility.
      if (!job->textVariables) job->textVariables = new KXVaritagContext();
      CreateKXParameters(job);
      break;
    case kJobEventClosing:
      delete job->textVariables;
      // Cleared so that ContextOf finds nothing instead of a deleted object; parameters read after
      // this return their stored text.
      job->textVariables = nullptr;
      break;
    default:
      break;
  }
  return 0;
}

void KXLinkInitialize() {
  // The result of kxJobEvent is dropped, so it has no influence on the event. Events without a job
  // end at its null check.
  QorGen::AddEventHandler(
      [](const QorGen::Event& event) { kxJobEvent(event.GetID(), event.job()); });
}

}  // namespace TivaneLib
