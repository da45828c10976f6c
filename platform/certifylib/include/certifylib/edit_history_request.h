// The request through which the certification service reads a job's edit
// history: it broadcasts kAddEditHistory with an EditHistoryRequest, and the
// kernel's listener writes every entry of the job's edit history to the
// request's writer.
#pragma once

#include <certifylib/certifylib_export.h>

#include <cstdint>
#include <string>

class jobstr;

namespace QorCertify {

// 'sAHi'.
inline constexpr uint32_t kAddEditHistory = 0x73414869;

// Receives the entries, in order: BeginEntry, SetDescription, AddArea for
// every changed area, EndEntry.
class QORCERTIFY_API EditHistoryWriter {
 public:
  virtual void BeginEntry() = 0;
  // The entry's description, UTF-8 (empty for none).
  virtual void SetDescription(const std::string& description) = 0;
  // One changed area in points, horizontal and vertical coordinates of two
  // corners with the vertical axis pointing up, and its kind (1).
  virtual void AddArea(double x1, double y1, double x2, double y2, int kind) = 0;
  virtual void EndEntry() = 0;
  virtual ~EditHistoryWriter();
};

struct EditHistoryRequest {
  jobstr* job = nullptr;                // not owned
  EditHistoryWriter* writer = nullptr;  // not owned
  bool clear = false;                   // empty the job's edit history afterwards
};

}  // namespace QorCertify
