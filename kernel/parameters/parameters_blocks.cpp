
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters_blocks_services.h>

#include <climits>

namespace TivaneLib::JobFile {

namespace {

// The record numbers of a file name its parameters only while that file is
// read: a read that follows (of a file without a parameter block, say) must
// not resolve references through them.
void ForgetRecordNumbers(jobstr* /*job*/) { ResetParameterFileIds(); }

}  // namespace

bool WriteParameterBlocks(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  WriteQorLinkToFile(context.job, context.file);  // always block 17, and 36 when needed
  return true;
}

void ReadParameterBlock(BlockReadContext& context, bool utf8) {
  const int blockEnd = context.blockEnd > INT_MAX ? INT_MAX : static_cast<int>(context.blockEnd);
  ReadQorLinkFromFile(context.job, context.file, utf8, context.options, blockEnd);
}

void RegisterParameterPassHooks() {
  ResetParameterFileIds();
  RegisterPassEndHook(FilePass::kRead, &ForgetRecordNumbers);
}

}  // namespace TivaneLib::JobFile
