
#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/edit_services.h>
#include <kernel/edit/fonts_controller.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/text_creator.h>
#include <kernel/edit/text_outlines.h>

#include <genlib/message.h>
#include <objectdb/creator.h>
#include <objectdb/text.h>
#include <setoplib/setop_model.h>

void regini() {
  registerRepetitionCreator();
  QorDB::registerCreator(new RegmarkCreator(nullptr));
}

void texini() {
  TextCreator::Register();
  TextOutlineCreator::Register(nullptr);
  fonini();
  // The font list is there before anything can ask for a font: station
  // numbers, marks and texts built in a job that has none yet.
  texfonini();
}

namespace {

// The job adapter of the set-operation engine.
class TivaneSetop : public QorSetop::ISetop {
 public:
  void ShowMessage(int number) override { QorGen::message(3, 1, number); }
  int Reserved() override { return 0; }
  QorDB::Object* TextOutlines(QorDB::Object* text) override {
    return texvecvhswa(text ? text->asText() : nullptr, false);
  }
};

}  // namespace

void SetopInitialize() { QorSetop::CSetopModel::Instance().InitInterface(new TivaneSetop()); }
