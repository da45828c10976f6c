/*
 * Reads a text stream up to its first character and keeps the parameters in force there, with the
 * stream's header, in one static record. texcalini fills the record, the getters answer from it
 * without the stream, and texcalexi resets it. The record is shared by all callers, so a second
 * texcalini replaces the values of the first.
 */
#include <kernel/edit/text_calculation.h>

#include <kernel/job/jobstr.h>

#include <appcore/text_layout.h>
#include <appcore/text_parameters.h>
#include <objectdb/text.h>
#include <objectdb/units.h>

#include <array>
#include <memory>

namespace {

struct TextCalculation {
  bool open = false;
  std::array<int32_t, TivaneCore::kTextParameterCount> parameters{};
  QorDB::Text::Header header;
};

TextCalculation& Current() {
  static TextCalculation calculation;
  return calculation;
}

void Reset(TextCalculation& calculation) {
  calculation = TextCalculation{};
  TivaneCore::texparres(calculation.parameters.data());
}

}  // namespace

int TextParameterCount() { return TivaneCore::kTextParameterCount; }

// Returns 0 when a character was found and -1 for a stream without one; the parameters reached are
// stored either way.
int texcalini(const jobstr* job, const QorDB::textyp& stream, const QorDB::Path*) {
  TextCalculation& calculation = Current();
  Reset(calculation);
  calculation.open = true;
  calculation.header = stream.header;
  // The layout keeps a reference to the stream only while it walks here.
  TivaneCore::TextLayoutCursor cursor(job ? job->fontCache : nullptr, stream);
  int item = 0;
  bool character = false;
  while ((item = cursor.Next()) != TivaneCore::TextLayoutCursor::kEnd) {
    if (item > 0 && item != TivaneCore::TextLayoutCursor::kLineBreak) {
      character = true;
      break;
    }
  }
  const int32_t* parameters = cursor.Parameters();
  for (int i = 0; i < TivaneCore::kTextParameterCount; ++i)
    calculation.parameters[i] = parameters[i];
  return character ? 0 : -1;
}

const int32_t* texcalpars() {
  TextCalculation& calculation = Current();
  // Before texcalini the caller gets default parameters. The pointer leads into the shared record,
  // so its values change with the next texcalini or texcalexi.
  if (!calculation.open) Reset(calculation);
  return calculation.parameters.data();
}

void texcalletvh(int& v, int& h) {
  const TextCalculation& calculation = Current();
  v = calculation.header.originV;
  h = calculation.header.originH;
}

void texcalbasematppi(double& m1, double& m2, double& m3, double& m4) {
  const TextCalculation& calculation = Current();
  const double ppi = QorDB::getppi();
  m1 = calculation.header.a * ppi;
  m2 = calculation.header.b * ppi;
  m3 = calculation.header.c * ppi;
  m4 = calculation.header.d * ppi;
}

int texcalSize() {
  const int32_t* parameters = texcalpars();
  const int32_t fitted = parameters[TivaneCore::kTextFittedSize];
  // A fitted size of 0 means none: size 120 with fitted 96 gives 96, with fitted 0 it gives 120.
  return fitted != 0 ? fitted : parameters[TivaneCore::kTextSize];
}

void texcalexi() { Reset(Current()); }
