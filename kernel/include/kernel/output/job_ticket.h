// The job ticket: an XML element "kvs.job.ticket" that tells production what
// a job needs (size, distortion, dot-gain curve, separations, the screens of
// the job and of the jobs placed in it, placed pictures, barcodes, fonts),
// its screening elements, and the ticket written as a document of its own
// with its DTD.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/screening/screens.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class jobstr;
namespace QorSys {
class filref;
}

namespace Xml {
class Dtd;
class Element;
class OutStream;
}  // namespace Xml

class KERNEL_API JobTicket {
 public:
  // The screens recorded for one job file.
  struct ScreeningEntry {
    std::vector<int32_t> numbers;                  // order of addition, no repeats
    std::vector<std::unique_ptr<scrtyp>> screens;  // a copy per number, same order
    bool enabled = false;
  };

  // No elements, no separations; the job's own screening entry, enabled.
  explicit JobTicket(const jobstr* job);
  // Copies duplicate the elements and screen records they own.
  JobTicket(const JobTicket& other);
  JobTicket& operator=(const JobTicket& other);
  virtual ~JobTicket();

  // Replace the size or distortion element (four decimals).
  void addSize(double vertical, double horizontal);
  void addDistortion(double vertical, double horizontal);
  // One "DotGainCurve" element whose text is the last name set.
  void setDotGainCurve(const std::string& name);
  // Appends a separation slot unless it is recorded already.
  void addSeparation(int32_t slot);
  // Records the separations the job's artwork uses, in display order.
  void addSeparations();
  // Records screen `screen` of `job` in the entry of that job's file name
  // (created disabled when missing). No screen (0xFFFE), a negative number
  // or one past the job's screen list records nothing.
  void addScreening(const jobstr* job, int screen);
  // Enables the entry of `job`, creating it empty when missing.
  void enableJobScreening(const jobstr* job);
  // "UsedPictures": one "Picture" per distinct file and position of the
  // placed pictures and mapped images, in the order the artwork first uses
  // them (the contone file for an internal map).
  void addUsedPictures();
  void addBarCodes();
  // "Fonts": one "Font" per font that draws a character of a text.
  void addFonts();

  // The finished "kvs.job.ticket" element, owned by the caller. The size,
  // distortion, dot-gain, pictures, barcodes and fonts elements move into it:
  // a second call gives only "Separations" and "Screenings".
  std::unique_ptr<Xml::Element> getTicket();

  // The DTD of the ticket, owned by the caller. Sets the XML layer's float
  // precision to 1.
  std::unique_ptr<Xml::Dtd> getDTD() const;
  // Writes the ticket as a document with its DTD; a ticket that does not
  // validate is written all the same after the message
  // "<JobTicket::write> data not validated!". A ticket with a text the
  // document cannot carry as it stands (not UTF-8, see Xml::TextsAreWritable)
  // is not written at all: false, after the message "<JobTicket::write>
  // cannot be written: " and where the text is. True when written.
  bool write(Xml::OutStream& stream);

  const jobstr* GetJob() const { return mJob; }
  const std::vector<int32_t>& GetSeparations() const { return mSeparations; }
  const std::map<std::string, ScreeningEntry>& GetScreenings() const { return mScreenings; }

 private:
  // Where and how large a used picture is placed: job units from the media
  // box's bottom left (y counted upwards), scales with 1.0 for 100 %.
  struct UsedPicture {
    int64_t x = 0, y = 0;
    double scaleV = 1.0, scaleH = 1.0;
    int kind = 0;                  // the paint kind: placed picture or mapped image
    int number = 0;                // the picture or map number
    int pixelsV = 0, pixelsH = 0;  // mapped images only
  };

  void CopyFrom(const JobTicket& other);
  void addPictureToList(Xml::Element* parent, const QorSys::filref& file,
                        const UsedPicture& picture) const;

  const jobstr* mJob;
  std::unique_ptr<Xml::Element> mSize;
  std::unique_ptr<Xml::Element> mDistortion;
  std::unique_ptr<Xml::Element> mDotGainCurve;
  std::unique_ptr<Xml::Element> mUsedPictures;
  std::unique_ptr<Xml::Element> mBarCodes;
  std::unique_ptr<Xml::Element> mFonts;
  std::vector<int32_t> mSeparations;
  std::map<std::string, ScreeningEntry> mScreenings;
};

// A ticket for the job, filled in the fixed order: size, dot-gain curve,
// separations, the screens of the artwork's paints, pictures, barcodes,
// fonts. Owned by the caller.
KERNEL_API std::unique_ptr<JobTicket> buildJobTicket(const jobstr* job);

// The host's barcode element for a job (or null); null until the host sets it.
using JobTicketBarcodeFunction = Xml::Element* (*)(const jobstr* job);
KERNEL_API extern JobTicketBarcodeFunction gJobTicketCreateBarcodeInfo;

// ---- Screening elements -------------------------------------------------------------

// Appends one screening element per screen to `jobScreenings`. Without
// separations the list ends at its first Ravelo or extended Vordo screen.
KERNEL_API void createScreeningElement(const jobstr* job, Xml::Element* jobScreenings,
                                       const std::vector<std::unique_ptr<scrtyp>>& screens,
                                       const std::vector<int32_t>& slots);
// A new "Angles" element: one "Angle" per slot; `database` is used for
// Vordo screens.
KERNEL_API std::unique_ptr<Xml::Element> createAnglesElement(const jobstr* job,
                                                             const scrtyp& screen,
                                                             const std::vector<int32_t>& slots,
                                                             const TNScreensDB* database);
// A new "Calibrations" element with the enabled, named calibrations.
KERNEL_API std::unique_ptr<Xml::Element> createCalibrationsElement(const scrtyp& screen);

// The screening dictionary of one separation slot; false when it has none.
using ScreenDictionaryLookup = std::function<bool(int slot, ScreeningDictionary& dictionary)>;
// Fills an "ExtendedVordoScreening" element from the dictionaries of the
// slots; false (nothing added) when the first slot has none.
KERNEL_API bool addScreeningParameters(const jobstr* job, const ExtVordoScreening& screening,
                                       const std::vector<int32_t>& slots, Xml::Element* target);
// The same over dictionaries that `lookup` gives.
KERNEL_API bool addScreeningParameters(const jobstr* job, const ScreenDictionaryLookup& lookup,
                                       const std::vector<int32_t>& slots, Xml::Element* target);
