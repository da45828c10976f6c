// The dot-shape catalogue (names and output-engine keys of PostScript dot
// codes), the spot functions of the classic shapes, the names of dot codes
// and the cutback curve names.
#pragma once

#include <kernel/kernel_export.h>

#include <filesystem>
#include <string>
#include <vector>

class KERNEL_API DotShapeList {
 public:
  struct DotShape {
    std::string name;
    int32_t code = 0;
    std::string key;  // empty for built-in rows
  };

  DotShapeList();
  virtual ~DotShapeList();

  // Built-in rows, then the rows of the catalogue files of the settings
  // folder and the application's resources.
  void populate();
  // Appends a separator and the rows of one catalogue file; false when the
  // file cannot be read.
  bool readShapesFromFile(const std::filesystem::path& file);

  int Size() const { return static_cast<int>(mRows.size()); }
  const DotShape* GetDotShape(int index) const;
  bool getDotShapeNameMappedIndex(const std::string& name, int* code) const;
  bool getNameFromMappedIndex(int code, std::string* name) const;
  bool getKeyFromMappedIndex(int code, std::string* key) const;
  bool getKeyFromDotShapeName(const std::string& name, std::string* key) const;
  int getDotShapeNameFromKey(const std::string& key, std::string* name) const;
  int addYelkDotShapeName(const std::string& name, const std::string& key);

 private:
  void AddBuiltIns();

  int32_t mFileRowCount = 0;
  std::vector<DotShape> mRows;
};

KERNEL_API extern DotShapeList gDotShapeList;
KERNEL_API extern std::vector<std::string> gCutbackNames;

KERNEL_API bool getYelkDotShapeKey(int code, std::string* key);
class jobstr;
KERNEL_API int getYelkDotShapeNameFromKey(const jobstr* job, const std::string& key,
                                          std::string* name);
// The PostScript procedure of codes 1 to 13; null for every other code.
KERNEL_API const char* getPSProcDotShape(int code);
// The screening database's plate-cell value index for entry `valueIndex` of
// the plate-cell value table of a pattern: the first database value within
// 0.175 of the table's number, 0 when none is.
KERNEL_API int findPlateCellValueIndex(int patternIndex, int valueIndex);
// The name of a dot code.
KERNEL_API std::string ScreenGetDotName(int code);

// The settings folder of the screening files.
KERNEL_API std::filesystem::path GetScreeningSettingsFolder();
// The user's cutback curve file.
KERNEL_API std::filesystem::path GetExtraCutbackFileSpec();
// The cutback a stored index names: an index into `gCutbackNames`; one that
// lies outside the list (beyond it or negative) gives 0, "RIPDefault". The
// stored value -1, which announces a name, is the caller's to handle.
KERNEL_API int CutbackIndexFromFile(int32_t stored);
// Rereads the cutback names: "RIPDefault", the user's curves, the built-ins.
KERNEL_API void readUserDefinedCutbacks();
// The same with the user's curves from `file`.
KERNEL_API void ReadCutbackNamesFrom(const std::filesystem::path& file);
