// Fuzz target of the text records of the job file and of what is done with
// the texts read: any bytes read as a text record of any version, then
// edited (characters deleted and inserted, a variable run filled) and
// turned into outlines, must come back without a crash, a hang or a leak.
//
// Input: a byte choosing the file version (4 to 20), a byte choosing the
// file units (0: the database's, else half of them) and two bytes steering
// the edits (first character, length), then the record.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/edit/text_outlines.h>
#include <kernel/edit/text_records_services.h>
#include <kernel/edit/texts.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 4) return 0;
  static const FuzzSupport::ScratchFile scratch("text_records_fuzzer");
  if (!scratch.Fill(data + 4, size - 4)) return 0;
  const int version = 4 + data[0] % 17;
  const int units = data[1] == 0 ? QorDB::getppi() : QorDB::getppi() / 2;
  const int first = data[2] % 16;
  const int length = data[3] % 8;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  std::unique_ptr<QorDB::Object> read;
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::openFile(&file, &record, QorSys::FileSpec(scratch.Path())) >= 0) {
      texfilreaini(&file, units, version);
      try {
        QorSys::FileReadLimit limit(&file, static_cast<long>(size - 4));
        // Missing fonts go into a replacement list, as when a job file is read.
        auto fonts = std::make_shared<FontReplacementList>(job->fontCache);
        read.reset(texfilrea(job, &file, nullptr, nullptr, fonts, ReadOptions{}));
      } catch (const QorSys::FileError&) {
        // Damaged input ends the read.
      }
      file.Close();
    }
  }
  if (QorDB::Text* text = read ? read->asText() : nullptr) {
    texvecvhswa(text, false);
    std::unique_ptr<QorDB::Object> swapped(texvecvhswa(text, true));
    auto* stream = new QorDB::textyp(text->getTextStream());
    int last = first + length;
    stream = TextDeleteSelected(stream, first, last);
    const unsigned char inserted[] = {'A', 0x82, 0x41, 'b', 0};
    stream = TextInsertString(stream, first, last, nullptr, inserted, length, 5);
    std::unique_ptr<QorDB::Text> edited(createText(job, stream, nullptr));
    bool printable = false;
    textCheckPaintAndFont(job, text, printable);
  }
  read.reset();
  jobClose(job);
  return 0;
}
