/*
 * Keeps a list of entries and a selected index, which starts at 0, or at -1 for an empty list, and
 * moves only after the range check in SetSelectedIndex.
 */
#include <genlib/popup_data_model.h>

#include <utility>

namespace QorGen {

PopupDataModel::PopupDataModel(std::vector<Entry> entries)
    : mEntries(std::move(entries)), mSelected(mEntries.empty() ? -1 : 0) {}

bool PopupDataModel::SetSelectedIndex(int index) {
  if (index < 0 || index >= GetCount()) return false;
  mSelected = index;
  return true;
}

// Among equal values the first entry wins; an unknown value leaves the selection alone.
bool PopupDataModel::SelectValue(int value) {
  for (int i = 0; i < GetCount(); ++i) {
    if (mEntries[static_cast<size_t>(i)].value == value) return SetSelectedIndex(i);
  }
  return false;
}

int PopupDataModel::GetSelectedValue(int fallback) const {
  return mSelected < 0 ? fallback : mEntries[static_cast<size_t>(mSelected)].value;
}

std::string PopupDataModel::GetSelectedName() const {
  return mSelected < 0 ? std::string() : mEntries[static_cast<size_t>(mSelected)].name;
}

}  // namespace QorGen
