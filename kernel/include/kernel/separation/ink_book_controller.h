// The ink-book controller: the one link between the kernel and the ink books
// of the colour library (cmslib). It starts and stops the library on a root
// folder, lists its books, translates separation names into library ink
// names, answers ink positions and colour values, finds the inks nearest to
// a colour, and keeps the separations of the open jobs in step with their
// books. Events (no parameter): 'iunl' the books are loaded but the library's
// folder has gone; 'ibch' then 'inkb' at the end of every load or unload.
//
// Not thread-safe: one thread calls the kernel.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/uni16.h>

#include <appcore/event_dispatcher.h>
#include <xmptoolkit/xmp_records.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class jobstr;
class Separation;
class TInk;

namespace TivaneLib {

inline constexpr uint32_t kInkBooksUnloaded = TivaneCore::FourCharCode("iunl");
inline constexpr uint32_t kInkBooksChanged = TivaneCore::FourCharCode("ibch");
inline constexpr uint32_t kInkBooksLoadToggled = TivaneCore::FourCharCode("inkb");

class KERNEL_API YelkInkBookController : public TivaneCore::EventDispatcher {
 public:
  struct InkPosition {
    int32_t page = 0;
    int32_t column = 0;
    int32_t row = 0;
  };
  enum InkType : int { kTransparentInk = 0, kOpaqueInk = 1 };

  static YelkInkBookController& Instance();

  // ---- Lifecycle ----
  int InitializeCMS(const std::string& folder);
  void FinalizeCMS();
  bool CMSFolderExist() const;
  void ClearCache();
  void Initialize();
  bool InkBooksLoaded();
  bool IsActivated();
  void ToggleInkBooksLoaded(bool loaded);
  const std::vector<std::string>& GetCompleteInkBookList() const { return mCompleteInkBooks; }

  // ---- Preferences ----
  std::string SetCurrentPreferredInkBook(unsigned long number);
  void SetCurrentPreferredInkBook(const std::string& book);
  std::string GetPreferredInkBook() const;
  void SetUseClassicColorsInkBook(bool use);

  // ---- Books ----
  bool IsPantoneLIVEInkBook(const std::string& book) const;
  QorSys::Uni16String GetUnregisteredInkBookName() const;
  QorSys::Uni16String GetGUIInkBookName(const std::string& book);
  std::string GetInkTypeForInkBook(const std::string& book) const;
  int GetInkBookPageCount(const std::string& book);
  int GetInkBookColumnCount(const std::string& book);
  int GetInkBookRowCount(const std::string& book);

  // ---- Ink names ----
  int QJNameToPSNameOfInk(const char* book, const char* ink, char* out);
  int PSNameToQJNameOfInk(const char* psName, char* book, char* ink);
  std::string GetPSInkName(const std::string& ink, const std::string& book);
  std::string GetQJInkName(const std::string& separation, const std::string& book);
  InkType GetInkType(const std::string& ink, const std::string& book);
  const std::vector<std::string>* GetInkNameList(const std::string& book);
  QorSys::Uni16String GetInkName(const std::shared_ptr<TInk>& ink);

  // ---- Positions ----
  void GetInkPosition(const std::string& book, const std::shared_ptr<TInk>& ink, int* page,
                      int* column, int* row);
  bool GetPositionForLiteralInk(const std::string& book, const std::string& ink, int& page,
                                int& column, int& row);
  bool GetPositionForInk(const std::string& book, const QorSys::Uni16String& ink, int& page,
                         int& column, int& row, int* start = nullptr);
  std::shared_ptr<TInk> GetInkAtPosition(const std::string& book, int page, int column, int row);

  // ---- Colour values (CMYK percent, RGB 0..255, Lab) ----
  bool GetRGB(const std::string& separation, const std::string& book, uint8_t& r, uint8_t& g,
              uint8_t& b);
  bool GetLab(const std::string& separation, const std::string& book, float& l, float& a,
              float& b);
  bool GetCMYK(const std::string& separation, const std::string& book, uint8_t& c, uint8_t& m,
               uint8_t& y, uint8_t& k);
  bool GetInkLabColor(const std::shared_ptr<TInk>& ink, double& l, double& a, double& b);
  bool GetInkRGBColor(const std::shared_ptr<TInk>& ink, double& r, double& g, double& b);
  bool GetInkCMYKColor(const std::shared_ptr<TInk>& ink, double& c, double& m, double& y,
                       double& k);
  bool GetInkSourceValue(const std::shared_ptr<TInk>& ink, double* values, char* space);

  // ---- Best match ----
  const char* const* GetDifferenceFunctions(int* count);
  bool FindBestMatch(const std::string& book, double l, double a, double b, int function,
                     int count, std::vector<InkPosition>& positions, double* distances);

  // ---- Separations ----
  std::string FindInkBookForSeparation(const std::string& name);
  std::string FindInkBookForSeparation(int slot) const;
  void UpdateInkBookListForAllSeparations(jobstr* job);
  void UpdateInkBookListForSeparation(jobstr* job, int slot, bool report);
  bool GetInkBookListForSeparation(int slot, std::vector<std::string>& books) const;
  bool ValidateRGB(const std::string& separation, const std::string& book, uint8_t* r, uint8_t* g,
                   uint8_t* b);
  bool ValidateLab(const std::string& separation, const std::string& book, float& l, float& a,
                   float& b);
  bool ValidateCMYK(const std::string& separation, const std::string& book, uint8_t& c,
                    uint8_t& m, uint8_t& y, uint8_t& k);
  void ValidateInkBook(jobstr* job, int slot, const std::vector<XMPlInk>* inks);
  bool RefreshSeparationInfoFromColorEngine(Separation& separation);
  bool RefreshSeparationInfoFromColorEngine(jobstr* job);

  ~YelkInkBookController() override;
  YelkInkBookController(const YelkInkBookController&) = delete;
  YelkInkBookController& operator=(const YelkInkBookController&) = delete;

 private:
  YelkInkBookController();
  void UpdateCompleteInkBookList();
  void CreateInkBookListForSeparation(jobstr* job, int slot, bool report);
  bool RefreshSeparationInfoFromColorEngine();
  // The folder check of the loaded books: 'iunl' when the folder has gone.
  void CheckFolder();
  void BuildExcludedInkBooks();
  std::string LibraryInkName(const std::string& separation, const std::string& book);
  bool InkValue(const std::shared_ptr<TInk>& ink, const char* space, double* values);
  bool CmykStep(const std::shared_ptr<TInk>& ink, double values[4]);
  void ShowMessage(const char* key, int severity,
                   const std::vector<std::pair<std::string, QorSys::Uni16String>>& placeholders);

  std::string mCMSRoot;
  std::string mPreferredInkBook = "none";
  std::vector<std::string> mCompleteInkBooks;
  std::vector<const char*> mExcludedInkBooks;
  std::array<std::vector<std::string>, 64> mSeparationInkBooks;
  std::map<std::string, std::vector<std::string>> mInkNames;
  bool mInkBooksLoaded = false;
  bool mUseClassicColors = false;
};

}  // namespace TivaneLib
