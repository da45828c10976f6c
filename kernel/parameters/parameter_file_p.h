// Internals of the parameter block shared with the block hooks and tests.
#pragma once

#include <string>

class jobstr;
class partyp;
struct ReadOptions;

namespace QorSys {
class fil;
}

namespace TivaneLib::Parameters {

// Well-formed UTF-8 of fewer than `maxUnits` UTF-16 units (any length when
// `maxUnits` is 0 or less).
bool IsConvertibleUtf8(const std::string& text, int maxUnits);
// Not a server or system parameter and no server key prefix.
bool IsPlainUserParameter(const partyp* node);
// Some written key or text needs block 36.
bool qorLinkNeedsUtf8Block(const jobstr* job);
// Reads the records of a block and its scale byte, bounded by `blockEnd`,
// the file's end and the read limit in force; the file-id map is not reset.
void ReadParameterRecords(jobstr* job, QorSys::fil* file, bool utf8, const ReadOptions& options,
                          long blockEnd);

}  // namespace TivaneLib::Parameters
