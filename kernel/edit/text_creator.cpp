#include <kernel/edit/text_creator.h>

#include <objectdb/creator.h>

TextCreator::TextCreator(jobstr* job) : Creator(job, kCreatorText) {}

TextCreator::TextCreator(const TextCreator& other) : Creator(other) { SetFileIndex(0); }

TextCreator& TextCreator::operator=(const TextCreator& other) {
  Creator::operator=(other);
  return *this;
}

TextCreator::~TextCreator() = default;

Creator* TextCreator::Clone() const { return new TextCreator(*this); }

Creator* TextCreator::Copy(cliboatyp* /*context*/) {
  // Pending: the clipboard context's destination job comes with the
  // clipboard; the clone keeps this creator's job.
  return Clone();
}

void TextCreator::Register() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QorDB::registerCreator(kCreatorText, new TextCreator(nullptr));
}

TextCreator* CreateTextCreator(jobstr* job) { return new TextCreator(job); }

jobstr* GetTextJob(const QorDB::Object* text) {
  const auto* creator = dynamic_cast<const TextCreator*>(QorDB::getValidObjectCreator(text));
  return creator ? creator->GetJob() : nullptr;
}
