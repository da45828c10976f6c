// Text variables of the workflow server: the definitions of a job's text
// variables (name, category, visibility, value), asked of the central file
// service, and their values.
//
// The DXN method "Varitags" takes the file URL and the server job id and
// answers an array of dictionaries {"Name", "Category", "Visibility",
// "Value"} (texts; a missing one counts as empty).
#pragma once

#include <basetypes/zr_values.h>
#include <namevars/namevars_export.h>
#include <proxylib/proxies.h>

#include <string>
#include <unordered_map>
#include <vector>

// The text-variable definitions of one job.
class NAMEVARS_API TName {
 public:
  struct Entry {
    std::string name;
    std::string category;
    std::string visibility;
    std::string value;
  };

  void Clear() {
    mEntries.clear();
    mIndex.clear();
  }
  // Adds a definition; a later one of the same name replaces the earlier.
  void Add(Entry entry);
  // The definition of a name; null when the name is not defined.
  const Entry* Lookup(const std::string& name) const;

  // The names, in the order they were defined.
  std::vector<std::string> GetTNames() const;
  // Category and visibility of a defined name; both throw std::out_of_range
  // for a name that is not defined.
  const std::string& GetCategory(const std::string& name) const;
  const std::string& GetVisibility(const std::string& name) const;
  // The value of `token` (a defined name); false, with `value` unchanged,
  // when the name is not defined.
  bool ResolveTokenEx(const std::string& token, std::string& value) const;

 private:
  const Entry& Find(const std::string& name) const;
  std::vector<Entry> mEntries;
  // Name to its entry: a server defines thousands of text variables, and
  // every parameter of a job looks its own up.
  std::unordered_map<std::string, size_t> mIndex;
};

// The text-variable service of a job: the server's proxies it may use and
// the definition of the job's text variables.
class NAMEVARS_API VaritagUtils {
 public:
  VaritagUtils();
  VaritagUtils(const VaritagUtils&) = delete;
  VaritagUtils& operator=(const VaritagUtils&) = delete;
  virtual ~VaritagUtils();

  // The proxies are not owned; null when not connected.
  void SetDXNProxy(DXN_TProxy* proxy) { mDXN = proxy; }
  void SetJobProxy(J_TProxy* proxy) { mJob = proxy; }
  void SetProductProxy(P_TProxy* proxy) { mProduct = proxy; }
  void SetContainerProxy(Bollard_TProxy* proxy) { mContainer = proxy; }
  void SetVantorProxy(Vantor_TProxy* proxy) { mVantor = proxy; }
  DXN_TProxy* GetDXNProxy() const { return mDXN; }

  // Defines `names` anew from the DXN service's "Varitags" for the file URL
  // and the job id of `jobRecord` ("JobId"; empty without). Throws
  // ZR_TValueError without DXN service or for a reply of another shape, and
  // what the service client throws; `names` is then left empty.
  void DefineVaritags(TName& names, const ZR_TURL& fileURL, const ZR_TDict& jobRecord,
                      const ZR_TDict& productRecord);

 private:
  DXN_TProxy* mDXN = nullptr;
  J_TProxy* mJob = nullptr;
  P_TProxy* mProduct = nullptr;
  Bollard_TProxy* mContainer = nullptr;
  Vantor_TProxy* mVantor = nullptr;
};
