// The screens of a job: screen records, the job's screen list and the
// screens controller that announces screening changes.
//
// A screen number is an unsigned 16-bit index into the job's list; 0xFFFE
// means none and 0xFFFF never names a screen (in files it announces a
// record). Screen 0, when present, is the job's default screen.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/screening/dotgain.h>
#include <kernel/screening/screening_parameters.h>

#include <appcore/event_dispatcher.h>
#include <screeningdb/screens_db.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class jobstr;

inline constexpr uint16_t kNoScreen = 0xFFFE;
inline constexpr uint16_t kScreenRecord = 0xFFFF;
inline constexpr int kMaxScreens = 65535;
inline constexpr float kNoScreenAngle = -360.0F;

// Screen kinds.
inline constexpr int kScreenPostScript = 0;
inline constexpr int kScreenVordo = 1;
inline constexpr int kScreenExtendedVordo = 2;
inline constexpr int kScreenQX = 3;

struct KERNEL_API scrtyp {
  struct KERNEL_API PSScreen {
    PSScreen();
    PSScreen(const PSScreen& other);
    PSScreen& operator=(const PSScreen& other);
    ~PSScreen();
    // Creates the set when there is none and copies `curves` in; null cleans.
    void setDotgain(const dotjob* curves);
    // Replaces the custom spot function; null clears it.
    void setDotCode(const char* text);

    int32_t dotCode = 0;
    float ruling = 0.0F;
    float angles[64];
    std::unique_ptr<dotjob> dotgain;
    std::string spotFunction;
  };

  struct KERNEL_API QXScreen {
    QXScreen();
    QXScreen(const QXScreen&) = default;
    QXScreen& operator=(const QXScreen&) = default;
    ~QXScreen();
    // Names, rulings and, for the slots whose mask entry is not negative, the
    // angles, texts and values equal; the qualifier is not compared.
    bool Compare(const QXScreen& other, const int8_t* mask) const;

    std::string dotShapeName;
    std::string dotShapeQualifier;
    double ruling = 0.0;
    std::vector<double> angles;
    std::vector<std::string> texts;
    std::vector<int32_t> values;
  };

  struct CalibrationFile {
    int32_t used = 0;
    std::string path;  // a Windows path
  };

  scrtyp();
  scrtyp(const scrtyp& other) = default;
  scrtyp& operator=(const scrtyp& other) = default;
  ~scrtyp();

  double GetResolution() const;
  void SetResolution(double dpi);
  bool MatchResolution(double dpi) const;

  std::string name;
  int32_t kind = -1;
  int32_t fileIndex = -1;
  ExtVordoScreening extended;
  int32_t familyIndex = 0;
  int32_t dotShapeIndex = 0;
  int32_t rulingIndex = 0;
  int32_t angleIndex[64];
  int32_t plateCellPatternIndex = 0;
  int32_t plateCellValueIndex = 0;
  int32_t hybridIndex = 0;
  int32_t strevinPointIndex = 0;
  int32_t scaleIndex = 0;
  CalibrationFile calibration[3];  // main, contone, hybrid
  double resolution = 0.0;
  int32_t noise = 0;
  bool fullAngleList = false;
  PSScreen ps;
  QXScreen qx;
};

// The screening state of one job (`jobstr::screens`).
struct KERNEL_API ScreenTable {
  static constexpr float kNoAngle = kNoScreenAngle;
  ScreenTable();
  ~ScreenTable();
  ScreenTable(const ScreenTable&) = delete;
  ScreenTable& operator=(const ScreenTable&) = delete;

  uint32_t currentScreen = kNoScreen;
  std::vector<std::unique_ptr<scrtyp>> screens;
  std::vector<uint16_t> fileToJob;  // file index -> screen number, file in hand
  bool shifted = false;             // the file in hand starts with an added "Default"
  // Dialog and parameter state (filled by the database bridge and the
  // screening job parameters).
  int32_t loadScreenNesting = 0;     // nesting of `loadScreen` calls
  int32_t settingsStoreSuspend = 0;  // above 0: the dialog stores nothing into the screen
  int32_t parameterUpdateSuspend = 0;
  // Set while the screening parameters write a value, so that the update
  // the change announces only clears it.
  bool parameterUpdatePending = false;
  // Whether the artwork refers to screening parameters: 0 unknown or none,
  // 1 to some, 2 to separation angles.
  int32_t screeningParametersPresence = 0;
  int32_t nextFileIndex = 0;
  uint16_t defaultRecord = kNoScreen;
  // Paint references written while above 0 carry no screen.
  int32_t suppression = 0;
  // Version of the file in hand (screen records read for it).
  int32_t readVersion = 20;
  // The most screens the list takes: 65535 (numbers 0 to 65534). Lowered
  // only to check the behaviour of a full list without making one.
  size_t screenLimit = kMaxScreens;
};
using JobScreenTable = ScreenTable;

// ---- Creating and merging --------------------------------------------------------

KERNEL_API uint16_t scrnew(jobstr* job, const char* name, const scrtyp& record, const float* angles,
                           bool fileOrder);
KERNEL_API uint16_t scrnew(jobstr* job, const char* name, int dotCode, float ruling,
                           const float* angles, const dotjob* curves, const char* spotFunction,
                           bool fileOrder);
KERNEL_API uint16_t scrnewcustom(jobstr* job, float ruling, const float* angles,
                                 const char* spotFunction);
KERNEL_API uint16_t scrnewdef(jobstr* job, int dotCode, float ruling, const float* angles,
                              const dotjob* curves);
KERNEL_API uint16_t ScreenToScreen(jobstr* target, const jobstr* source, uint16_t screen,
                                   const int* slotMap);
KERNEL_API uint16_t MergePSScreen(jobstr* job, uint16_t a, uint16_t b, const uint8_t* ignored,
                                  const uint8_t* choice);
KERNEL_API void scrdefset(jobstr* job, const float angles[64]);
KERNEL_API void scrdefsetang(jobstr* job, int slot, float angle);

// ---- Accessors -----------------------------------------------------------------

KERNEL_API uint32_t getCurrentScreen(const jobstr* job);
KERNEL_API uint16_t scrget(const jobstr* job);
KERNEL_API bool scrisnon(uint32_t screen);
KERNEL_API int scrdot(const jobstr* job, int screen);
KERNEL_API float scrfre(const jobstr* job, int screen);
// The angle of a slot; -360 when unset or when the screen does not exist.
KERNEL_API float scrang(const jobstr* job, int screen, int slot);
// The record of a screen; null for a number that names none.
KERNEL_API scrtyp* scrpoi(const jobstr* job, uint32_t screen);
KERNEL_API void getScreenName(const jobstr* job, uint32_t screen, std::string& name);
KERNEL_API const char* getScreenName(const jobstr* job, uint16_t screen);
KERNEL_API int findScreenWithName(const jobstr* job, const std::string& name);
KERNEL_API bool isExtendedVordo(const jobstr* job, uint32_t screen);
KERNEL_API bool screenIsUsed(jobstr* job, uint32_t screen, int* inUse);
KERNEL_API void scrupdnewresolution(jobstr* job, double dpi, bool keepCurrent);
// The default screen's name ("SCREEN/DEFAULT", localised).
KERNEL_API const std::string& GetDefaultScreenName();

namespace TivaneLib {
KERNEL_API float ScreenGetRuling(const jobstr* job, uint32_t screen);
KERNEL_API double ScreenGetAngle(const jobstr* job, uint32_t screen, int slot);
KERNEL_API std::string ScreenGetFamily(const jobstr* job, uint32_t screen);
KERNEL_API std::string ScreenGetDotshape(const jobstr* job, uint32_t screen);
KERNEL_API float screenGetRulingForNormalized(const jobstr* job, uint32_t screen);
KERNEL_API double screenGetAngleForNormalized(const jobstr* job, uint32_t screen, int slot);
}  // namespace TivaneLib

// ---- Events ----------------------------------------------------------------------

inline constexpr uint32_t kScreensChanged = TivaneCore::FourCharCode("scrd");
inline constexpr uint32_t kScreenSettingsChanged = TivaneCore::FourCharCode("curs");
inline constexpr uint32_t kCutbackNamesChanged = TivaneCore::FourCharCode("xcbu");
inline constexpr uint32_t kScreeningDatabaseReady = TivaneCore::FourCharCode("scdb");

class KERNEL_API ScreensController : public TivaneCore::EventDispatcher {
 public:
  static ScreensController& Instance();
  int GetScreenCount(const jobstr* job) const;
  bool ScreenExists(const jobstr* job, int screen) const;
  bool SelectObjects(jobstr* job, uint32_t screen);
  // Sends `code` with the job (null: no parameter).
  void Announce(uint32_t code, jobstr* job);

 private:
  ScreensController() = default;
};
