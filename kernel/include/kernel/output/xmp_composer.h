// The XMP packet of a job: document data, pages and dimensions, inks with
// their screens and coverage, imposition, placed files, the CAD file, fonts,
// layers and barcodes. The host uses it for its PDF output; the job-file
// writer stores the packet of every saved job as block 39.
//
// A composer is made for one job and one output file, configured with the
// setters and asked once for its packet. Copies share one implementation
// (settings, inks and packet). Not thread-safe: composers must not build at
// the same time (the font list and the barcode callback are process-wide).
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>
#include <syslib/file_spec.h>
#include <syslib/geometry.h>
#include <syslib/uni16.h>
#include <xmptoolkit/xmplib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class jobstr;
namespace QorDB {
class Object;
class ObjectCreator;
}

namespace TivaneLib {

struct XMPComposerImpl;

class KERNEL_API XMPComposer {
 public:
  using InkCallback = int (*)(const char* name, const char* book, XMPlInk& ink);
  using BoxCallback =
      std::function<QorSys::tn_rectangle<int>(jobstr*, QorSys::tn_rectangle<int>&)>;
  using BarcodeCallback = int (*)(jobstr*, std::vector<QorDB::Object*>&,
                                  std::vector<std::pair<QorDB::Object*, QorDB::Object*>>&);
  using InkMap = std::multimap<int, XMPlInk>;

  XMPComposer(jobstr* job, const QorSys::FileSpec& output, bool listPlacedFiles,
              bool listContoneFile, bool clipTrimBoxToMediaBox);
  virtual ~XMPComposer();
  XMPComposer(const XMPComposer& other);
  XMPComposer& operator=(const XMPComposer& other);

  void SetSeparated(bool separated);
  void SetDistortion(double first, double second);
  void SetProcessPlacedTNs(bool process);
  // An empty box callback maps the boxes unchanged.
  void SetPDFOutSettings(bool allProcessSeparations, bool copyLinks, BoxCallback boxCallback,
                         bool screenRegistration, bool standardProcessInks,
                         bool applySeparationMapping, bool nonPrintingLayers, bool linkOption1,
                         bool linkOption2);
  void SetCopyLinksToOutput(bool copy, std::vector<QorSys::FileSpec>* copied);
  // The contone file the packet names (when it lists one); by default the
  // one beside the job's own file.
  void SetContoneFile(const QorSys::filref& file);
  void SetTrovanOutput(std::vector<QorSys::FileSpec>* output);
  void SetOneup(bool oneUp);
  void InstallInkCallback(void* callback);
  InkCallback GetInkCallback() const;
  static void setGetBarcodesInJobCallBack(BarcodeCallback callback);

  XMPlib* GetXMPLib() const;
  const InkMap& GetInks() const;
  const InkMap& GetInksOfMaskingObjects() const;
  void MergeInks(const InkMap& inks, const int* remap);
  void MergeInksOfMaskingObjects(const InkMap& inks, const int* remap);
  std::string GetXMPInkName(jobstr* job, int slot) const;
  std::string MatchXMPInkName(jobstr* job, int slot) const;

  // The path (out) and, when `url` is given, the URL of a picture as seen
  // from the output file: relative where it can be, else absolute (a file on
  // a network file system by its universal name, a local one with the
  // computer's name as node); by file name alone when links are copied.
  // False only when the output file location is not valid.
  bool MakePicturePath(const QorSys::filref& picture, QorSys::Uni16String& path,
                       bool ignoreSharedFolders, std::string* url, bool absolute);

  // One use of a placed picture: its file and its picture type (1 EPS, 2
  // TIFF, 3 job file, 4 foreign raster, 7 PDF, 8 PSD, 9 DCS, 10 contone, 11
  // Photoshop EPS, 12 line work, 13 JPEG).
  struct PictureUse {
    QorSys::filref file;
    int type = 0;
  };
  // The external references of placed pictures: one per file (full paths
  // compared without regard to case) with its use count, in path order;
  // with copied links each file is handed over first (copied beside the
  // output or given to the delivery list), failures reported.
  std::vector<XMPlExtRef> ListPictureUses(const std::vector<PictureUse>& uses);

  // Merges the packet of a placed PDF or job file (at `placedFile`) into
  // the packet: its external references are rewritten as seen from the
  // output (or copied with the links), its XML merged, its inks taken over
  // into the ink map; with `keepInkList` the packet's ink list stays as it
  // was. False when the text does not parse (nothing is merged).
  bool MergePlacedPacket(const std::string& packet, const QorSys::FileSpec& placedFile,
                         bool keepInkList);

  // Fills the XMP object from the job; true when every step succeeded.
  bool BuildXMPData();
  // Completes the inks and serialises the packet; null when it is empty.
  // The text stays valid until the next retrieval or the destruction.
  const std::string* RetrieveXMPData();
  const std::string* GetXMPData();

 private:
  std::shared_ptr<XMPComposerImpl> mImpl;
};

// One parameter of a barcode creator: a key and 256 bytes holding a
// NUL-terminated text or an int (in its first four bytes).
struct BarcodeParameter {
  int32_t key = 0;
  std::array<char, 256> value{};
};
// The parameter list of a barcode object's creator.
// Pending: the barcode creators answer it; until then it is empty.
using BarcodeParametersFunction =
    std::function<std::vector<BarcodeParameter>(QorDB::ObjectCreator*)>;
KERNEL_API extern BarcodeParametersFunction gGetBarcodeParametersFunction;
// The host's code text of a barcode creator; empty: the composer converts
// the code parameter itself.
using BarcodeCodeFunction = std::function<std::string(QorDB::ObjectCreator&, bool&)>;
KERNEL_API extern BarcodeCodeFunction gGetBarcodeCodeFunction;
// The barcode record of a parameter list (keys 1 kind, 2 code, 3
// magnification / 1000, 4 length, 37 width, 41 QR version, 45 Data Matrix
// type; lengths in job units). Texts are read within their 256 bytes.
KERNEL_API XMPlBarcode MakeBarcodeRecord(const std::vector<BarcodeParameter>& parameters,
                                         QorDB::ObjectCreator* creator);

// "10 by 10" .. "16 by 48" for the Data Matrix symbol types 0 to 29, "10 by
// 10" for any other value.
KERNEL_API std::string GetDatamatrixSymbolTypeString(int value);
// The symbol size of a QR code version (the low byte, 0 to 40): "0_by_0"
// for 0, else 17 + 4 × version a side.
KERNEL_API std::string GetQRCodeSymbolSizeString(int value);
// The media type of a structural-design (CAD) file, by its first two bytes,
// then its extension; "application/cad" for anything else or a file that
// cannot be read.
KERNEL_API std::string GetCadMediaType(const std::string& path);
// The media type of a picture type ("application/image" for unknown ones).
KERNEL_API std::string GetPictureMediaType(int pictureType);
// Creates in `job` the screens of a packet's inks: one screen per (ruling,
// dot shape), in the order of ruling and dot-shape text, with the angle of
// each ink whose separation the job has. False when the packet's inks
// cannot be read.
KERNEL_API bool RetrieveScreensFromXMP(jobstr* job, const std::string& packet);
// The separation name an XMP ink reads back as.
KERNEL_API void ConvertXMPInkNameToTivaneSeparationName(const XMPlInk& ink, std::string& name);

}  // namespace TivaneLib
