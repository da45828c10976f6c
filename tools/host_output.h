// The host's output commands: the output devices and a job's device, the
// stroke operators of a job's strokes, and plate-mounting files.
#pragma once

#include <ostream>
#include <string>

class jobstr;

namespace TivaneHost {

// Prints each device of the list: "INDEX NAME: R1 R2 ...".
void PrintDevices(std::ostream& out);
// Prints the job's device: "device NAME (index I), R dpi".
void PrintJobDevice(const jobstr* job, std::ostream& out);

// Writes the operators of every stroke of the job that can be written as a
// stroke to `path`; prints how many. 0, or 1 when the file cannot be written.
int WriteStrokeInfo(jobstr* job, const std::string& path, int type, std::ostream& out);

// What `mounting` writes.
struct MountingOptions {
  std::string macroFile;        // --macro FILE
  std::string mountomaticFile;  // --mountomatic FILE
  std::string jobNumber;
  std::string cylinderWidth;
  std::string cylinderRepeat;
  std::string shrink;
};

// Selects the top-level objects whose paths print 100 % on every used
// separation, writes the plate-mounting file and prints the written
// separations and marks. The result of the writer (0 written, 1 no marks or
// cancelled, negative: the file failed and is not left behind).
int WriteMountingFile(jobstr* job, const MountingOptions& options, std::ostream& out);

}  // namespace TivaneHost
