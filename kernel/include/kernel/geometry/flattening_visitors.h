// Walkers of the flattening set-up, and the host's settings of interactive
// flattening.
#pragma once

#include <kernel/creator/creator.h>
#include <kernel/kernel_export.h>

#include <cstdint>

// The host's settings of interactive flattening; only the first field is
// read by the kernel.
struct KERNEL_API InteractiveFlatteningSettings {
  int32_t flattenOverprint = 0;  // non-zero: overprint is flattened too
};

// The host's current settings.
KERNEL_API extern InteractiveFlatteningSettings interactiveFlatteningSettings;

// Marks every object the masks let through deleted (its members too); texts
// are marked as a whole. Layers and the tree itself are walked, not marked.
class KERNEL_API VisitorDeleteAll : public TNObjectVisitor {
 public:
  VisitorDeleteAll(uint32_t objectMask, uint32_t objectWanted, uint32_t layerMask,
                   uint32_t layerWanted)
      : TNObjectVisitor(objectMask, objectWanted, layerMask, layerWanted) {}
  bool VisitObject(QorDB::Object* object) override;
  bool VisitList(QorDB::List* list) override;
  bool VisitLayer(QorDB::Layer* layer) override;
  bool VisitSpa(QorDB::SpatialTree* tree) override;
  bool VisitText(QorDB::Text* text) override;
};
