// Server parameters of a job: user parameters that mirror the workflow
// server's data (the 76 fixed ones, one per global text variable, and one
// per text variable of the server job, product and product part), the
// per-job text-variable context, and the import of the server job record.
#pragma once

#include <kernel/parameters/server_parameters_services.h>

#include <kernel/parameters/parameters.h>

#include <namevars/varitags.h>

#include <basetypes/zr_values.h>
#include <syslib/datetime.h>
#include <syslib/uni16.h>

#include <map>
#include <string>
#include <vector>

class jobstr;

namespace TivaneLib {

// One row of the server key table.
struct KXKeyLabel {
  int id;
  const char* serverKey;
  const char* label;
  int category;
};

// The 76 rows in table order (the order the parameters are created in).
const std::vector<KXKeyLabel>& GetKXKeyLabels();

// A user parameter whose value comes from the workflow server.
class KXParameter : public partyp {
 public:
  KXParameter(const std::string& key, int kxId, std::string serverKey, jobstr* job);
  ~KXParameter() override;

  int GetKXParameter() const override { return kxId; }
  bool IsKexelParameter() const override { return true; }
  // The stored value, taken once from the job's text-variable context when
  // the parameter has a server key and is not resolved yet.
  std::string GetStringValue() const override;
  bool Exists() const override;

  void SetResolved(bool on) { resolved = on; }
  bool IsResolved() const { return resolved; }
  const std::string& GetServerKey() const { return serverKey; }

 private:
  int kxId;
  std::string serverKey;
  jobstr* job;  // not owned
  mutable bool resolved = false;
};

// The text-variable context of one job (held by the job's `textVariables`).
class KXVaritagContext : public VaritagUtils {
 public:
  KXVaritagContext();
  ~KXVaritagContext() override;

  void Prepare(const jobstr* job);
  bool IsVisible(const std::string& name) const;
  // False when the key is not found.
  bool Resolve(const std::string& serverKey, std::string& value) const;

  std::string jobId;
  std::vector<std::string> jobParameterNames;
  std::vector<std::string> productParameterNames;
  std::vector<std::string> productPartParameterNames;
  TName names;
  bool prepared = false;
};

// Row id to parameter key ("_KX_<id>_<localised label>"), localised in the
// language active at the first call.
const std::map<int, std::string>& GetKXParameterToKeyMap();
// A stored "_KX_<id>_..." key becomes the key of row <id> in the current
// language; other keys and unknown ids stay.
void RelocaliseKXParameterKey(std::string& key);
// True when the job's file exists.
bool KXJobFileExists(const jobstr* job);
// The id of the user parameter of a fixed server parameter (made when
// missing).
int FindKXParameter(jobstr* job, int rowId);
int kxJobEvent(int eventId, jobstr* job);
void KXLinkInitialize();

// ---- Import of the server job record ----
std::string GetKXJobFieldName(int id);
bool GetKXJobValue(const std::string& field, QorSys::Uni16String& value, const ZR_TDict& jobRecord,
                   bool customer);
bool GetKXJobTime(const std::string& field, QorSys::DateTime& value, const ZR_TDict& jobRecord);
void ToLocalTime(QorSys::DateTime& value);
void SetKXJobParameter(jobstr* job, int id, const ZR_TDict& jobRecord);
void SetKXCustomerParameter(jobstr* job, int id, const ZR_TDict& jobRecord);
void SetKXDueDateTime(jobstr* job, int id, const ZR_TDict& jobRecord);
void SetKXDueDay(jobstr* job, int id, const ZR_TDict& jobRecord);
void SetKXDueTime(jobstr* job, int id, const ZR_TDict& jobRecord);
void SetKXBarcodeParameters(jobstr* job);

}  // namespace TivaneLib
