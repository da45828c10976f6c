// The application-wide settings of the flattening dialog.

#include <kernel/geometry/paint_blender.h>

FlattenerSettings::FlattenerSettings() : QorGen::PopupDataModel({{0, "ppi"}, {1, "ppcm"}}) {}

FlattenerSettings::~FlattenerSettings() = default;

FlattenerSettings& FlattenerSettings::Instance() {
  static FlattenerSettings settings;
  return settings;
}
