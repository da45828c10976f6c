// The host's screening commands: the screens of a job with the settings of
// its extended screens per separation, and a new extended screen set through
// the screening dialog's reactions.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

class jobstr;

namespace TivaneHost {

// The values `screen-set` applies, each through the dialog reaction of its
// setting; empty or 0 means "not given".
struct ScreenSetOptions {
  std::string family;
  std::string shape;
  double ruling = 0.0;
  double resolution = 0.0;
  std::vector<std::pair<std::string, double>> angles;  // separation name, degrees
  std::string hybrid;
  std::string plateCellPattern;
  std::string plateCellSize;
};

// Prints every screen of the job (number, name, kind, resolution; for an
// extended screen its settings and each separation's dictionary).
void PrintScreens(jobstr* job, std::ostream& out);

// Updates the job's screening parameters (forced) and prints a line per used
// screen and separation ("used Cyan: screen 1, angle 15.0, ruling 150,
// Round") and per screening parameter, the link mirrors included
// ("parameter 0x06010100 Family = Conventional").
void PrintScreeningParameters(jobstr* job, std::ostream& out);

// Adds an extended screen to the job, makes it current and sets it as asked;
// gives it to every object. 0, or 1 (with a line naming the value) when the
// screening database lacks a value; the job is then left as it was read.
int SetExtendedScreen(jobstr* job, const ScreenSetOptions& options, std::ostream& out);

// Collects the screen log of the files read while it lives and prints it.
class ScreenLogPrinter {
 public:
  ScreenLogPrinter();
  ~ScreenLogPrinter();
  ScreenLogPrinter(const ScreenLogPrinter&) = delete;
  ScreenLogPrinter& operator=(const ScreenLogPrinter&) = delete;
  void Print(std::ostream& out) const;

 private:
  struct Log;
  Log* mLog;
};

}  // namespace TivaneHost
