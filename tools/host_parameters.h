// The host's parameter commands: the parameter tree of a job written as XML,
// and one record of a text database applied to a job's parameters.
#pragma once

#include <filesystem>
#include <ostream>

class jobstr;

namespace TivaneHost {

// Writes the job's parameters to `out` as an XML document with the root
// "Parameters"; prints the counts. 0, or 1 when the file cannot be written.
int RunParameterExport(const jobstr* job, const std::filesystem::path& out, std::ostream& report);

// Reads the text database, prints its delimiter, layout and record count,
// and applies record `record` (from 0) to the job's parameters. 0, or 1 for a
// record the database does not hold.
int RunFill(jobstr* job, const std::filesystem::path& database, int record, std::ostream& report);

// The artwork of `make-sample --parameters`: the user parameters Customer,
// Product, Height and Width; two texts on a layer "Parameters" that show the
// first two, and a box whose height and width are the other two. 0, or 1
// (with a message) when no font or parameter can be had.
int AddSampleParameterArtwork(jobstr* job, std::ostream& log);

}  // namespace TivaneHost
