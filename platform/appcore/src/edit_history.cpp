#include <appcore/edit_history.h>

#include <utility>

namespace TivaneCore {

EditHistoryEntry::EditHistoryEntry(int id, std::string description, BoundingBoxList boxes)
    : mID(id), mDescription(std::move(description)), mBoxes(std::move(boxes)) {}

EditHistoryList::EditHistoryList() = default;
EditHistoryList::~EditHistoryList() = default;

void EditHistoryList::AddEntry(int id) {
  mEntries.emplace_back(id, std::string(), BoundingBoxList());
}

void EditHistoryList::AddEntry(int id, const BoundingBoxList& boxes) {
  mEntries.emplace_back(id, std::string(), boxes);
}

void EditHistoryList::AddEntry(int id, const BoundingBoxList* boxes) {
  mEntries.emplace_back(id, std::string(), boxes != nullptr ? *boxes : BoundingBoxList());
}

void EditHistoryList::AddEntry(int id, std::string_view description, const BoundingBoxList* boxes) {
  mEntries.emplace_back(id, std::string(description),
                        boxes != nullptr ? *boxes : BoundingBoxList());
}

int EditHistoryList::NumEntries() const { return static_cast<int>(mEntries.size()); }

const EditHistoryEntry* EditHistoryList::GetEntry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mEntries.size()) {
    return nullptr;
  }
  return &mEntries[static_cast<size_t>(index)];
}

void EditHistoryList::Clear() { mEntries.clear(); }

}  // namespace TivaneCore
