// The ruler guides of a job and their section of the preferences block.
//
// Section content after the marker 0xFFFF and the uint32 length, big-endian:
//   int32 vertical ruler offset (rulv - bortop), int32 horizontal offset
//   (rulh - borlef); per used guide: uint8 kind (1 horizontal position,
//   2 vertical) and int32 position relative to the ruler origin; uint8 0.

#include <kernel/edit/boxes.h>

#include "kernel/edit/boxes_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <appcore/preferences.h>
#include <sysio/sysio.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int kHorizontalGuide = 1;  // flag bit 0: the position is horizontal
constexpr int kVerticalGuide = 2;
constexpr int kEndOfGuides = 0;
constexpr int kOffsetsSize = 8;
constexpr int kEntrySize = 5;

bool IsGuideIndex(const jobstr* job, int i) {
  return job && job->guides && i >= 0 && i < kJobGuideCount;
}

void WriteSection(QorSys::fil* file, const jobstr* job) {
  using TivaneLib::Boxes::WrapToInt32;
  QorSys::FilWrite16(file, TivaneCore::kPreferenceSectionMarker);
  const long lengthToken = QorSys::filwripos(file);
  const int32_t rulerV = job ? rulv(job) : 0;
  const int32_t rulerH = job ? rulh(job) : 0;
  QorSys::FilWrite32(file, job ? WrapToInt32(int64_t{rulerV} - bortop(job)) : 0);
  QorSys::FilWrite32(file, job ? WrapToInt32(int64_t{rulerH} - borlef(job)) : 0);
  if (job && job->guides) {
    for (int i = 0; i < kJobGuideCount; ++i) {
      const guityp& guide = job->guides[i];
      if (guide.position == 0) continue;
      const bool horizontal = (guide.flags & 1) != 0;
      QorSys::FilWrite8(file, horizontal ? kHorizontalGuide : kVerticalGuide);
      QorSys::FilWrite32(file,
                         WrapToInt32(int64_t{guide.position} - (horizontal ? rulerH : rulerV)));
    }
  }
  QorSys::FilWrite8(file, kEndOfGuides);
  QorSys::filwrilen(file, lengthToken);
}

// Reads at most `length` bytes of content, and never past the end of the
// file or the read limit in force (the end of the preferences block); a
// section cut short ends the reading where the next value would not fit.
// The ruler origin and the guides are applied once the section is read.
void ReadSection(QorSys::fil* file, int length, jobstr* job) {
  using TivaneLib::Boxes::WrapToInt32;
  const long end = std::min(QorSys::filgeteof(file), QorSys::filreadlimit(file));
  const long available = end - QorSys::filpos(file);
  long remaining = std::min<long>(length, available);
  if (remaining < kOffsetsSize) return;
  const int32_t offsetV = QorSys::FilRead32(file);
  const int32_t offsetH = QorSys::FilRead32(file);
  remaining -= kOffsetsSize;
  // The ruler origin the file's guides are relative to.
  const int32_t originV = WrapToInt32(int64_t{bortop(job)} + offsetV);
  const int32_t originH = WrapToInt32(int64_t{borlef(job)} + offsetH);

  std::array<guityp, kJobGuideCount> read{};
  int slot = 0;
  int used = 0;
  while (remaining >= 1) {
    const int kind = QorSys::FilRead8(file);
    --remaining;
    if (kind == kEndOfGuides || remaining < kEntrySize - 1) break;
    const int32_t stored = QorSys::FilRead32(file);
    remaining -= kEntrySize - 1;
    guityp& guide = read[static_cast<std::size_t>(slot)];
    guide.flags = kind;
    guide.position = WrapToInt32(int64_t{stored} + (kind == kHorizontalGuide ? originH : originV));
    guide.spare = 0;
    used = std::max(used, slot + 1);
    // Entries beyond the table all land in its last slot.
    slot = std::min(slot + 1, kJobGuideCount - 1);
  }

  // Applied when the whole job file is read.
  filrulset(originV, originH);
  if (!job->guides) return;
  for (int i = 0; i < used; ++i) job->guides[i] = read[static_cast<std::size_t>(i)];
}

}  // namespace

char GetGuideFlags(const jobstr* job, int i) {
  return IsGuideIndex(job, i) ? static_cast<char>(job->guides[i].flags & 0xFF) : 0;
}

int GetGuidePosition(const jobstr* job, int i) {
  return IsGuideIndex(job, i) ? job->guides[i].position : 0;
}

namespace TivaneLib::Boxes {

int GuidesPreferenceSection(QorSys::fil* file, int reading, int length, jobstr* job) {
  if (!file) return 0;
  if (reading == 0) {
    WriteSection(file, job);
  } else if (job) {
    ReadSection(file, length, job);
  }
  // Without a job the content is left unread; the registry goes on after it.
  return 0;
}

}  // namespace TivaneLib::Boxes

int guiprf(QorSys::fil* file, int reading, int length, TivaneCore::prfpartyp& context) {
  return TivaneLib::Boxes::GuidesPreferenceSection(file, reading, length, context.job);
}
