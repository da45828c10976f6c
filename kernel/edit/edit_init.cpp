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
