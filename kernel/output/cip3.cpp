/*
 * Writes a job's sheet as a CIP3 PPF file: PostScript text with names, sizes, optional cut blocks
 * and one 8-bit preview image per used separation. cip3Output opens the target, lets Cip3Writer
 * stream the parts in their fixed nesting, and then closes the file or discards it and reports
 * why. For cut data, getPlacedCutRect gives the rectangle of a placed picture and CutBlock gathers
 * overlapping ones before they are sorted and numbered. Lengths stay in job units, growing
 * downwards, and become points only when written. isCip3File stands apart and recognises such a
 * file by its first two lines.
 */
#include <kernel/output/cip3.h>

#include <kernel/creator/repetition_creators.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/separated_preview.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/separation_list.h>

#include <appcore/output_document.h>
#include <appcore/text_output_file.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/object.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/datetime.h>
#include <syslib/text.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TivaneLib {

namespace {

// The file type passed to the system layer for PPF files.
constexpr int kCip3FileType = 3035;
// Overlaps of cut rectangles up to this many job units keep them apart.
constexpr int kCutOverlap = 5;

// A PostScript string's content: backslashes and parentheses escaped, so
// that a name holding them reads back as it is.
std::string Cip3Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Without the escape an unpaired parenthesis would shift the end of the PostScript string; A(1
    // is written as A\(1.
    if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Borrows file and job, which must outlive the writer; closing or discarding the file stays with
// cip3Output. The constructor settles the boxes and the preview, then Write runs once.
class Cip3Writer final : public TivaneCore::genoutfil {
 public:
  Cip3Writer(QorSys::fil* file, jobstr* job, double resolution, int oversampling, bool cutData)
      : mFile(file), mJob(job), mResolution(resolution), mCutData(cutData) {
    getbox(job, 0, mSheetBox);
    // When the job has no usable default box the sheet box stands in, which makes the paper offset
    // in WriteFront zero.
    if (!getbox(job, getdefaultboxtype(job, 1), mPaperBox)) mPaperBox = mSheetBox;
    // An empty sheet leaves mPreview null; Write then omits the images but still writes the rest.
    if (!mSheetBox.IsEmpty()) {
      SeparatedPreview::Options options;
      options.resolution = static_cast<int>(resolution);
      options.oversampling = oversampling;
      options.minimumInk = 0;
      mPreview = std::make_shared<SeparatedPreview>(job, mSheetBox, options);
    }
  }

  void Write() {
    WriteHeader();
    WriteFront();
    if (mCutData) WriteCutData();
    if (!mSheetBox.IsEmpty() && mPreview) WritePreviewImages();
    *this << "CIP3EndFront\r"
          << "CIP3EndSheet\r"
          << "%%CIP3EndOfFile\r";
  }

 protected:
  bool WriteBytes(const char* bytes, size_t count) override {
    return QorSys::filwri(mFile, bytes, static_cast<long>(count)) == 0;
  }

 private:
  // Job units as PostScript points.
  static double Points(int64_t units) {
    // A length equal to getppi() gives 72 points, one inch. The 64-bit parameter lets callers pass
    // the difference of two int coordinates without overflow.
    return static_cast<double>(units) * 72.0 / QorDB::getppi();
  }

  // The slots of the used separations, in display order.
  std::vector<int> UsedSlots() const {
    // The names in WriteFront and the images in WritePreviewImages both follow this list, so the
    // nth name belongs to the nth image. Keep both on it.
    std::vector<int> slots;
    for (int i = 0; i < sepfrejob(mJob); ++i) {
      const int slot = sepsoruse(mJob, i, false);
      if (slot >= 0 && (sepisused(mJob, slot, false) & 1) != 0) slots.push_back(slot);
    }
    return slots;
  }

  void WriteHeader() {
    const char mark[] = {'%', '\xE2', '\xE3', '\xCF', '\xD3', '\r', '\0'};
    *this << "%!PS-Adobe-3.0\r"
          << "%%CIP3-File Version 2.0\r" << mark << "CIP3BeginSheet\r"
          << "/CIP3TransferFilmCurveData [0 0 1 1] def\r"
          << "/CIP3TransferPlateCurveData [0 0 1 1] def\r";
  }

  void WriteFront() {
    const QorSys::DateTime when = filsavall != 0 ? QorSys::DateTime::Now() : QorSys::DateTime();
    *this << "/CIP3AdmJobName "
          << "(" << Cip3Escaped(QorSys::utf8ToPlatformString(filnamcle(mJob))) << ") def\r"
          << "CIP3BeginFront\r"
          << "/CIP3AdmJobCode () def\r"
          << "/CIP3AdmSoftware "
          << "(Tivane "
          << "18.0) def\r"
          << "/CIP3AdmCreationTime "
          << "(" << TivaneCore::CreatePDFStringFromDateTime(when) << ") def\r";
    *this << "/CIP3AdmPSExtent [ " << Points(mSheetBox.Width()) << Points(mSheetBox.Height())
          << "] def\r";
    *this << "/CIP3AdmPaperExtent [ " << Points(mPaperBox.Width()) << Points(mPaperBox.Height())
          << "] def\r";
    *this << "/CIP3AdmPaperTrf [ 1 0 0 1 " << Points(int64_t{mSheetBox.left} - mPaperBox.left)
          << Points(int64_t{mPaperBox.bottom} - mSheetBox.bottom) << "] def\r";
    *this << "/CIP3AdmSheetLay /Left def\r";
    *this << "/CIP3AdmSeparationNames [ ";
    for (int slot : UsedSlots()) {
      // A slot without a name still gets an empty entry; leaving it out would shift the later
      // names against their images.
      const char* name = sepnampoi(mJob, slot);
      *this << "(" << Cip3Escaped(name ? name : "") << ") ";
    }
    *this << "] def\r";
  }

  void WriteCutData() {
    std::vector<CutBlock> blocks;
    QorDB::ListScan scan(jobGetSpahan(mJob), 0x80000008, 0x20000, 0, 0, 0);
    while (QorDB::Object* object = scan.next()) {
      const paityp* paint = paipoi(mJob, object->getPaint());
      if (!paint || paint->fla != kPaintPlaced) continue;
      const QorSys::tn_rectangle<int> r = getPlacedCutRect(mJob, object);
      if (r.IsEmpty()) continue;
      bool added = false;
      // The first block that accepts the rectangle keeps it, and the break stops a second block
      // from taking it too.
      for (CutBlock& block : blocks) {
        if (block.TryAdd(r)) {
          added = true;
          break;
        }
      }
      if (!added) blocks.emplace_back(r);
    }
    if (blocks.empty()) return;
    // Sorting comes before numbering, so Block1 is a topmost block. Blocks with equal corners keep
    // the order of the scan.
    std::stable_sort(blocks.begin(), blocks.end(), cutBlockBefore);
    *this << "\r"
          << "CIP3BeginCutData\r";
    int n = 0;
    for (const CutBlock& block : blocks) {
      // The offset runs from the sheet's lower left corner. Job coordinates grow downwards and
      // PostScript's upwards, hence sheet bottom minus block bottom: 1000 and 700 give 300 units
      // up.
      const QorSys::tn_rectangle<int>& b = block.bounds;
      *this << "CIP3BeginCutBlock\r";
      *this << "/CIP3BlockName\t(" << ("Block" + std::to_string(++n)) << ") def\r";
      *this << "/CIP3BlockTrf\t[1 0 0 1 " << Points(int64_t{b.left} - mSheetBox.left)
            << Points(int64_t{mSheetBox.bottom} - b.bottom) << "] def\r";
      *this << "/CIP3BlockSize\t[" << Points(b.Width()) << Points(b.Height()) << "] def\r";
      *this << "/CIP3BlockType\t/CutBlock def\r";
      *this << "CIP3EndCutBlock\r"
            << "\r";
    }
    *this << "CIP3EndCutData\r"
          << "\r";
  }

  void WritePreviewImages() {
    *this << "CIP3BeginPreviewImage\r";
    for (int slot : UsedSlots()) WriteSeparation(slot);
    *this << "CIP3EndPreviewImage\r";
  }

  void WriteSeparation(int slot) {
    const int width = mPreview->GetHorizontalPixels();
    const int height = mPreview->GetVerticalPixels();
    *this << "CIP3BeginSeparation\r";
    *this << "/CIP3PreviewImageWidth " << width << "def\r";
    *this << "/CIP3PreviewImageHeight " << height << "def\r";
    *this << "/CIP3PreviewImageBitsPerComp 8 def\r"
          << "/CIP3PreviewImageComponents 1 def\r";
    *this << "/CIP3PreviewImageMatrix [ " << width << 0 << 0 << -height << 0 << height << "] def\r";
    *this << "/CIP3PreviewImageResolution [ " << mResolution << mResolution << "] def\r";
    *this << "/CIP3PreviewImageCompression /None def\r"
          << "/CIP3PreviewImageEncoding /Binary def\r";
    *this << "CIP3PreviewImage ";
    mRow.assign(static_cast<size_t>(std::max(width, 0)), 0);
    for (int y = 0; y < height && !Failed(); ++y) {
      // A separation without plane shows as unpainted: white.
      const uint8_t* line = mPreview->GetScanLine(y, slot);
      for (int x = 0; x < width; ++x) {
        // The preview holds ink and the PPF image brightness, so the value is inverted: full ink
        // 255 becomes 0, no ink becomes 255.
        mRow[static_cast<size_t>(x)] = static_cast<char>(255 - (line ? line[x] : 0));
      }
      *this << mRow;
    }
    *this << "\r"
          << "CIP3EndSeparation\r";
  }

  QorSys::fil* mFile;
  jobstr* mJob;
  double mResolution;
  QorSys::tn_rectangle<int> mSheetBox{};
  QorSys::tn_rectangle<int> mPaperBox{};
  bool mCutData;
  std::shared_ptr<SeparatedPreview> mPreview;
  std::string mRow;
};

}  // namespace

CutBlock::CutBlock(const QorSys::tn_rectangle<int>& first) : rects{first}, bounds(first) {}

// Tests against the member rectangles, not against bounds, which may span gaps that no member
// fills. With a member from 0 to 100, a rectangle starting at 95 stays apart and one starting at
// 94 joins, provided it also overlaps by more than 5 vertically.
bool CutBlock::TryAdd(const QorSys::tn_rectangle<int>& r) {
  for (const QorSys::tn_rectangle<int>& q : rects) {
    if (q.left + kCutOverlap < r.right && r.left < q.right - kCutOverlap &&
        r.top < q.bottom - kCutOverlap && q.top + kCutOverlap < r.bottom) {
      rects.push_back(r);
      // bounds stays the smallest rectangle around the members; the sort order and the written
      // block size rest on it.
      bounds.top = std::min(bounds.top, r.top);
      bounds.left = std::min(bounds.left, r.left);
      bounds.bottom = std::max(bounds.bottom, r.bottom);
      bounds.right = std::max(bounds.right, r.right);
      return true;
    }
  }
  return false;
}

bool cutBlockBefore(const CutBlock& a, const CutBlock& b) {
  if (a.bounds.top != b.bounds.top) return a.bounds.top < b.bounds.top;
  return a.bounds.left < b.bounds.left;
}

// Takes the picture's box, applies quarter turns, shifts it to the placement and clips it to the
// object. A missing object or paint returns a zero rectangle and clipping can leave an empty one,
// so callers must test IsEmpty.
QorSys::tn_rectangle<int> getPlacedCutRect(const jobstr* job, const QorDB::Object* object) {
  QorSys::tn_rectangle<int> r{};
  const paityp* paint = object ? paipoi(job, object->getPaint()) : nullptr;
  if (!paint) return r;
  const int picture = paint->ref;
  // The box is the one asked for by the creator of the list holding the
  // object (a step and repeat fill), as the paint records take it.
  const int box = getBoxFromCreator(object->getRoot(), picture);
  picboxdefault(job, picture, box, 1.0, &r.top, &r.bottom, &r.left, &r.right);
  const double angle = paipicang(job, object);
  // Maps the angle in radians to 0 to 3 quarter turns. An angle of pi/2 gives about -1.000000001,
  // cut to -1, then 4 + 1 = 5 and 5 % 4 = 1; -pi/2 gives 3. The shortened pi keeps the quotient
  // just above 1 in size, so the cast loses no turn.
  const int turns = ((4 - static_cast<int>(angle * -2 / 3.14159265)) % 4 + 4) % 4;
  for (int i = 0; i < turns; ++i) {
    // (x, y) to (-y, x).
    r = {r.left, -r.bottom, r.right, -r.top};
  }
  // mat[0] shifts vertically and mat[1] horizontally. The shift must follow the turns, which
  // rotate about the origin.
  r.top += paint->mat[0];
  r.bottom += paint->mat[0];
  r.left += paint->mat[1];
  r.right += paint->mat[1];
  const QorSys::tn_rectangle<int> bounds = QorDB::objrec(object);
  r.top = std::max(r.top, bounds.top);
  r.left = std::max(r.left, bounds.left);
  r.bottom = std::min(r.bottom, bounds.bottom);
  r.right = std::min(r.right, bounds.right);
  return r;
}

// Returns 0 or an error code. failure gets a text only when the cause lies outside the PPF, so a
// nonzero result with an empty failure points at the target file itself.
int cip3Output(jobstr* job, const QorSys::FileSpec& target, double resolution, int oversampling,
               bool cutData, std::string* failure) {
  if (failure) failure->clear();
  QorSys::fil file;
  const int opened = QorSys::saveFile(&file, nullptr, target, kCip3FileType);
  if (opened != 0) {
    QorGen::message(4, 1, "Couldn't create cip3 file (%d)", opened);
    return opened;
  }
  // What failed when it was not the PPF itself: the previews' scratch file
  // (which has no name) or the render.
  std::string other;
  int result = 0;
  try {
    Cip3Writer writer(&file, job, resolution, oversampling, cutData);
    writer.Write();
    // A failed write need not throw, so writer and file are both asked; a failure without a code
    // of its own becomes kFilErrIO.
    if (writer.Failed() || file.GetErrorCode() != 0) {
      result = file.GetErrorCode() != 0 ? file.GetErrorCode() : QorSys::kFilErrIO;
    }
  } catch (const QorSys::FileError& error) {
    // A file the render works in (or the output) failed: its code says why.
    result = file.GetErrorCode() != 0 ? file.GetErrorCode() : error.code();
    if (file.GetErrorCode() == 0) {
      const std::string reason = QorSys::GetFileErrorReason(error.code());
      other = error.path().empty()
                  ? "a temporary preview file in " + QorSys::TemporaryFolder() + ": " + reason
                  : error.path() + ": " + reason;
    }
  } catch (const std::exception& error) {
    // A render error: nothing half-written stays behind.
    result = file.GetErrorCode() != 0 ? file.GetErrorCode() : QorSys::kFilErrIO;
    if (file.GetErrorCode() == 0) {
      other = std::string("the separated previews could not be rendered: ") + error.what();
    }
  }
  // Closing can fail too, so its result passes through the same discard and message as an earlier
  // error.
  if (result == 0) result = file.Close();
  if (result != 0) {
    file.Discard();
    QorGen::message(4, 1, "Couldn't write cip3 file (%d)", result);
    if (failure) *failure = other;
  }
  return result;
}

// head must reach into the second line; a buffer that ends before the marker is complete gives
// false.
bool isCip3File(std::string_view head) {
  if (!head.starts_with("%!PS-Adobe")) return false;
  const std::size_t end = head.find_first_of("\r\n");
  if (end == std::string_view::npos) return false;
  std::size_t next = end + 1;
  // CR LF counts as one line end. CR or LF alone works too, and Cip3Writer itself writes CR.
  if (head[end] == '\r' && next < head.size() && head[next] == '\n') ++next;
  return head.substr(next).starts_with("%%CIP3-File");
}

}  // namespace TivaneLib
