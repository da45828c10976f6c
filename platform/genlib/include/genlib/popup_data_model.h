// The model behind a popup menu of a dialog: a list of (value, name)
// entries and the entry that is chosen.
#pragma once

#include <genlib/genlib_export.h>

#include <string>
#include <vector>

namespace QorGen {

class GENLIB_API PopupDataModel {
 public:
  struct Entry {
    int value = 0;
    std::string name;
  };

  PopupDataModel() = default;
  // The entries in menu order; the first one is chosen.
  explicit PopupDataModel(std::vector<Entry> entries);

  int GetCount() const { return static_cast<int>(mEntries.size()); }
  const std::vector<Entry>& GetEntries() const { return mEntries; }
  // The chosen entry's index, -1 for an empty model.
  int GetSelectedIndex() const { return mSelected; }
  // Chooses an entry by index; an index outside the model changes nothing
  // and answers false.
  bool SetSelectedIndex(int index);
  // Chooses the first entry of this value; false (nothing changes) when no
  // entry has it.
  bool SelectValue(int value);
  // The chosen entry's value and name; `fallback` and "" for an empty model.
  int GetSelectedValue(int fallback = 0) const;
  std::string GetSelectedName() const;

 private:
  std::vector<Entry> mEntries;
  int mSelected = -1;
};

}  // namespace QorGen
