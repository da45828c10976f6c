/*
 * Runs a job's export against a folder of engraving tickets, and builds ticket files byte by byte.
 * For an export, the job is opened and given its test-cut areas before the engine starts, and the
 * engine then calls back into a host object to open tickets and to report messages and finished
 * images. Progress lines go to standard output, while failures and warnings go to the caller's
 * log. A ticket is built whole in memory first and only then handed to the file writer.
 */
#include "tools/host_engrave.h"

#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/engraving_ticket.h>
#include <kernel/output/gravure_jobticket.h>

#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <sysio/output_set.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace TivaneHost {

namespace {

// Gives `jobClose` the exact function type that the `unique_ptr` deleter in `RunEngrave` needs.
void CloseEngraveJob(jobstr* job) { jobClose(job); }

// The host's side of the export: tickets opened as found, reports printed,
// a size mismatch stops the separation.
class PrintingTicketHost : public TivaneLib::GravureJobticket::Interface {
 public:
  explicit PrintingTicketHost(std::ostream& log) : mLog(log) {}
  void SetEngravingWidth(float millimetres) override { mWidth = millimetres; }
  void SetEngravingCircumference(float millimetres) override { mCircumference = millimetres; }
  // Returns 1 without touching `file` when there is no ticket, otherwise the result of `filope`,
  // where 0 means opened. Only a ticket that did open is printed.
  int OpenTicket(QorSys::fil* file, const QorSys::filref* ticket,
                 const std::string& separation) override {
    if (!ticket) return 1;
    const int opened = QorSys::filope(file, nullptr, *ticket);
    if (opened == 0)
      std::printf("ticket %s for %s\n", QorSys::filrefToGeneric(*ticket).c_str(),
                  separation.c_str());
    return opened;
  }
  bool StopOnSizeMismatch(const std::string& text) override {
    mLog << "tivane_host: " << text << " (cylinder " << mWidth << " x " << mCircumference
         << " mm)\n";
    return true;
  }
  void Report(uint32_t code, const std::string& text, int) override {
    // An output the host's output set refused is named by the host, with
    // the command, once the command is done.
    if (text == QorSys::OutputSet::Refusal()) return;
    // Only `kReportError` is printed as an error; every other code gets the warning prefix.
    mLog << (code == TivaneLib::GravureJobticket::kReportError ? "tivane_host: "
                                                               : "tivane_host: warning: ")
         << text << "\n";
  }
  void TiffCreated(const QorSys::FileSpec& file) override {
    std::printf("image %s\n", file.GetPathAsUtf8().c_str());
  }

 private:
  std::ostream& mLog;
  // Both sizes stay 0 until the setters are called, and serve only the size mismatch message.
  float mWidth = 0;
  float mCircumference = 0;
};

// Stores `v` at `at` with the highest byte first, growing the buffer if it is too short: 172
// becomes 0, 0, 0, 172.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

std::vector<unsigned char> MakeEngravingTicket(const TicketRequest& request) {
  // The sections in the order an engraving system lays them out; the text
  // and the log block come last, since an update rewrites the file from the
  // text on.
  constexpr uint32_t A = 108, B = 172, C = 184, N = 188, H = 476, D = 1532, E = 3000, F = 6956,
                     P = 7004, X = 7056;
  // The text block starts with 32 zero bytes, which count towards its length and push the first
  // line to X + 32.
  std::string text(32, '\0');
  for (const std::string& line : request.lines) text += line + "\r\n";
  const uint32_t length = static_cast<uint32_t>(text.size());
  // The log block starts at an even offset. One line "a=1" gives a length of 32 + 5 = 37, so Y is
  // 7056 + 37 + 1 = 7094; the stored length stays 37, without the padding byte.
  const uint32_t Y = X + length + (length % 2);
  constexpr uint32_t kLog = 36;
  // Sized for the whole ticket up front, so the fixed offsets below all lie inside it and whatever
  // is not written stays zero.
  std::vector<unsigned char> b(Y + kLog, 0);
  b[0] = 'f';
  b[1] = 'o';
  b[2] = 'r';
  b[3] = 'm';
  // The revision is kept in two bytes, high byte first, so only its low 16 bits survive.
  b[4] = static_cast<unsigned char>(request.revision >> 8);
  b[5] = static_cast<unsigned char>(request.revision);
  Put32(b, 10, B);
  Put32(b, 14, C);
  Put32(b, 76, H);
  Put32(b, 84, D);
  Put32(b, 92, A);
  Put32(b, 96, N);
  Put32(b, 104, E);
  Put32(b, A, F);
  Put32(b, A + 8, X);
  Put32(b, A + 12, length);
  Put32(b, A + 24, Y);
  Put32(b, A + 28, kLog);
  // No engraving parameters: the export's defaults apply.
  Put32(b, A + 56, P);
  Put32(b, A + 60, 0);
  // The two sizes use different scales: hundredths of a millimetre here, ten-thousandths for the
  // circumference. 600 mm would be 60000 here and 6000000 there.
  Put32(b, B + 8, static_cast<uint32_t>(std::lround(request.axialMillimetres * 100)));
  Put32(b, C, static_cast<uint32_t>(std::lround(request.circumferenceMillimetres * 10000)));
  std::copy(text.begin(), text.end(), b.begin() + X);
  return b;
}

int RunMakeTicket(const std::filesystem::path& out, const TicketRequest& request,
                  std::ostream& log) {
  const std::vector<unsigned char> bytes = MakeEngravingTicket(request);
  // A ticket that cannot be written whole leaves the earlier one.
  const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!WriteHostFile(out, whole, log)) return 1;
  std::printf("ticket %s, revision %d, %zu bytes\n", out.string().c_str(), request.revision,
              bytes.size());
  return 0;
}

int RunEngrave(const std::filesystem::path& file, const std::filesystem::path& folder,
               const EngraveRequest& request, std::ostream& log) {
  // The deleter closes the job on every return below, including the early failures.
  std::unique_ptr<jobstr, void (*)(jobstr*)> job(jobnew(false), &CloseEngraveJob);
  if (!job) return 1;
  jobnewwin(job.get());
  if (const int opened = OpenJobFile(job.get(), file); opened != 0) {
    log << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    return 1;
  }
  // Database units per inch divided by 25.4 millimetres per inch.
  const double unitsPerMillimetre = QorDB::getppi() / 25.4;
  for (const TestcutRequest& t : request.testcuts) {
    // Turns a distance from the border's edge into a job coordinate, rounded to the nearest unit
    // before the origin is added.
    auto at = [&](double mm, int origin) {
      return origin + static_cast<int>(std::lround(mm * unitsPerMillimetre));
    };
    const int top = bortop(job.get());
    const int left = borlef(job.get());
    // The arguments go left, right, top, bottom, unlike the field order of `TestcutRequest`. One
    // area that fails ends the command before anything is exported.
    if (TivaneLib::GravureJobticket::MakeTestcutArea(job.get(), t.area, at(t.left, left),
                                                     at(t.right, left), at(t.top, top),
                                                     at(t.bottom, top)) != 0) {
      log << "tivane_host: test-cut area " << t.area << " cannot be made\n";
      return 1;
    }
  }
  // The cylinders knock out a placed picture that has no separated
  // previews: the export goes on, the user is told which and how to print it.
  ReportPreviewPictures(job.get(), true, CompositePictures::kKnockedOut,
                        "tivane_host: warning: ", log);
  // Declared before the engine that calls it, so it is destroyed after it.
  PrintingTicketHost host(log);
  TivaneLib::GravureJobticketEngine engine(host);
  engine.SetResolutionUnit(request.metric ? 1 : 0);
  // Zero or a negative value leaves the engine's own default in place, as for the oversample
  // factor.
  if (request.resolution > 0) engine.SetDefaultResolution(request.resolution);
  if (request.oversample > 0) engine.SetDefaultOversampleFactor(request.oversample);
  QorSys::filref ref;
  ref.convertFromFileSpec(QorSys::FileSpec(folder));
  const int result =
      engine.WriteJob(job.get(), ref, false, true, true, request.checkCount, false, false);
  std::printf("engrave %s: %s\n", file.string().c_str(), result == 0 ? "done" : "failed");
  return result == 0 ? 0 : 1;
}

}  // namespace TivaneHost
