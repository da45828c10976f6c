// The ink-book controller as the separations reach it.
#pragma once

#include <appcore/event_dispatcher.h>

#include <string>

class jobstr;
class Separation;

namespace TivaneLib {

// Pending: the ink books (the colour library behind them, the book lists per
// separation and the colour checks) come with the ink books; until then the
// controller is never activated and answers as a controller without books.
class YelkInkBookController : public TivaneCore::EventDispatcher {
 public:
  static YelkInkBookController& Instance();

  // Whether the ink books are loaded and the colour library runs: false.
  bool IsActivated() const { return false; }
  // The book of a separation name; empty when not activated.
  std::string FindInkBookForSeparation(const std::string& name) const;
  // The first book of a slot's list; empty when not activated.
  std::string FindInkBookForSeparation(int slot) const;
  // Rebuilds a slot's book list when activated; nothing otherwise.
  void UpdateInkBookListForSeparation(jobstr* job, int slot, bool report);
  // Makes the separation's colours those of its book; false (nothing changed)
  // when not activated.
  bool RefreshSeparationInfoFromColorEngine(Separation& separation);

  ~YelkInkBookController() override;

 private:
  YelkInkBookController();
};

}  // namespace TivaneLib
