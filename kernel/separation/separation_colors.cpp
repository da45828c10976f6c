// Separation colours: the setters with the host's confirmation, and the
// conversions that mix the inks of a colour, a pixel or a row.

#include <kernel/separation/separation_colors.h>

#include <kernel/job/jobstr.h>

#include "kernel/separation/separation_colors_p.h"
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_parameters_p.h"

#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/localization.h>
#include <genlib/colour.h>
#include <genlib/message.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

// Clamps before narrowing: 300 becomes 100, where a bare cast to a byte would wrap it to 44.
uint8_t ColorsPercent(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 100)); }
uint8_t Byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The confirmation rule: asked only without `withoutConfirmation`, for a
// named slot whose values change, when the host set a function.
bool Confirmed(jobstr* job, int slot, const SeparationRecord& record, bool changes,
               bool withoutConfirmation) {
  // A free slot or an unchanged value counts as agreed, so the host is not asked about a call that
  // alters nothing.
  if (withoutConfirmation || record.IsFree() || !changes) return true;
  if (!SeparationsController::Instance().HasConfirmSeparationColorChangeFunction()) return true;
  return SeparationsController::ConfirmColorChange(job, slot, (record.usage & 4) != 0);
}

// An ink of the mixing walk: its four components (percent), its opacity.
struct Ink {
  int component[4];
  bool opaque;
};

// The remaining fractions f of C, M, Y, K after mixing an ink at coverage
// `v` of `full` (v / full is the share, 0..1).
void MixInk(double f[4], const Ink& ink, double v, double full) {
  // An opaque ink pulls the fraction towards its own 1 - k, while a transparent one multiplies it.
  // With f = 0.5, k = 0.6 and a share of 0.5 the opaque ink gives 0.45 and the transparent one
  // 0.35; on bare paper, f = 1, both give 0.7.
  const double share = v / full;
  for (int i = 0; i < 4; ++i) {
    const double k = ink.component[i] / 100.0;
    if (ink.opaque) {
      f[i] += ((1.0 - k) - f[i]) * share;
    } else {
      f[i] *= 1.0 - k * share;
    }
  }
}

// v / 255.0 for every pixel value v.
const std::array<double, 256> kPixelShare = [] {
  // Filled once at static initialisation, which saves seppixcmyk a division per ink.
  std::array<double, 256> shares{};
  for (int v = 0; v < 256; ++v) shares[static_cast<size_t>(v)] = v / 255.0;
  return shares;
}();

// Walks the named separations in display order with their value in
// `values`; `skip` answers whether a value takes no part.
template <class T, class Skip, class Visit>
void WalkNamed(const SeparationList& list, const T* values, Skip skip, Visit visit) {
  // Display order matters to the callers, because an opaque ink covers what was mixed before it
  // and not what follows. The clamp keeps the walk inside displayOrder.
  const int count = std::clamp(list.count, 0, kSeparationSlotCount);
  for (int p = 0; p < count; ++p) {
    const int slot = list.displayOrder[p];
    const SeparationRecord& record = list.records[slot];
    if (record.IsFree() || skip(values[slot])) continue;
    visit(record, values[slot]);
  }
}

// Mixes a colour given in percent per slot into CMYK percent. Values of 0 and 255 take no part and
// 101 to 254 count as 100. With `saved` the inks come from savedCmyk and technicalCovers has no
// effect. A job without a list gives 0 for all four.
void CmykOfColour(const jobstr* job, const uint8_t values[64], bool saved, bool technicalCovers,
                  int out[4]) {
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  if (const SeparationList* list = SeparationListOf(job)) {
    WalkNamed(
        *list, values, [](uint8_t v) { return v == 0 || v == 255; },
        [&](const SeparationRecord& r, uint8_t v) {
          const uint8_t* cmyk = saved ? r.savedCmyk : nullptr;
          const Ink ink{{cmyk ? cmyk[0] : r.c, cmyk ? cmyk[1] : r.m, cmyk ? cmyk[2] : r.y,
                         cmyk ? cmyk[3] : r.k},
                        r.opaque != 0 || (!saved && technicalCovers && r.technical != 0)};
          MixInk(f, ink, std::min<int>(v, 100), 100.0);
        });
  }
  // f is what remains of the paper, so 0.7 becomes 30 percent of ink.
  for (int i = 0; i < 4; ++i) out[i] = 100 - QorSys::iround(100.0 * f[i]);
}

// The same mix on the 16-bit scale, where 25600 is full and 0xFF00 takes no part: 12800 weighs as
// much as 50 does in CmykOfColour, and a remaining fraction of 0.7 comes out as 7680.
void CmykOfColour16(const jobstr* job, const uint16_t values[64], bool saved, bool technicalCovers,
                    int out[4]) {
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  if (const SeparationList* list = SeparationListOf(job)) {
    WalkNamed(
        *list, values, [](uint16_t v) { return v == 0 || v == 0xFF00; },
        [&](const SeparationRecord& r, uint16_t v) {
          const uint8_t* cmyk = saved ? r.savedCmyk : nullptr;
          const Ink ink{{cmyk ? cmyk[0] : r.c, cmyk ? cmyk[1] : r.m, cmyk ? cmyk[2] : r.y,
                         cmyk ? cmyk[3] : r.k},
                        r.opaque != 0 || (!saved && technicalCovers && r.technical != 0)};
          MixInk(f, ink, std::min<int>(v, 25600), 25600.0);
        });
  }
  for (int i = 0; i < 4; ++i) out[i] = 25600 - QorSys::iround(25600.0 * f[i]);
}

// Mixes one separation into a row of CMYK pixels in place, so callers have to add the separations
// one after another in the order they should cover. In `row` 255 means no ink and 0 full ink,
// while in `cmyk` 255 is full ink.
void CmykLine(const jobstr* job, int slot, const uint8_t* row, uint8_t* cmyk, int n, bool saved) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record || !row || !cmyk || n <= 0) return;
  const int ink[4] = {
      saved ? record->savedCmyk[0] : record->c, saved ? record->savedCmyk[1] : record->m,
      saved ? record->savedCmyk[2] : record->y, saved ? record->savedCmyk[3] : record->k};
  if (record->opaque) {
    for (int i = 0; i < n; ++i) {
      if (row[i] == 255) continue;
      const int t = 255 - row[i];
      uint8_t* pixel = cmyk + 4 * i;
      for (int j = 0; j < 4; ++j) {
        const double m = 1.0 - pixel[j] / 255.0;
        // m is the paper left in this channel, drawn towards 1 - ink by the coverage t. A 40
        // percent ink at t = 255 over a full channel (m = 0) leaves 0.6, or 153, and so stores
        // 102.
        pixel[j] = Byte(255 - QorSys::iround(255.0 * (m + (1.0 - ink[j] / 100.0 - m) * t / 255.0)));
      }
    }
    return;
  }
  // A transparent ink multiplies: where its CMYK definition has 0 % the
  // channel keeps its value (255 - (25500 (255 - b) + 12750) / 25500 is b),
  // so only the channels it inks are worked out.
  int inked[4];
  // An ink with 0 percent in all four components leaves count at 0, and the row stays as it is.
  int count = 0;
  for (int j = 0; j < 4; ++j) {
    if (ink[j] != 0) inked[count++] = j;
  }
  for (int i = 0; i < n; ++i) {
    if (row[i] == 255) continue;
    const int t = 255 - row[i];
    uint8_t* pixel = cmyk + 4 * i;
    for (int k = 0; k < count; ++k) {
      const int j = inked[k];
      // 25500 is 100 percent times 255, and 12750 is half of it, for rounding. A 50 percent ink at
      // t = 255 on an empty channel gives (12750 * 255 + 12750) / 25500 = 128 and stores 127.
      pixel[j] = Byte(255 - ((25500 - ink[j] * t) * (255 - pixel[j]) + 12750) / 25500);
    }
  }
}

}  // namespace

// ---- Setting colours ------------------------------------------------------------

bool SetSeparationDisplayColour(jobstr* job, int slot, int r, int g, int b,
                                bool withoutConfirmation) {
  // Gives false only for a slot without a record or a refused confirmation. Setting the same
  // colour again returns true and still marks the table and sends the event.
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return false;
  // The comparison uses the clamped values, so 300 against a stored 255 is no change and asks
  // nothing.
  const bool changes = record->r != Byte(r) || record->g != Byte(g) || record->b != Byte(b);
  if (!Confirmed(job, slot, *record, changes, withoutConfirmation)) return false;
  record->r = Byte(r);
  record->g = Byte(g);
  record->b = Byte(b);
  // The record is written and the table marked before the event goes out, so a handler already
  // meets the new colour.
  MarkSeparationTableChanged(*SeparationListOf(job));
  SendSeparationEvent(TivaneLib::kSeparationDisplayColorSet, job, slot);
  return true;
}

bool SetSeparationColours(jobstr* job, int slot, int c, int m, int y, int k, int r, int g, int b,
                          float l, float labA, float labB, bool withoutConfirmation,
                          bool withDisplayColour) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return false;
  // One question covers the whole call. The display colour and the Lab values count as changes
  // only when they are going to be written.
  const bool changes =
      record->c != ColorsPercent(c) || record->m != ColorsPercent(m) ||
      record->y != ColorsPercent(y) || record->k != ColorsPercent(k) ||
      (withDisplayColour && (record->r != Byte(r) || record->g != Byte(g) || record->b != Byte(b) ||
                             record->labL != l || record->labA != labA || record->labB != labB));
  if (!Confirmed(job, slot, *record, changes, withoutConfirmation)) return false;
  record->c = ColorsPercent(c);
  record->m = ColorsPercent(m);
  record->y = ColorsPercent(y);
  record->k = ColorsPercent(k);
  MarkSeparationTableChanged(*SeparationListOf(job));
  if (withDisplayColour) {
    // Already confirmed above: the display colour goes in without asking again.
    SetSeparationDisplayColour(job, slot, r, g, b, true);
    record->labL = l;
    record->labA = labA;
    record->labB = labB;
  }
  return true;
}

// Derives the display colour from the stored percentages. It passes false for withoutConfirmation,
// so the host may still ask and refuse; the Lab values stay untouched.
void SetDisplayColourFromCmyk(jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  int r = 0, g = 0, b = 0;
  QorGen::cmykrgb(record->c, record->m, record->y, record->k, r, g, b);
  SetSeparationDisplayColour(job, slot, r, g, b, false);
}

void SeparationSetCMYK(jobstr* job, int slot, int c, int m, int y, int k, bool withDisplayColour,
                       bool withoutConfirmation) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  // An unchanged CMYK definition returns before the display colour is worked out, so a display
  // colour set by hand is not replaced.
  if (record->c == ColorsPercent(c) && record->m == ColorsPercent(m) &&
      record->y == ColorsPercent(y) && record->k == ColorsPercent(k)) {
    return;
  }
  int r = 0, g = 0, b = 0;
  QorGen::cmykrgb(c, m, y, k, r, g, b);
  // Lab goes in as 0, 0, 0, which GetLuminance takes as no Lab given; it then works from the CMYK
  // values. These zeros are stored only with withDisplayColour.
  SetSeparationColours(job, slot, c, m, y, k, r, g, b, 0.0F, 0.0F, 0.0F, withoutConfirmation,
                       withDisplayColour);
}

void SeparationSetDisplayColor(jobstr* job, int slot, int r, int g, int b,
                               bool withoutConfirmation) {
  SetSeparationDisplayColour(job, slot, r, g, b, withoutConfirmation);
}

// Takes a snapshot of the present definitions, which the seppcmyk functions and seppcmyklin mix
// with. Later changes to c, m, y and k leave it alone until the next call; free records keep what
// they had.
void sepcmykall(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (SeparationRecord& record : list->records) {
    if (record.IsFree()) continue;
    record.savedCmyk[0] = record.c;
    record.savedCmyk[1] = record.m;
    record.savedCmyk[2] = record.y;
    record.savedCmyk[3] = record.k;
  }
}

// Asks nobody and marks nothing; GetSeparationInkTable copies no Lab values, so its table does not
// depend on them.
void sepSetLab(jobstr* job, int slot, float l, float a, float b) {
  if (SeparationRecord* record = SeparationRecordOf(job, slot)) {
    record->labL = l;
    record->labA = a;
    record->labB = b;
  }
}

void sepGetLab(const jobstr* job, int slot, float& l, float& a, float& b) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  l = record ? record->labL : 0.0F;
  a = record ? record->labA : 0.0F;
  b = record ? record->labB : 0.0F;
}

// The slot that sepgetcmyk names for index 3 is reported as pure black whatever its record holds;
// sepGetScreenRgb gives the stored colour instead. The test slot >= 0 keeps a negative answer from
// matching a negative slot.
void sepgetrgb(const jobstr* job, int slot, uint8_t rgb[3]) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record || (slot >= 0 && slot == sepgetcmyk(job, 3))) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  rgb[0] = record->r;
  rgb[1] = record->g;
  rgb[2] = record->b;
}

void sepGetScreenRgb(const jobstr* job, int slot, int& r, int& g, int& b) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  r = record ? record->r : 0;
  g = record ? record->g : 0;
  b = record ? record->b : 0;
}

void sepcmyk(const jobstr* job, int slot, int& c, int& m, int& y, int& k) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  c = record ? record->c : 0;
  m = record ? record->m : 0;
  y = record ? record->y : 0;
  k = record ? record->k : 0;
}

// Times 256 turns percent into the 16-bit scale, where 100 becomes 25600.
void sepcmyk16(const jobstr* job, int slot, int& c, int& m, int& y, int& k) {
  sepcmyk(job, slot, c, m, y, k);
  c *= 256;
  m *= 256;
  y *= 256;
  k *= 256;
}

// Reads the snapshot made by sepcmykall, not the current definition.
void seppcmyk(const jobstr* job, int slot, int& c, int& m, int& y, int& k) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  c = record ? record->savedCmyk[0] : 0;
  m = record ? record->savedCmyk[1] : 0;
  y = record ? record->savedCmyk[2] : 0;
  k = record ? record->savedCmyk[3] : 0;
}

void seppcmyk16(const jobstr* job, int slot, int& c, int& m, int& y, int& k) {
  seppcmyk(job, slot, c, m, y, k);
  c *= 256;
  m *= 256;
  y *= 256;
  k *= 256;
}

// Fills a default colour of 30 percent in the first three process inks and 15 in the fourth. A
// process ink the job lacks is left out, and all other slots are 0.
void sepsetdefink(const jobstr* job, uint8_t values[64]) {
  std::fill(values, values + 64, uint8_t{0});
  for (int i = 0; i < 4; ++i) {
    const int slot = sepgetcmyk(job, i);
    if (slot >= 0 && slot < 64) values[slot] = i == 3 ? 15 : 30;
  }
}

void seprgball(jobstr* job) {
  // The display colours would go through the job's CMYK-to-screen link; no
  // such link is handed out (colsynscrlnk), so they stay as they are.
  if (!job || !job->colorSyncData || !job->colorSyncData->colsynscrlnk()) return;
}

void seprgbreset(jobstr* /*job*/) {
  // No table is ever converted through a screen link (see seprgball), so
  // there is nothing to put back.
}

namespace TivaneLib {

// The direct setter: no confirmation and no event, unlike SetSeparationDisplayColour, but the
// table is still marked because the ink table holds copies of r, g and b.
void sepSetRGB(jobstr* job, int slot, int r, int g, int b) {
  if (SeparationRecord* record = SeparationRecordOf(job, slot)) {
    record->r = Byte(r);
    record->g = Byte(g);
    record->b = Byte(b);
    MarkSeparationTableChanged(*SeparationListOf(job));
  }
}

float GetLuminance(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return 0.0F;
  // One non-zero component is enough for Lab to count as given, so black with L = 0 and a small a
  // or b still answers with its own L.
  if (record->labL != 0.0F || record->labA != 0.0F || record->labB != 0.0F) return record->labL;
  const double c = record->c * 256.0, m = record->m * 256.0, y = record->y * 256.0,
               k = record->k * 256.0;
  // The weights add up to 1, and 6553600 is 25600 * 256, which brings the product to 0..100. Black
  // alone at 50 percent gives 25600 * 12800 / 6553600 = 50.
  return static_cast<float>((25600.0 - (0.59 * m + 0.3 * c + 0.11 * y)) * (25600.0 - k) /
                            6553600.0);
}

}  // namespace TivaneLib

// ---- Conversions --------------------------------------------------------------------

void seprgb(int n, const uint8_t* inkR, const uint8_t* inkG, const uint8_t* inkB,
            const uint8_t* opaque, const uint8_t* values, int& r, int& g, int& b) {
  // Mixing starts from white, so no inks at all give 255, 255, 255. A null `opaque` makes all inks
  // transparent.
  double channel[3] = {255.0, 255.0, 255.0};
  for (int i = 0; i < n; ++i) {
    const int v = values[i];
    if (v == 0 || v == 255) continue;
    const double share = std::min(v, 100);
    const uint8_t ink[3] = {inkR[i], inkG[i], inkB[i]};
    for (int j = 0; j < 3; ++j) {
      if (opaque && opaque[i]) {
        channel[j] += (ink[j] - channel[j]) * share * 0.01;
      } else {
        // The ink takes away what it does not reflect: a component of 0 at 50 percent multiplies
        // by 1 - 255 * 50 / 25500 = 0.5.
        channel[j] *= 1.0 - (255 - ink[j]) * share / 25500.0;
      }
    }
  }
  r = QorSys::iround(channel[0]);
  g = QorSys::iround(channel[1]);
  b = QorSys::iround(channel[2]);
}

void seprgb(const jobstr* job, const uint8_t values[64], int& r, int& g, int& b) {
  // Under colour management the process inks would start from the job's
  // display link; the colour-sync data hands out none (colsynscrlnk), so
  // they mix like the others.
  uint8_t inkR[64], inkG[64], inkB[64], opaque[64], taken[64];
  int n = 0;
  // Gathers the inks in display order, as the mix below depends on it when an opaque ink is among
  // them. Without a list n stays 0 and the result is white.
  if (const SeparationList* list = SeparationListOf(job)) {
    const int count = std::clamp(list->count, 0, kSeparationSlotCount);
    for (int p = 0; p < count; ++p) {
      const SeparationRecord& record = list->records[list->displayOrder[p]];
      inkR[n] = record.r;
      inkG[n] = record.g;
      inkB[n] = record.b;
      opaque[n] = record.opaque;
      taken[n] = values[list->displayOrder[p]];
      ++n;
    }
  }
  seprgb(n, inkR, inkG, inkB, opaque, taken, r, g, b);
}

void sepcmyk(const jobstr* job, const uint8_t values[64], bool technicalCovers, int& c, int& m,
             int& y, int& k) {
  int out[4];
  CmykOfColour(job, values, false, technicalCovers, out);
  c = out[0], m = out[1], y = out[2], k = out[3];
}

void sepcmyk(const jobstr* job, const uint16_t values[64], bool technicalCovers, int& c, int& m,
             int& y, int& k) {
  int out[4];
  CmykOfColour16(job, values, false, technicalCovers, out);
  c = out[0], m = out[1], y = out[2], k = out[3];
}

// Mixes with the saved definitions; the false for technicalCovers has no effect there.
void seppcmyk(const jobstr* job, const uint8_t values[64], int& c, int& m, int& y, int& k) {
  int out[4];
  CmykOfColour(job, values, true, false, out);
  c = out[0], m = out[1], y = out[2], k = out[3];
}

void seppcmyk(const jobstr* job, const uint16_t values[64], int& c, int& m, int& y, int& k) {
  int out[4];
  CmykOfColour16(job, values, true, false, out);
  c = out[0], m = out[1], y = out[2], k = out[3];
}

// An integer version of the mix that answers in 0..255. Each channel holds the remaining paper
// times 65025 (255 squared). A transparent 100 percent ink at 50 gives 65025 * 5000 / 10000 =
// 32512, which ends as 128.
void sepcmyk255(const jobstr* job, const uint8_t values[64], int& c, int& m, int& y, int& k) {
  int64_t channel[4] = {65025, 65025, 65025, 65025};
  if (const SeparationList* list = SeparationListOf(job)) {
    WalkNamed(
        *list, values, [](uint8_t v) { return v == 0 || v == 255; },
        [&](const SeparationRecord& r, uint8_t value) {
          // Disabled separations are left out here, a test CmykOfColour does not make.
          if (r.disabled) return;
          const int64_t v = std::min<int>(value, 100);
          const int64_t ink[4] = {r.c, r.m, r.y, r.k};
          for (int i = 0; i < 4; ++i) {
            if (r.opaque) {
              // 20808 / 32 is 650.25, a hundredth of 65025, so an ink of 100 takes off exactly
              // 65025 without leaving integers.
              channel[i] += (65025 - ink[i] * 20808 / 32 - channel[i]) * v / 100;
            } else {
              channel[i] = channel[i] * (10000 - ink[i] * v) / 10000;
            }
          }
        });
  }
  c = static_cast<int>(255 - (channel[0] + 127) / 255);
  m = static_cast<int>(255 - (channel[1] + 127) / 255);
  y = static_cast<int>(255 - (channel[2] + 127) / 255);
  k = static_cast<int>(255 - (channel[3] + 127) / 255);
}

// Keeps a compact copy of the records inside the list and rebuilds it when changeCount has moved.
// The job is const, yet a rebuild writes to this shared table, and the pointer returned refers to
// it. Null without a list.
const SeparationInkTable* GetSeparationInkTable(const jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return nullptr;
  SeparationInkTable& table = list->inkTable;
  if (table.builtAt == list->changeCount) return &table;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  for (int p = 0; p < count; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    SeparationInk& ink = table.inks[p];
    ink.slot = static_cast<uint8_t>(slot);
    ink.cmyk[0] = record.c;
    ink.cmyk[1] = record.m;
    ink.cmyk[2] = record.y;
    ink.cmyk[3] = record.k;
    for (int i = 0; i < 4; ++i) ink.share[i] = ink.cmyk[i] / 100.0;
    ink.rgb[0] = record.r;
    ink.rgb[1] = record.g;
    ink.rgb[2] = record.b;
    ink.opaque = record.opaque;
    ink.disabled = record.disabled;
    // Free slots keep their place, so the index stays the display position; readers have to test
    // `named` themselves.
    ink.named = record.IsFree() ? 0 : 1;
  }
  // Entries past size may hold inks of an earlier, longer list, so size is the limit for every
  // walk.
  table.size = count;
  table.builtAt = list->changeCount;
  return &table;
}

// Mixes pixel values, where 255 is full ink and takes part, unlike the percent colours above, in
// which 255 is skipped. One ink with a cyan share of 0.4 at 255 leaves 0.6, so c = 255 - 153 =
// 102.
void seppixcmyk(const jobstr* job, const uint8_t pixels[64], int& c, int& m, int& y, int& k) {
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  // The flat ink table instead of the records: a few bytes per ink.
  if (const SeparationInkTable* table = GetSeparationInkTable(job)) {
    for (int p = 0; p < table->size; ++p) {
      const SeparationInk& ink = table->inks[p];
      const uint8_t v = pixels[ink.slot];
      if (!ink.named || v == 0) continue;
      // The same arithmetic as MixInk, on the shares taken once per ink.
      const double share = kPixelShare[v];
      for (int i = 0; i < 4; ++i) {
        if (ink.opaque) {
          f[i] += ((1.0 - ink.share[i]) - f[i]) * share;
        } else {
          f[i] *= 1.0 - ink.share[i] * share;
        }
      }
    }
  }
  c = 255 - QorSys::iround(255.0 * f[0]);
  m = 255 - QorSys::iround(255.0 * f[1]);
  y = 255 - QorSys::iround(255.0 * f[2]);
  k = 255 - QorSys::iround(255.0 * f[3]);
}

void seppixcmyk(const jobstr* job, const uint16_t pixels[64], int& c, int& m, int& y, int& k) {
  uint8_t high[64];
  // Only the high byte counts: 0x80FF and 0x8000 mix alike.
  for (int i = 0; i < 64; ++i) high[i] = static_cast<uint8_t>(pixels[i] >> 8);
  seppixcmyk(job, high, c, m, y, k);
}

// Goes through CMYK in 0..255 and from there to the screen colour, so the separations' own r, g
// and b play no part.
void seppixrgb(const jobstr* job, const uint8_t pixels[64], int& r, int& g, int& b) {
  int c = 0, m = 0, y = 0, k = 0;
  seppixcmyk(job, pixels, c, m, y, k);
  QorGen::cmykrgbscr(c, m, y, k, r, g, b);
}

void seppixrgb(const jobstr* job, const uint16_t pixels[64], int& r, int& g, int& b) {
  int c = 0, m = 0, y = 0, k = 0;
  seppixcmyk(job, pixels, c, m, y, k);
  QorGen::cmykrgbscr(c, m, y, k, r, g, b);
}

// Adds one separation to a row of pixels in place. Here 0 in `row` means no ink and 255 full ink,
// the reverse of CmykLine, and the fourth byte of each pixel is not touched.
void seprgbadd(const jobstr* job, int slot, const uint8_t* row, uint8_t* bgra, int n,
               bool monochrome, bool negative) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record || !row || !bgra || n <= 0) return;
  // Blue, green, red: the order of the bytes in the row.
  const int ink[3] = {record->b, record->g, record->r};
  int target[3] = {ink[0], ink[1], ink[2]};
  if (monochrome) {
    target[0] = target[1] = target[2] = negative ? 255 : 0;
  } else if (negative) {
    for (int& t : target) t = 255 - t;
  }
  // Monochrome output always covers, moving each pixel towards black, or towards white when
  // negative.
  const bool covers = record->opaque || monochrome;
  for (int i = 0; i < n; ++i) {
    const int p = row[i];
    // Values of 0 and 1 leave the pixel as it is.
    if (p < 2) continue;
    uint8_t* pixel = bgra + 4 * i;
    for (int j = 0; j < 3; ++j) {
      const int old = pixel[j];
      if (covers) {
        pixel[j] = Byte(QorSys::iround(old + (target[j] - old) * p / 255.0));
      } else {
        // 65025 is 255 squared: with p = 128 and an ink component of 0, a white 255 becomes 32385
        // * 255 / 65025 = 127.
        pixel[j] = Byte((65025 - p * (255 - ink[j])) * old / 65025);
      }
    }
  }
}

void sepcmyklin(const jobstr* job, int slot, const uint8_t* row, uint8_t* cmyk, int n) {
  CmykLine(job, slot, row, cmyk, n, false);
}

void seppcmyklin(const jobstr* job, int slot, const uint8_t* row, uint8_t* cmyk, int n) {
  CmykLine(job, slot, row, cmyk, n, true);
}

// ---- Checks ------------------------------------------------------------------------------

void warnIfbadCMYKSeparations(const jobstr* job, bool namesOnly) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return;
  std::string names;
  int entries = 0;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0) continue;
    const std::string& name = list->records[slot].name;
    int index = -1;
    for (int i = 0; i < 4; ++i) {
      if (name == TivaneLib::ProcessSeparationName(i)) index = i;
    }
    // The name decides first; only without namesOnly may sepiscmyk identify a process ink that
    // goes by another name.
    if (index < 0 && !namesOnly) index = sepiscmyk(job, slot);
    if (index < 0) continue;
    int cmyk[4];
    sepcmyk16(job, slot, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
    bool pure = true;
    // Pure means full in its own channel and 0 in the other three. sepcmyk16 gives multiples of
    // 256, so 99 percent arrives as 25344 and fails the exact test.
    for (int i = 0; i < 4; ++i) pure = pure && cmyk[i] == (i == index ? 25600 : 0);
    if (pure) continue;
    if (!names.empty()) names += ", ";
    names += TivaneLib::ProcessSeparationName(index);
    ++entries;
  }
  if (names.empty()) return;
  const size_t last = names.rfind(", ");
  // Only the last comma is turned, so "A, B, C" reads "A, B and C"; a single name has no comma and
  // stays.
  if (last != std::string::npos) names.replace(last, 2, " and ");
  const std::string format = TivaneCore::GetLocalizedUTF8String(
      entries == 1 ? "SEPARATION HAS NON STANDARD COLOR DEFINITION"
                   : "SEPARATIONS HAVE NON STANDARD COLOR DEFINITION");
  QorGen::message(2, 1, FormatSeparationText(format, {names}, 65535).c_str());
}

// ---- Runs of separated pixels -------------------------------------------------------------------

namespace {

// Adding 0.5 before the cut rounds to nearest: 127.5 gives 128. The clamp catches results just
// outside the byte range.
uint8_t RoundedByte(double value) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(value + 0.5), 0, 255));
}

// One ink prepared for the pixel loop. scale times a pixel value and floor share one unit, in
// which 100 * 255 = 25500 is full coverage.
struct RunInk {
  const uint8_t* row;
  bool negative;
  double scale;
  double floor;
  bool opaque;
  double colour[3];  // red, green, blue; for a transparent ink its absorption
};

}  // namespace

// Mixes all visible separations of a run into BGRA pixels. The inks are prepared once, then each
// pixel is mixed from white, given its alpha and laid under the overlay. The fourth byte holds
// what remains transparent: 0 is fully covered and 255 is empty.
void seprgbrun(const jobstr* job, uint8_t* bgra, int n, const SeparationRun& run) {
  if (!bgra || n <= 0) return;
  // The colour-sync data hands out no display link (colsynscrlnk), so the
  // process inks are not colour-managed here: every ink mixes by the rules
  // below.
  const SeparationInkTable* table = GetSeparationInkTable(job);
  SeparationToRGBTileInterface* tiles = GetSeparationToRGBTileInterface();
  RunInk inks[kSeparationSlotCount];
  int factors[kSeparationSlotCount];
  int count = 0;
  int largest = 0;
  const int walk = table ? table->size : 0;
  for (int p = 0; p < walk; ++p) {
    const SeparationInk& record = table->inks[p];
    const int slot = record.slot;
    if (!record.named) continue;
    if (tiles && !tiles->IsSeparationVisible(slot)) continue;
    const int percentage = run.percentage ? run.percentage[slot] : 0;
    // A percentage of 255 takes the separation out altogether, even if it has a base value.
    if (percentage == 255) continue;
    const int factor = run.alphaRow && run.alphaFactor ? run.alphaFactor[slot] : 100;
    if (run.alphaRow && factor == 0) continue;
    const uint8_t* row = run.rows ? run.rows[slot] : nullptr;
    const int base = run.basePercentage ? run.basePercentage[slot] : 0;
    // Keeps only inks that can leave a mark, through a row with a percentage or through a base
    // value. A missing row gets scale 0 and works by its floor alone.
    if (!((row && percentage != 0) || base != 0)) continue;
    RunInk& ink = inks[count];
    ink.row = row;
    ink.negative = run.negative && run.negative[slot];
    ink.scale = row ? percentage : 0;
    ink.floor = base * 100.0;
    ink.opaque = record.opaque != 0;
    const int channel[3] = {record.rgb[0], record.rgb[1], record.rgb[2]};
    for (int j = 0; j < 3; ++j) {
      // 6502500 is 255 * 25500, so a component of 0 absorbs 1 / 25500 per unit and a full amount
      // of 25500 brings the channel to 0.
      ink.colour[j] = ink.opaque ? channel[j] : (255 - channel[j]) / 6502500.0;
    }
    factors[count] = factor;
    largest = std::max(largest, factor);
    ++count;
  }
  // One pixel has one alpha, so the largest factor goes into that alpha and the inks keep their
  // ratio to it. Factors 50 and 25 with scales of 100 become scales 100 and 50 under an alpha of
  // 50 percent.
  if (run.alphaRow && largest > 0) {
    for (int i = 0; i < count; ++i) {
      inks[i].scale = QorSys::iround(inks[i].scale * factors[i] / largest);
      inks[i].floor = QorSys::iround(inks[i].floor * factors[i] / largest);
    }
  }
  if (count == 0 && !run.overlayRow) {
    std::fill(bgra, bgra + 4 * static_cast<size_t>(n), uint8_t{255});
    return;
  }
  if (tiles && count > 0) {
    // The tile interface may replace the colour of the first ink. It works on 0..255 components,
    // so a transparent ink's absorption is turned back into a colour before the call and into
    // absorption again after it.
    double rgb[3] = {inks[0].colour[0], inks[0].colour[1], inks[0].colour[2]};
    if (!inks[0].opaque) {
      for (double& c : rgb) c = 255.0 - c * 6502500.0;
    }
    tiles->GetSingleSeparationInBlack(rgb[0], rgb[1], rgb[2]);
    for (int j = 0; j < 3; ++j) {
      inks[0].colour[j] = inks[0].opaque ? rgb[j] : (255.0 - rgb[j]) / 6502500.0;
    }
  }
  const double overlay[3] = {static_cast<double>(run.overlayR), static_cast<double>(run.overlayG),
                             static_cast<double>(run.overlayB)};
  for (int x = 0; x < n; ++x) {
    double channel[3] = {255.0, 255.0, 255.0};
    for (int i = 0; i < count; ++i) {
      const RunInk& ink = inks[i];
      double value = 0.0;
      if (ink.row) value = ink.negative ? 255 - ink.row[x] : ink.row[x];
      // The base value is a lower bound and is not added: scale 100 with a pixel of 51 gives 5100,
      // so a floor of 10200 wins.
      const double amount = std::max(ink.scale * value, ink.floor);
      if (amount == 0.0) continue;
      for (int j = 0; j < 3; ++j) {
        if (ink.opaque) {
          channel[j] += (ink.colour[j] - channel[j]) * amount / 25500.0;
        } else {
          channel[j] *= 1.0 - ink.colour[j] * amount;
        }
      }
    }
    double alpha = 0.0;
    if (run.alphaRow) {
      const int a = run.invertAlpha ? 255 - run.alphaRow[x] : run.alphaRow[x];
      // With a = 255 and a largest factor of 50 this leaves 127.5, half transparent. Without an
      // alpha row alpha stays 0, fully covered.
      alpha = 255.0 - a * largest / 100.0;
    }
    if (run.overlayRow) {
      // An overlay row is read with 0 as full cover unless invertOverlay is set.
      const int v = run.invertOverlay ? run.overlayRow[x] : 255 - run.overlayRow[x];
      if (v != 0) {
        const double t = v * run.overlayPercentage / 100.0;
        alpha = alpha * (255.0 - t) / 255.0;
        // At 255 nothing covers the pixel, and the division below would be by zero.
        if (alpha < 255.0) {
          for (int j = 0; j < 3; ++j) {
            // The overlay weighs by its part of the total cover. Over an empty pixel t = 51 brings
            // alpha to 204, so the weight is 51 / 51 and the overlay colour stands alone; over a
            // fully covered one it is 51 / 255.
            channel[j] += (overlay[j] - channel[j]) * t / (255.0 - alpha);
          }
        }
      }
    }
    uint8_t* pixel = bgra + 4 * static_cast<size_t>(x);
    pixel[0] = RoundedByte(channel[2]);
    pixel[1] = RoundedByte(channel[1]);
    pixel[2] = RoundedByte(channel[0]);
    pixel[3] = RoundedByte(alpha);
  }
}
