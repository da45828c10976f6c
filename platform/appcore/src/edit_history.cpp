/*
 * Keeps a list of edit entries, each with an id, a description and the boxes of the areas it
 * touched, and stores it in a file. Write and Read share one layout: the entry count, then for
 * each entry the id, the text length and text, the box count and the boxes. Coordinates are stored
 * relative to a given top and left, so the list can be read back at another origin. Read checks
 * each count and length against the given end before using it.
 */
#include <appcore/edit_history.h>

#include <sysio/fil.h>

#include <climits>
#include <cstdint>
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
  // Null boxes mean an entry without areas; boxes that are given are copied.
  mEntries.emplace_back(id, std::string(), boxes != nullptr ? *boxes : BoundingBoxList());
}

void EditHistoryList::AddEntry(int id, std::string_view description, const BoundingBoxList* boxes) {
  mEntries.emplace_back(id, std::string(description),
                        boxes != nullptr ? *boxes : BoundingBoxList());
}

void EditHistoryList::Write(QorSys::fil* file, int top, int left) const {
  QorSys::FilWrite32(file, static_cast<int32_t>(mEntries.size()));
  for (const EditHistoryEntry& entry : mEntries) {
    QorSys::FilWrite32(file, entry.GetID());
    const std::string& text = entry.GetDescription();
    QorSys::FilWrite32(file, static_cast<int32_t>(text.size()));
    if (!text.empty()) QorSys::filwri(file, text.data(), static_cast<long>(text.size()));
    const auto& boxes = entry.GetBBoxes();
    QorSys::FilWrite32(file, static_cast<int32_t>(boxes.size()));
    for (const auto& box : boxes) {
      // A top of 130 written with origin 100 is stored as 30, and read with origin 500 it becomes
      // 530.
      QorSys::FilWrite32(file, static_cast<int32_t>(int64_t{box.top} - top));
      QorSys::FilWrite32(file, static_cast<int32_t>(int64_t{box.left} - left));
      QorSys::FilWrite32(file, static_cast<int32_t>(int64_t{box.bottom} - top));
      QorSys::FilWrite32(file, static_cast<int32_t>(int64_t{box.right} - left));
    }
  }
}

// The old entries go first, even when reading then fails; after a failure the list holds the
// entries completed before it.
bool EditHistoryList::Read(QorSys::fil* file, int top, int left, long end) {
  mEntries.clear();
  const auto remaining = [&]() -> long { return end - QorSys::filpos(file); };
  if (remaining() < 4) return false;
  const int32_t count = QorSys::FilRead32(file);
  if (count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    // An entry takes at least 12 bytes: id, text length and box count. An excessive entry count
    // therefore ends here when the bytes run out.
    if (remaining() < 12) return false;
    const int32_t id = QorSys::FilRead32(file);
    const int32_t length = QorSys::FilRead32(file);
    // The 4 bytes kept back are for the box count after the text: with 20 bytes left the text may
    // have at most 16.
    if (length < 0 || length > remaining() - 4) return false;
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0) QorSys::filrea(file, text.data(), length);
    const int32_t areas = QorSys::FilRead32(file);
    // A box takes 16 bytes, so with 40 bytes left at most 2 are accepted.
    if (areas < 0 || areas > remaining() / 16) return false;
    BoundingBoxList boxes;
    for (int32_t k = 0; k < areas; ++k) {
      const auto at = [](int32_t value, int base) {
        // The sum is formed in 64 bits and then cut to the int range: 2147483600 with base 100
        // gives 2147483647 instead of overflowing.
        const int64_t sum = int64_t{value} + base;
        return static_cast<int>(sum < INT32_MIN ? INT32_MIN : (sum > INT32_MAX ? INT32_MAX : sum));
      };
      BoundingBoxList::Rectangle box;
      box.top = at(QorSys::FilRead32(file), top);
      box.left = at(QorSys::FilRead32(file), left);
      box.bottom = at(QorSys::FilRead32(file), top);
      box.right = at(QorSys::FilRead32(file), left);
      boxes.AddRectangle(box);
    }
    mEntries.emplace_back(id, std::move(text), std::move(boxes));
  }
  return true;
}

int EditHistoryList::NumEntries() const { return static_cast<int>(mEntries.size()); }

const EditHistoryEntry* EditHistoryList::GetEntry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mEntries.size()) {
    return nullptr;
  }
  // The pointer leads into the list itself, so it must not be used after Clear or Read.
  return &mEntries[static_cast<size_t>(index)];
}

void EditHistoryList::Clear() { mEntries.clear(); }

}  // namespace TivaneCore
