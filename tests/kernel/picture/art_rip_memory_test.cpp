// The ripper's memory: a rip of 1,000 or 10,000 paths, each with its own
// linear or circular vignette from 0 to 10 % (40 bands each), takes at most
// 64 MB above the job itself (more under AddressSanitizer, which holds freed
// blocks back), and ten times the paths do not take ten times the memory. The ripper once made every band of every paint before the
// first row (gigabytes for 10,000 such paths). Each rip runs in a child
// process, whose peak resident size is read with getrusage.

#include <kernel/picture/art_rip.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>

#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// The bound of a rip's memory above its job. AddressSanitizer keeps freed
// blocks in quarantine (256 MB by default) and adds redzones, so its build
// gets room for those.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundKilobytes = 384 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kBoundKilobytes = 384 * 1024;
#else
constexpr long kBoundKilobytes = 64 * 1024;
#endif
#else
constexpr long kBoundKilobytes = 64 * 1024;
#endif

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An A4 job of `paths` rectangles of 2 to 20 mm at random places, each
// with its own vignette from 0 to 10 % Cyan, linear and circular in turn;
// answers the Cyan separation.
int VignetteJob(jobstr* job, int paths) {
  const int cyan = TivaneLib::AddSeparation(job, "Cyan", -360.0F, 100, 0, 0, 0);
  const double mm = QorDB::getppi() / 25.4;
  borset(job, static_cast<int>(std::lround(297 * mm)), static_cast<int>(std::lround(210 * mm)));
  QorSys::tn_rectangle<int> page{};
  borrec(job, page);
  QorDB::Layer* layer = laynew(job, "Art", 0, nullptr);
  uint8_t none[64];
  uint8_t full[64];
  std::fill(none, none + 64, 255);
  std::fill(full, full + 64, 255);
  none[cyan] = 0;
  full[cyan] = 10;
  const uint16_t from = colnew(job, none, true);
  const uint16_t to = colnew(job, full, true);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> size(2 * mm, 20 * mm);
  std::uniform_real_distribution<double> v(page.top, page.bottom);
  std::uniform_real_distribution<double> h(page.left, page.right);
  for (int i = 0; i < paths; ++i) {
    const int s = static_cast<int>(size(random));
    const int top = static_cast<int>(v(random));
    const int left = static_cast<int>(h(random));
    QorDB::Path* path = QorDB::rec2pat(top, left, top + s, left + s * 7 / 10);
    paityp record;
    record.col = from;
    record.ref = to;
    if (i % 2 == 0) {
      record.fla = kPaintLinear;
      record.mat[0] = top;
      record.mat[1] = left;
      record.mat[2] = top + s;
      record.mat[3] = left + s * 7 / 10;
    } else {
      record.fla = kPaintCircular;
      const int r = std::max(1, s * 7 / 20);
      record.mat[0] = top + s / 2 - r;
      record.mat[1] = left + s * 7 / 20;
      record.mat[2] = top + s / 2 + r;
      record.mat[3] = left + s * 7 / 20;
    }
    path->setPaint(painewrec(job, record, false));
    QorDB::objins(layer, path);
  }
  return cyan;
}

class CountingRip : public chripclass {
 public:
  explicit CountingRip(jobstr* job) : chripclass(job, 1, 0, false, false) {}
  int rows = 0;

 protected:
  void DeliverRow(const uint8_t*, const uint8_t*, int) override { ++rows; }
};

struct RipMemory {
  long aboveJobKilobytes = -1;
  int result = -1;
  int rows = 0;
};

// Makes the job of `paths` paths and rips its Cyan at 10 ppi in a child.
RipMemory RipInChild(int paths) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    TivaneLibInitialize();
    jobstr* job = jobnew(false);
    const int cyan = VignetteJob(job, paths);
    jobsetcur(job);
    const long before = PeakKilobytes();
    CountingRip rip(job);
    RipMemory out;
    out.result = rip.riplist(nullptr, nullptr, cyan, -1, 0, 10.0, 0, false, -1, nullptr, 0, false);
    out.rows = rip.rows;
    out.aboveJobKilobytes = PeakKilobytes() - before;
    const bool sent = ::write(channel[1], &out, sizeof out) == static_cast<ssize_t>(sizeof out);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  RipMemory out;
  if (child > 0) {
    if (::read(channel[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = {};
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(channel[0]);
  return out;
}

TEST(ArtRipMemoryTest, BandsOfManyVignettesStayWithinABound) {
  const RipMemory thousand = RipInChild(1000);
  const RipMemory tenThousand = RipInChild(10000);
  for (const RipMemory& rip : {thousand, tenThousand}) {
    EXPECT_EQ(rip.result, 0);
    EXPECT_EQ(rip.rows, 117);  // 297 mm at 10 ppi
    EXPECT_GE(rip.aboveJobKilobytes, 0);
    EXPECT_LT(rip.aboveJobKilobytes, kBoundKilobytes);
  }
  // Ten times the paths: not ten times the memory.
  EXPECT_LT(tenThousand.aboveJobKilobytes, 10 * thousand.aboveJobKilobytes)
      << thousand.aboveJobKilobytes << " KB for 1,000 paths";
}

}  // namespace
