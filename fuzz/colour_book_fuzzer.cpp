// Fuzz target of the colour-book and ink-table reader: any bytes read as a
// book of either kind, plain or through a decipher handler, must come back
// without a crash, a hang or a leak, and the lookups over what was read must
// stay inside it.
//
// Input: a byte choosing the kind (bit 0: ink table), whether a handler is
// registered (bit 1) and whether the file is an ink book of the colour
// library instead (bit 2), then the file.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/separation/color_books.h>

#include <cmslib/ink_book_reader.h>

#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Deciphers by turning every '|' into a tab; accepts every key.
class FuzzHandler : public ReadEncryptedColorBookInterface {
 public:
  bool IsKeyAvailable(int32_t) override { return true; }
  void BeginBook(int32_t) override {}
  void DecodeLine(char* line) override {
    for (char* p = line; *p; ++p) {
      if (*p == '|') *p = '\t';
    }
  }
  void EndBook() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  if ((data[0] & 4) != 0) {
    const std::optional<TCMS::InkBookRecord> book =
        TCMS::ReadInkBook(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (book) {
      // Every ink read has a name and values inside their ranges.
      for (const TCMS::InkRecord& ink : book->inks) {
        if (ink.name.empty() || ink.lab[0] < 0.0 || ink.lab[0] > 100.0 || ink.opacity < 0.0 ||
            ink.opacity > 1.0) {
          __builtin_trap();
        }
      }
    }
    return 0;
  }
  static const FuzzSupport::ScratchFile scratch("colour_book_fuzzer");
  static FuzzHandler handler;
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  SetReadEncryptedColorBookHandler((data[0] & 2) != 0 ? &handler : nullptr);
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
    tabtyp book;
    book.LoadBook(&file, data[0] & 1);
    file.Close();
    uint8_t values[64];
    const QorSys::Uni16String name = QorSys::UTF8ToUni16String("a");
    guideFindSeparation(nullptr, name, -1, &book);
    for (uint32_t i = 0; i < book.GetInkEntries().size() + 1; ++i) book.GetInkEntry(i);
    std::unique_ptr<tabtyp> copy(book.clone());
    // No job: nothing is applied, but the search runs over what was read.
    guifincol(nullptr, copy.get(), name, values, false);
  }
  SetReadEncryptedColorBookHandler(nullptr);
  return 0;
}
