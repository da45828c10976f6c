#include "kernel/edit/edit_p.h"

#include <kernel/creator/repetition_creators.h>

#include <genlib/message.h>
#include <objectdb/text.h>
#include <setoplib/setop_model.h>

void regini() {
  registerRepetitionCreator();
  // Pending: the registration-mark creator prototype.
}

void texini() {
  // Pending: text duplication, the text-outline creator, the font list, the
  // text job-event handler and font loading.
}

namespace {

// The job adapter of the set-operation engine.
class TivaneSetop : public QorSetop::ISetop {
 public:
  void ShowMessage(int number) override { QorGen::message(3, 1, number); }
  int Reserved() override { return 0; }
  QorDB::Object* TextOutlines(QorDB::Object* text) override {
    // Pending: vectorising texts comes with the text module; the cached
    // outlines are what there is.
    QorDB::Text* t = text ? text->asText() : nullptr;
    return t ? t->getPaths() : nullptr;
  }
};

}  // namespace

void SetopInitialize() { QorSetop::CSetopModel::Instance().InitInterface(new TivaneSetop()); }

void texpatupd(jobstr* /*job*/) {
  // Pending: texts along paths come with the text module.
}

void transform(jobstr* /*job*/, bool /*makeCopies*/, int /*steps*/, int /*refV*/, int /*refH*/,
               double /*dv*/, double /*dh*/, double /*a*/, double /*b*/, double /*c*/, double /*d*/,
               int /*layerMask*/, int /*layerTarget*/) {
  // Pending: the transformation module; until then the artwork stays where
  // it is.
}

void updateScalingParameters(jobstr& /*job*/, double /*verticalScale*/,
                             double /*horizontalScale*/) {
  // Pending: the transformation module sets the scale parameters 0x1080100
  // and 0x1080200.
}
