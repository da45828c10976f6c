/*
 * Keeps the render settings as integers under string keys, plus an optional set of screen check
 * parameters. A new set starts from the preview or the rip column of one default table, or as a
 * copy of another set, and can then be changed key by key. Reading a key that was never set is an
 * error, so an option needs a table entry or an earlier Set before any code asks for it.
 */
#include <kernel/render/options.h>

#include "kernel/render/render_objects_p.h"

#include <stdexcept>

namespace SC {

namespace {

// One key with its starting value in each kind of set. GradationNoise, for example, starts at 0
// for previews, which turns noise off in MultiStepPaintGetter, and at 205 for the rip, where that
// getter derives (205 + 1) / 2 = 103 for its noise rule.
struct DefaultOption {
  const char* key;
  int preview;
  int rip;
};

// The keys of every new set, in the order they are made.
constexpr DefaultOption kDefaults[] = {
    {"ConvertToCmyk", 0, 0},
    {"BandsForMultiSteps", 24, 400},
    {"RipImage", 0, 1},
    {"GreekingMinimum", 6, 0},
    {"UseAntiAliasing", 0, 0},
    {"GradationNoise", 0, 205},
    {"GradationNoNoiseStart", 0, 0},
    {"GradationNoNoiseEnd", 0, 0},
    {"DontDrawSelectedCt", 0, 0},
    {"ExpandImages", 0, 0},
    {"RipPlacedTivane", 0, 0},
    {"OversamplingForPlacedTivane", 1, 1},
    {"OversamplingForAll", 0, 0},
    {"CreateBlockingInkMask", 0, 0},
    {"AlwaysExpandPatterns", 0, 1},
    {"SwapVH", 0, 0},
    {"QueryMask", 0x920000, 0x920000},
    {"QueryTarget", 0, 0},
    {"QueryLayerMask", 0x820000, 0x820000},
    {"QueryLayerTarget", 0, 0},
    {"SingleSeparationInBlack", 0, 0},
    {"AllSeparationsInBlack", 0, 0},
    {"NegateSeparations", 0, 0},
    {"LittleEndian", 0, 0},
    {"HighlightTraps", 0, 0},
    {"HighlightOverprints", 0, 0},
    {"HighlightNonCMYKOverprints", 0, 0},
    {"HighlightTransparencies", 0, 0},
    {"HighlightNonSeparable", 0, 0},
    {"HighlightScreen", 0, 0},
    {"HighlightScreenAmbiguity", 0, 0},
    {"SelectionColor", 0, 0},
    {"UseTivaneRGBPreview", 0, 0},
    {"BackGroundOpacity", 255, 255},
    {"ForceBackGroundOpacity", 0, 0},
};

SP<Options> MakeDefaults(bool rip) {
  auto* options = new OptionsImpl;
  SP<Options> handle(options);
  for (const DefaultOption& entry : kDefaults) options->Set(entry.key, rip ? entry.rip : entry.preview);
  return handle;
}

bool SameScreenCheck(const ScreenCheckParameters& a, const ScreenCheckParameters& b) {
  return a.checkAngles == b.checkAngles && a.checkRepeatedAngles == b.checkRepeatedAngles &&
         a.checkRulings == b.checkRulings && a.checkDotShapes == b.checkDotShapes &&
         a.lowestTint == b.lowestTint && a.highestTint == b.highestTint &&
         a.darknessThreshold == b.darknessThreshold;  // a NaN threshold equals nothing
}

}  // namespace

void OptionsImpl::Set(const char* key, int value) { mEntries[key] = value; }

// Throws on an unknown key instead of returning 0, since 0 is a valid value for many options and a
// misspelt key would pass unnoticed.
int OptionsImpl::Get(const char* key) const {
  const auto found = mEntries.find(std::string_view(key));
  if (found == mEntries.end()) {
    throw std::logic_error("SC::OptionsImpl::Get(char const * key) const: Entry not found.");
  }
  return found->second;
}

// The pointer leads into this object and is null without a check; it must not be kept across a
// SetScreenCheck that removes the parameters.
const ScreenCheckParameters* OptionsImpl::GetScreenCheck() const {
  return mScreenCheck ? &*mScreenCheck : nullptr;
}

void OptionsImpl::SetScreenCheck(bool present, ScreenCheckParameters parameters) {
  if (present) {
    mScreenCheck = parameters;
  } else {
    mScreenCheck.reset();
  }
}

bool OptionsImpl::operator==(const Options& other) const {
  // Identity comes first, so a set equals itself even with a NaN threshold, while a copy of that
  // set compares unequal.
  if (this == &other) return true;
  const auto* impl = dynamic_cast<const OptionsImpl*>(&other);
  if (impl == nullptr || mEntries != impl->mEntries) return false;
  if (mScreenCheck.has_value() != impl->mScreenCheck.has_value()) return false;
  return !mScreenCheck || SameScreenCheck(*mScreenCheck, *impl->mScreenCheck);
}

SP<Options> OptionsPreviewFactory() { return MakeDefaults(false); }

SP<Options> OptionsRipFactory() { return MakeDefaults(true); }

// The copy starts empty, not from the defaults. Entries can be read only from an OptionsImpl; for
// another implementation just the screen check is taken over, and Get on the result throws until
// keys are set.
SP<Options> OptionsCopyFactory(const Options& source) {
  auto* options = new OptionsImpl;
  SP<Options> handle(options);
  if (const auto* impl = dynamic_cast<const OptionsImpl*>(&source)) {
    for (const auto& [key, value] : impl->Entries()) options->Set(key.c_str(), value);
  }
  if (const ScreenCheckParameters* check = source.GetScreenCheck()) {
    options->SetScreenCheck(true, *check);
  }
  return handle;
}

}  // namespace SC

SC::OptionsPreviewFactoryFunction GetOptionsPreviewFactory() { return &SC::OptionsPreviewFactory; }

SC::OptionsRipFactoryFunction GetOptionsRipFactory() { return &SC::OptionsRipFactory; }

SC::OptionsCopyFactoryFunction GetOptionsCopyFactory() { return &SC::OptionsCopyFactory; }
