// Fuzz target of engraving tickets: the bytes are a ticket file, read as the
// ticket export reads it (with its text, log and engraving parameters) and,
// when it is accepted, updated in place for a job with two test-cut areas.
// Whatever the bytes, nothing may crash, hang, leak or write outside what the
// ticket's own sections allow.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/engraving_ticket.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <string>

namespace {

class QuietHost : public TivaneLib::GravureJobticket::Interface {
 public:
  void SetEngravingWidth(float) override {}
  void SetEngravingCircumference(float) override {}
  int OpenTicket(QorSys::fil*, const QorSys::filref*, const std::string&) override { return 1; }
  bool StopOnSizeMismatch(const std::string&) override { return true; }
  void Report(uint32_t, const std::string&, int) override {}
  void TiffCreated(const QorSys::FileSpec&) override {}
};

struct EngravingTicketFixture {
  jobstr* job = nullptr;
  int slot = -1;
};

EngravingTicketFixture& EngravingTicketStart() {
  static EngravingTicketFixture fixture;
  if (fixture.job) return fixture;
  FuzzSupport::StartKernelQuietly();
  QorDB::setppi(2540);
  fixture.job = jobnew(false);
  if (!fixture.job) return fixture;
  setbox(fixture.job, getcurrentboxtype(fixture.job), {1000, 2000, 9000, 12000}, false, false,
         false);
  fixture.slot = TivaneLib::AddSeparation(fixture.job, "Orange", 45.0F, 0, 60, 100, 0);
  TivaneLib::GravureJobticket::MakeTestcutArea(fixture.job, 1, 2100, 2600, 1300, 1500);
  TivaneLib::GravureJobticket::MakeTestcutArea(fixture.job, 2, 3000, 3250, 1100, 1400);
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngravingTicketFixture& fixture = EngravingTicketStart();
  if (!fixture.job) return 0;
  static const FuzzSupport::ScratchFile input("engraving_ticket_fuzzer");
  if (!input.Fill(data, size)) return 0;
  QuietHost host;
  TivaneLib::ticoutpartyp record;
  {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(input.Path())) != 0) return 0;
    if (TivaneLib::readEngravingTicket(&record, &file, fixture.job, host) != 0 ||
        TivaneLib::loadEngravingTicketBuffers(&record, &file) != 0) {
      return 0;
    }
    int32_t values[4];
    TivaneLib::readEngravingParameters(record, &file, values);
  }
  record.imageName = "Orange1.tif";
  uint32_t histogram[256] = {};
  histogram[0] = static_cast<uint32_t>(size);
  const TivaneLib::EngravingRuns runs = {{0, 2}, {5, 5}};
  QorSys::fil file;
  QorSys::filref ref;
  ref.convertFromFileSpec(QorSys::FileSpec(input.Path()));
  if (QorSys::filsavmod(&file, nullptr, ref) != 0) return 0;
  TivaneLib::updateEngravingTicket(fixture.job, &file, &record, fixture.slot, histogram, runs);
  return 0;
}
