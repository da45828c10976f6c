/*
 * Copies what the server knows about a job into the job's user parameters. UpdateKXJobParameters
 * finds the job id from the job file's URL, fetches the job record, makes sure the parameters
 * exist and then writes them by row id. The helpers turn an id into a record field, read that
 * field as text or time and store the result under the parameter found for the id. Barcodes come
 * from a request of their own. A field the record lacks leaves its parameter as it was, whereas a
 * barcode type that is not reported is overwritten with blanks.
 */
#include "kernel/parameters/server_parameters_p.h"

#include <kernel/job/file_state.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/server_link.h>

#include <syslib/text.h>

#include <set>

namespace TivaneLib {

namespace {

// Job-record fields by server parameter id: the field and whether it is read
// from the customer record.
const std::map<int, std::pair<const char*, bool>>& JobFields() {
  static const std::map<int, std::pair<const char*, bool>> fields = {
      {1, {"OrderId", false}},     {2, {"SubOrderId", false}},  {40, {"Name", false}},
      {3, {"ProjectId", false}},   {4, {"Description", false}}, {5, {"DueDate", false}},
      {6, {"DueDate", false}},     {7, {"DueDate", false}},     {8, {"Customer", false}},
      {9, {"CustomerRef", false}}, {10, {"Name", true}},        {11, {"Description", true}},
      {12, {"Category", false}},   {13, {"Category2", false}},  {14, {"Category3", false}},
      {15, {"Category4", false}},  {16, {"Category5", false}},  {17, {"Category6", false}},
      {18, {"Category7", false}},  {19, {"CSR", false}},        {20, {"CSREMail", false}},
      {41, {"Url", false}},
  };
  return fields;
}

// Server barcode type names to server parameter ids.
const std::map<std::string, int>& BarcodeParameterIds() {
  // Match by id, not by spelling: the labels in GetKXKeyLabels differ in places, as with
  // "INT_2_of_5" here and "INT-2_of_5" there, both id 27.
  static const std::map<std::string, int> ids = {
      {"BOBST", 21},
      {"CODE-39", 22},
      {"CODE-128", 23},
      {"EAN-8", 24},
      {"EAN-13", 25},
      {"GS1-128", 26},
      {"INT_2_of_5", 27},
      {"ITF-14", 28},
      {"ITF-16", 29},
      {"PLESSEY", 30},
      {"PZN", 31},
      {"PZN8", 47},
      {"UPC-A", 32},
      {"UPC-E", 33},
      {"MSI", 34},
      {"QR", 48},
      {"DATAMATRIX", 35},
      {"GS1_DATAMATRIX", 36},
      {"GS1_DATABAR-EXPANDED", 37},
      {"GS1_DATABAR-EXPANDED_STACKED", 38},
      {"GS1_DATABAR_LIMITED", 39},
  };
  return ids;
}

// The parameter is looked up by its key, so it has to exist already; UpdateKXJobParameters creates
// the set before the first write.
void SetKXValue(jobstr* job, int id, const std::string& value) {
  SetParameterStringValue(job, FindKXParameter(job, id), value);
}

// The due date moved to local time; false when the record has none or an
// invalid one.
bool LocalDueDate(const ZR_TDict& jobRecord, QorSys::DateTime& due) {
  // Validity is tested before the conversion and again after it, so callers format only a date
  // that survived both.
  if (!GetKXJobTime("DueDate", due, jobRecord) || !due.IsValid()) return false;
  ToLocalTime(due);
  return due.IsValid();
}

}  // namespace

// Gives the field name only. The caller picks the record it is read from, through
// SetKXJobParameter or SetKXCustomerParameter.
std::string GetKXJobFieldName(int id) {
  const auto found = JobFields().find(id);
  return found == JobFields().end() ? std::string() : found->second.first;
}

bool GetKXJobValue(const std::string& field, QorSys::Uni16String& value, const ZR_TDict& jobRecord,
                   bool customer) {
  try {
    if (customer) {
      const auto id = jobRecord.find("Customer");
      if (id == jobRecord.end()) return false;
      // Customer fields take two steps: the job record holds just the customer's id, and the
      // record with the wanted field is requested by that id on each call.
      const ZR_TDict record = KexelProxy::Instance().GetCustomer(id->second.AsString());
      const auto found = record.find(field);
      if (found == record.end()) return false;
      value = QorSys::UTF8ToUni16String(found->second.AsString());
      return true;
    }
    const auto found = jobRecord.find(field);
    if (found == jobRecord.end()) return false;
    if (field == "Url") {
      std::string text = found->second.AsURL().ToString(false);
      // Only the escaped space is undone: "a%20b" becomes "a b", while other escapes stay as
      // ToString gives them.
      QorSys::ReplaceAllSubstrings(text, "%20", " ");
      value = QorSys::UTF8ToUni16String(text);
    } else {
      value = QorSys::UTF8ToUni16String(found->second.AsString());
    }
    return true;
  } catch (const std::exception&) {
    // A value of the wrong type or a failed customer request counts as a missing field, so the
    // parameter keeps its text.
    return false;
  }
}

bool GetKXJobTime(const std::string& field, QorSys::DateTime& value, const ZR_TDict& jobRecord) {
  try {
    const auto found = jobRecord.find(field);
    if (found == jobRecord.end()) return false;
    const ZR_TTime& time = found->second.AsTime();
    if (!time.IsValid()) return false;
    // The record's parts are tagged as universal time; ToLocalTime relies on that to shift them.
    value = QorSys::DateTime({time.year, time.month, time.day},
                             {time.hour, time.minute, time.second}, QorSys::kUniversalTime);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ToLocalTime(QorSys::DateTime& value) {
  // The server's GMT instant as the local clock reads it (12:30 GMT is 07:30
  // five hours west of Greenwich).
  value = QorSys::Convert(QorSys::Convert(value, QorSys::kUniversalTime), QorSys::kLocalTime);
}

void SetKXJobParameter(jobstr* job, int id, const ZR_TDict& jobRecord) {
  QorSys::Uni16String value;
  if (GetKXJobValue(GetKXJobFieldName(id), value, jobRecord, false)) {
    SetKXValue(job, id, QorSys::Uni16ToUTF8String(value));
  }
}

void SetKXCustomerParameter(jobstr* job, int id, const ZR_TDict& jobRecord) {
  QorSys::Uni16String value;
  if (GetKXJobValue(GetKXJobFieldName(id), value, jobRecord, true)) {
    SetKXValue(job, id, QorSys::Uni16ToUTF8String(value));
  }
}

// Date and time are both taken after the shift to local time, so the day can change: 02:00 GMT on
// the 5th, five hours west, gives the 4th at 21:00.
void SetKXDueDateTime(jobstr* job, int id, const ZR_TDict& jobRecord) {
  QorSys::DateTime due;
  if (!LocalDueDate(jobRecord, due)) return;
  SetKXValue(job, id,
             QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(due.GetDate(), 0)) + " " +
                 QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(due.GetTime(), 0)));
}

void SetKXDueDay(jobstr* job, int id, const ZR_TDict& jobRecord) {
  QorSys::DateTime due;
  if (!LocalDueDate(jobRecord, due)) return;
  SetKXValue(job, id, QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(due.GetDate(), 0)));
}

void SetKXDueTime(jobstr* job, int id, const ZR_TDict& jobRecord) {
  QorSys::DateTime due;
  if (!LocalDueDate(jobRecord, due)) return;
  SetKXValue(job, id, QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(due.GetTime(), 0)));
}

void SetKXBarcodeParameters(jobstr* job) {
  const std::map<std::string, std::string> codes = KexelProxy::Instance().GetBarcodes(job);
  std::set<int> written;
  for (const auto& [type, code] : codes) {
    const auto id = BarcodeParameterIds().find(type);
    // A type without a row here has no parameter to receive it.
    if (id == BarcodeParameterIds().end()) continue;
    written.insert(id->second);
    SetKXValue(job, id->second, code);
  }
  // Clears codes left by an earlier import. If only "QR" is reported, id 48 gets its code and the
  // other twenty ids get blanks; an empty map blanks them all.
  for (const auto& [type, id] : BarcodeParameterIds()) {
    if (!written.count(id)) SetKXValue(job, id, "   ");
  }
}

void UpdateKXJobParameters(jobstr* job) {
  KexelProxy& link = KexelProxy::Instance();
  if (!job || !link.HasConnection()) return;
  if (!KXJobFileExists(job)) return;
  try {
    const ZR_TString jobId = link.GetJobID(ServerURLOfFile(GetJobFileSpec(job)));
    if (jobId.empty()) return;
    const ZR_TDict record = link.GetJob(jobId);
    // Has to precede the writes, which look the parameters up by key. It returns at once when they
    // were created before.
    CreateKXParameters(job);
    for (int id : {1, 2, 40, 3, 4}) SetKXJobParameter(job, id, record);
    // Ids 5 to 7 share the field "DueDate" and differ only in formatting, so they stay out of the
    // plain text loops.
    SetKXDueDateTime(job, 5, record);
    SetKXDueDay(job, 6, record);
    SetKXDueTime(job, 7, record);
    for (int id : {8, 9}) SetKXJobParameter(job, id, record);
    for (int id : {10, 11}) SetKXCustomerParameter(job, id, record);
    for (int id : {12, 13, 14, 15, 16, 17, 18, 19, 20, 41}) SetKXJobParameter(job, id, record);
    SetKXBarcodeParameters(job);
  } catch (const std::exception&) {
    // What was written stays.
  }
}

}  // namespace TivaneLib
