/*
 * Registers picture files in a job's contone store, one element per channel, and builds maps that
 * bind those channels, or internal copies of them, to separation slots. A new file gets a record
 * and an unbroken run of elements that starts at the record's first element;
 * mapAddChannelsIfNeeded reuses the run of a file that is already listed. Map builders get their
 * channels ready first, then call mapdatbeg, mapdatdo for each binding, and mapdatend by way of
 * MapValues::Build. The queries go the other way, from a map's list through a slot's element to
 * its file record. Code holds on to numbers rather than pointers, because the store keeps its
 * records in arrays that grow.
 */
#include "kernel/contone/map_channels.h"
#include "kernel/contone/map_store_p.h"

#include <kernel/contone/element_rows.h>
#include <kernel/contone/map_access.h>
#include <kernel/contone/map_psd_queries.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_types.h>
#include <kernel/picture/pixel_readers.h>
#include <kernel/picture/raster_formats_services.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <syslib/progress.h>
#include <syslib/text.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Registration reads a picture file's header once and appends one element
// per channel; the pixels are read on demand (external channels) or copied
// into the job's contone file (internal channels).

namespace {

// More channels than this in one picture file is a damaged header: the file
// is refused rather than let it size the element list.
constexpr int kMaxMapFileChannels = 1024;
// Records below this index are not picture files: FileOfElement gives null for file numbers 0 to
// 4, and mapFindFile starts its search here.
constexpr int kFirstPictureFile = 5;
// Entries of the conversion cache of `mapintern`: one per slot and one for
// all slots.
constexpr int kInternCacheEntries = kMapSlotCount + 1;

// The range check shared by the queries. A null store, a negative number or one past the end gives
// null, so the -1 of an unbound slot can be passed straight in. The result points into the element
// array and goes stale when an element is appended.
const Map::Element* ChannelsElementOf(const mapstr* store, int element) {
  if (!store || element < 0 || static_cast<size_t>(element) >= store->elements.size()) return nullptr;
  return &store->elements[static_cast<size_t>(element)];
}

// The picture-file record of an external element; null for an internal one.
const Map::File* FileOfElement(const mapstr* store, int element) {
  const Map::Element* e = ChannelsElementOf(store, element);
  if (!e || e->isict()) return nullptr;
  const int file = e->getfilnum();
  if (file < kFirstPictureFile || static_cast<size_t>(file) >= store->files.size()) return nullptr;
  // A result that is not null also proves the element number to be in range, which is why callers
  // index store->elements with it without a second check.
  return &store->files[static_cast<size_t>(file)];
}

// The picture-file record of any element (an internal one: the contone
// file's record, which counts the internal channels).
const Map::File* FileRecordOf(const mapstr* store, int element) {
  const Map::Element* e = ChannelsElementOf(store, element);
  if (!e) return nullptr;
  // Just the bounds of the array are tested, without the kFirstPictureFile limit of FileOfElement.
  // mapAddFile relies on this to compare channel counts when the element to match is internal.
  const int file = e->getfilnum();
  if (file < 0 || static_cast<size_t>(file) >= store->files.size()) return nullptr;
  return &store->files[static_cast<size_t>(file)];
}

void ShowMapWarning(const char* key) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), QorGen::kSeverityWarning, 1);
}

// The builder's colour, opacity and mix values with a parameter set.
struct MapValues {
  // All values start at zero and a builder overwrites what it needs. In the loops that test a
  // colour value, 1 to 100 is a strength that gets a channel, while 0 and values above 100, such
  // as 255, get none.
  std::array<uint8_t, kMapSlotCount> colors{};
  std::array<uint8_t, kMapSlotCount> alphas{};
  std::array<uint8_t, kMapSlotCount> mixes{};
  std::array<int, kMapSlotCount> parameters{};

  // When the job has no values for the colour, the target array stays as it was, which means zeros
  // in a fresh set. Parameters treats a missing parameter set the same way.
  void Colour(const jobstr* job, uint16_t colour, std::array<uint8_t, kMapSlotCount>& into) {
    const uint8_t* values = colsep(job, colour);
    if (values) std::copy(values, values + kMapSlotCount, into.begin());
  }
  void Parameters(const jobstr* job, int set) {
    if (const int* ids = mapparsep(job, set)) std::copy(ids, ids + kMapSlotCount, parameters.begin());
  }
  // The colours and parameter set of a map.
  void Of(const jobstr* job, const Map::Data& data) {
    Colour(job, data.color, colors);
    Colour(job, data.alphaColor, alphas);
    Colour(job, data.mixColor, mixes);
    Parameters(job, data.parameterSet);
  }
  // Closes the sequence that mapdatbeg opened, so the channels must have been bound with mapdatdo
  // before this. The number it returns is passed on by the builders as the new map.
  int Build(jobstr* job) {
    return mapdatend(job, colors.data(), alphas.data(), mixes.data(), parameters.data());
  }
};

// A new internal element of the given size, counted by the contone file's
// records; its number.
int NewInternalElement(jobstr* job, mapstr* store, int rows, int columns, int numerator,
                       int denominator, int tileValue) {
  // The count is raised before the channel number is derived from it below. Several records can
  // stand for the contone file, and raising them together keeps their counts in step.
  for (Map::File& file : store->files) {
    if (file.isict()) ++file.channelCount;
  }
  Map::Element e;
  e.job = job;
  e.setfilindict(*store);
  // The new channel is the last one of the contone file. If record 1 counted 3 channels, it counts
  // 4 now, the channel index is 3 and InternalNumber turns that into the text for 4.
  e.channel = store->files.size() > 1 ? store->files[1].channelCount - 1 : 0;
  store->elements.push_back(e);
  const int number = static_cast<int>(store->elements.size()) - 1;
  // The element has to be in the list by now, because mapelecle is told its number and not the
  // element itself.
  mapelecle(store, number, rows, columns, numerator, denominator, tileValue);
  return number;
}

// Appends the element of channel `channel` of picture file `fileIndex`, of
// the given size with every tile 1 (not loaded); the element.
Map::Element& AppendFileElement(jobstr* job, mapstr* store, int fileIndex, int channel, int rows,
                                int columns, int numerator, int denominator) {
  Map::Element e;
  e.job = job;
  e.setfilind(filindtyp(fileIndex, nullptr));
  e.channel = channel;
  store->elements.push_back(e);
  const int number = static_cast<int>(store->elements.size()) - 1;
  mapelecle(store, number, rows, columns, numerator, denominator, 1);
  // The reference holds only until the next element is appended, since growth can move the array.
  // Finish with it before calling this again.
  return store->elements[static_cast<size_t>(number)];
}

// The number of an internal channel counted from 1, as its name starts.
std::string InternalNumber(const mapstr& store, int element) {
  return mapUnsignedText(static_cast<unsigned int>(store.elements[static_cast<size_t>(element)].channel + 1));
}

}  // namespace

// ---- Kinds and names ---------------------------------------------------------------------

Map::ChannelType mapChannelTypeOfDisplay(const TivaneCore::PixelChannelDisplay* display) {
  // A channel without display information counts as a spot, and a kind not listed here counts as a
  // process channel. mapAddFileChannels settles the case of an unnamed alpha channel before it
  // falls back on this.
  if (!display) return Map::Spot;
  switch (display->kind) {
    case 0:
    case 1:
    case 5:
      return Map::Alpha;
    case 2:
      return Map::Spot;
    case 4:
      return Map::TransparentBackground;
    case 6:
      return Map::TransparentBackground2;
    default:
      return Map::Process;
  }
}

// Counts the channels whose meaning is fixed by the colour kind; those after them are extra
// channels. With kind 5 and six channels in a file, channels 4 and 5 are extras 0 and 1. The 0 for
// other kinds makes each channel of such a file an extra one.
int mapColourChannelCount(int interpretation) {
  switch (interpretation) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 3;
    case 5:
      return 4;
    default:
      return 0;
  }
}

// Tries three sources in turn: the localized word for a colour channel, the name given for an
// extra channel, then a numbered word. The file name always follows after a dot. For kind 2 and a
// file a.tif, channel 1 becomes the word for GREEN plus ".a.tif", and an unnamed channel 3 becomes
// the word for CHANNEL plus "4.a.tif".
std::string mapChannelName(int interpretation, int channel, const char* extraName,
                           const std::string& fileName) {
  static const char* const kMono[] = {"MONO"};
  static const char* const kGray[] = {"GRAY"};
  static const char* const kRgb[] = {"RED", "GREEN", "BLUE"};
  static const char* const kCmyk[] = {"CYAN", "MAGENTA", "YELLOW", "BLACK"};
  const char* const* words = nullptr;
  switch (interpretation) {
    case 0:
      words = kMono;
      break;
    case 1:
      words = kGray;
      break;
    case 2:
      words = kRgb;
      break;
    case 5:
      words = kCmyk;
      break;
    default:
      break;
  }
  std::string name;
  // The limit from mapColourChannelCount keeps the index inside the word tables above, so a change
  // to one must be made in the other.
  if (words && channel >= 0 && channel < mapColourChannelCount(interpretation)) {
    name = TivaneCore::GetLocalizedUTF8String((std::string("MAPPIC/") + words[channel]).c_str());
  } else if (extraName && *extraName) {
    name = extraName;
  } else {
    name = TivaneCore::GetLocalizedUTF8String("MAPPIC/CHANNEL") +
           mapUnsignedText(static_cast<unsigned int>(channel + 1));
  }
  name += ".";
  name += fileName;
  return name;
}

// ---- Registering picture files ---------------------------------------------------------

int mapFindFile(const mapstr* store, const QorSys::filref& ref) {
  if (!store) return -1;
  for (size_t i = kFirstPictureFile; i < store->files.size(); ++i) {
    // Returns the index of the file record, not an element number; the first record with this
    // reference wins.
    if (store->files[i].GetFilRef() == ref) return static_cast<int>(i);
  }
  return -1;
}

// Takes over an open file and closes it on every path, so the caller must not close or use it
// afterwards. Returns the number of the first new element, or -1. It does not test whether the
// file is listed already; that is the job of mapAddChannelsIfNeeded.
int mapAddFileChannels(jobstr* job, QorSys::fil* file, const QorSys::filref& ref,
                       const std::vector<std::string>& names) {
  mapstr* store = mapGetStore(job);
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader =
      store ? pixreabeg(job, file, &numerator, &denominator, &rows, &columns,
                        TivaneCore::kPixelModeAllChannels, 0)
            : nullptr;
  // Tested before anything is appended, so a refused file leaves the store unchanged. The null
  // test also covers a job without a store, for which no reader was started.
  if (!reader || reader->channelCount <= 0 || reader->channelCount > kMaxMapFileChannels) {
    pixreaend(reader);
    QorSys::filclo(file);
    return -1;
  }
  Map::File record;
  record.SetFilRef(ref);
  record.name = ref.getNameAsUtf8();
  record.creator = reader->creator;
  // Taken before the elements are appended, so channel i becomes element firstElement + i. With 12
  // elements in the store and 4 channels in the file, these are 12 to 15. The queries that walk a
  // file's channels depend on this run having no gaps.
  record.firstElement = static_cast<int>(store->elements.size());
  record.channelCount = record.channelCountRead = reader->channelCount;
  record.interpretation = reader->colourKind;
  // This is the number of channels with a fixed colour meaning, and it decides where names and
  // display information begin. It differs from the reader's own count stored below: a file of
  // several inks has 0 here, so all its channels go through the branch for extra channels.
  const int colourChannels = mapColourChannelCount(record.interpretation);
  // The channels the map takes as the reader gives them: the colours of
  // RGB, the process inks of CMYK and every ink of a file of several inks.
  // A grey channel (light) and the extra channels, which files store as 255
  // minus the ink, are complemented.
  record.colorChannelCount = record.colorChannelCountRead =
      record.interpretation == 0 || record.interpretation == 1 ? 0 : reader->ColourChannels();
  record.bitsPerSample = reader->pixbitspersample();
  record.imageCompression = reader->GetImageCompression();
  // The list receives a copy. Changes made to the local record after this point would not reach
  // the store.
  store->files.push_back(record);
  const int fileIndex = static_cast<int>(store->files.size()) - 1;
  for (int i = 0; i < record.channelCount; ++i) {
    Map::Element& added =
        AppendFileElement(job, store, fileIndex, i, rows, columns, numerator, denominator);
    const char* extra = nullptr;
    if (i >= colourChannels) {
      // Names and display information are numbered from the first extra channel. In an RGB file
      // with five channels, channel 3 uses names[0] and channel 4 uses names[1]. A missing name
      // leaves the pointer null, and mapChannelName then numbers the channel.
      const size_t index = static_cast<size_t>(i - colourChannels);
      if (index < names.size()) extra = names[index].c_str();
      const int own = i - colourChannels;
      const TivaneCore::PixelChannelDisplay* display = reader->pixchannelDisplayInfo(own);
      // A channel the file neither names nor describes is an alpha channel
      // when the reader says so, as it is to the picture's record (else its
      // mask would be refused as no transparency); the unnamed inks of a
      // file of several inks are inks.
      added.channelType = display == nullptr && reader->pixchannelname(own) == nullptr &&
                                  reader->UnnamedChannelIsAlpha(own)
                              ? Map::Alpha
                              : mapChannelTypeOfDisplay(display);
    }
    added.name = mapChannelName(record.interpretation, i, extra, record.name);
  }
  // The reader works on the open file, so it is ended before the file is closed.
  pixreaend(reader);
  QorSys::filclo(file);
  return record.firstElement;
}

// Returns the first element of the file whether it was listed before or has just been added, and
// -1 with a warning when the file cannot be opened. The names matter only for a file that is new;
// a listed file keeps the names it has.
int mapAddChannelsIfNeeded(jobstr* job, mapstr* store, const QorSys::filref& ref,
                           const std::vector<std::string>& names) {
  if (!store) return -1;
  const int known = mapFindFile(store, ref);
  if (known >= 0) return store->files[static_cast<size_t>(known)].firstElement;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("MAPPIC/CANNOT READ TIFF"),
                            QorGen::kSeverityWarning, 1);
    return -1;
  }
  return mapAddFileChannels(job, &file, ref, names);
}

// Adds a record and elements without touching the file. The channels have size 0 by 0 and
// resolution 1/1, and their names are numbered words without a file name. The count is held to the
// same limit as a real file, so 2000 becomes 1024 and a negative count becomes 0. Returns the file
// index.
int mapfilplaceholder(jobstr* job, const QorSys::filref& ref, int channelCount) {
  mapstr* store = mapGetStore(job);
  if (!store) return -1;
  const int count = std::clamp(channelCount, 0, kMaxMapFileChannels);
  Map::File record;
  record.SetFilRef(ref);
  record.name = ref.getNameAsUtf8();
  record.firstElement = static_cast<int>(store->elements.size());
  record.channelCount = record.channelCountRead = count;
  store->files.push_back(record);
  const int fileIndex = static_cast<int>(store->files.size()) - 1;
  for (int i = 0; i < count; ++i) {
    AppendFileElement(job, store, fileIndex, i, 0, 0, 1, 1).name =
        TivaneCore::GetLocalizedUTF8String("MAPPIC/CHANNEL") + mapUnsignedText(static_cast<unsigned int>(i + 1));
  }
  return fileIndex;
}

// Returns an index into the file list, unlike mapAddChannelsIfNeeded, which returns an element
// number. The channel count is used only when the file cannot be opened and a placeholder takes
// its place.
int mapfilnew(jobstr* job, const QorSys::filref& ref, int channelCount) {
  mapstr* store = mapGetStore(job);
  if (!store) return -1;
  const int known = mapFindFile(store, ref);
  if (known >= 0) return known;
  QorSys::fil file;
  // A placeholder keeps the channels numbered until the file comes back.
  if (QorSys::filope(&file, nullptr, ref) != 0) return mapfilplaceholder(job, ref, channelCount);
  std::vector<std::string> names;
  const int picture = tffref(job, ref);
  if (tfftyp* record = getTiffInstance(job, picture)) {
    // The names come from the picture's own record. If that holds none yet, it is fetched again
    // before the names are copied; if they stay empty, the extra channels get numbered names.
    if (record->channelNames.empty()) tffRefetch(job, picture, false, -1, false, false);
    names = record->channelNames;
  }
  if (mapAddFileChannels(job, &file, ref, names) < 0) return -1;
  // The call above appended its record at the end, so the last index is the new file.
  return static_cast<int>(store->files.size()) - 1;
}

// Checks the type of a file, registers it and, when matchElement is above 0, demands that it agree
// with that channel in size, resolution and channel count. Returns the first element of the file;
// 0 stands for failure here, not -1.
int mapAddFile(jobstr* job, int matchElement, const QorSys::filref& ref) {
  mapstr* store = mapGetStore(job);
  if (!store) return 0;
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::filope(&file, &record, ref) != 0) {
    const std::string text = QorSys::GetFileErrorMessage(&file);
    if (!text.empty()) QorGen::message(QorGen::kSeverityWarning, 1, text.c_str());
    return 0;
  }
  uint8_t head[2] = {0, 0};
  // The length test refuses a file with fewer than two bytes, whose zeroed buffer says nothing
  // about its type. The position goes back to the start before the file is examined further.
  const bool readable = QorSys::filrea(&file, head, 2) == 0 && QorSys::filgeteof(&file) >= 2;
  QorSys::filpos(&file, 0L);
  bool accepted = false;
  if (readable) {
    // The two leading bytes decide. "II" and "MM" are the byte order marks of TIFF, FF D8 starts a
    // JPEG file and "8B" starts a PSD file. "%!" and C5 D0 start PostScript and its binary form,
    // and such a file is accepted only if fileIsDCS confirms it.
    if ((head[0] == 0x49 && head[1] == 0x49) || (head[0] == 0x4D && head[1] == 0x4D) ||
        (head[0] == 0xFF && head[1] == 0xD8) || (head[0] == 0x38 && head[1] == 0x42)) {
      accepted = true;
    } else if ((head[0] == 0x25 && head[1] == 0x21) || (head[0] == 0xC5 && head[1] == 0xD0)) {
      const QorSys::FileSpec location = file.GetFileSpec();
      accepted = location.IsValid() && fileIsDCS(location) != 0;
    }
  }
  QorSys::filclo(&file);
  if (!accepted) {
    ShowMapWarning("THIS PICTURE TYPE IS NOT SUPPORTED");
    return 0;
  }
  // Registration comes before the comparison because the size and resolution of the new picture
  // are known only from its elements.
  const int first = mapAddChannelsIfNeeded(job, store, ref, {});
  if (first < 0) return 0;
  if (matchElement > 0) {
    const Map::Element* match = ChannelsElementOf(store, matchElement);
    const Map::Element* added = ChannelsElementOf(store, first);
    if (!match || !added) return 0;
    // Resolutions are fractions, so equal values can be written differently. 300/1 and 600/2 agree
    // because 300 * 2 equals 1 * 600. Working in double keeps large products from overflowing an
    // int.
    const bool sameResolution =
        (match->resolutionNumerator == added->resolutionNumerator &&
         match->resolutionDenominator == added->resolutionDenominator) ||
        static_cast<double>(match->resolutionNumerator) * added->resolutionDenominator ==
            static_cast<double>(match->resolutionDenominator) * added->resolutionNumerator;
    if (match->rows != added->rows || match->columns != added->columns || !sameResolution) {
      ShowMapWarning("MAPPIC/RESOLUTION-SIZE DO NOT MATCH OTHER CHANNELS");
      return 0;
    }
    // The channel to match may be internal, and for that FileOfElement would give null; hence the
    // lookup that includes the contone file's records.
    const Map::File* matchFile = FileRecordOf(store, matchElement);
    const Map::File* addedFile = FileRecordOf(store, first);
    if (!matchFile || !addedFile || matchFile->channelCount != addedFile->channelCount) {
      ShowMapWarning("MAPPIC/QORLINK: NUMBER OF CHANNELS DO NOT MATCH");
      return 0;
    }
  }
  return first;
}

void mapelerename(jobstr* job, int element, const std::string& name) {
  mapstr* store = mapGetStore(job);
  if (!ChannelsElementOf(store, element)) return;
  Map::Element& e = store->elements[static_cast<size_t>(element)];
  // Only internal channels can be renamed; for an external channel the call does nothing.
  if (e.isict()) e.name = name;
}

// Looks for a listed file with the same content as ref, perhaps under another reference. The three
// keys and the kind are compared first, and tffFilesIdentical is asked only about the records that
// remain. The result points into the file list, so it must not be kept while files are added.
const QorSys::filref* mapFindDouble(const jobstr* job, const QorSys::filref& ref, const int keys[3],
                                    const char* /*name*/, int kind) {
  const mapstr* store = mapGetStore(job);
  if (!store || !keys) return nullptr;
  for (const Map::File& f : store->files) {
    if (!std::equal(keys, keys + 3, f.identity)) continue;
    // Kind 1 on either side matches every kind: a record of kind 1 passes for a search of kind 2,
    // while 2 against 3 is refused.
    if (f.identityKind != kind && f.identityKind != 1 && kind != 1) continue;
    if (f.GetFilRef().isEmpty() || !tffFilesIdentical(f.GetFilRef(), ref)) continue;
    return &f.GetFilRef();
  }
  return nullptr;
}

// Stores the identity that mapFindDouble compares later. It touches only the last record, so it
// has to be called right after the file was added. When the last record has a different reference,
// both names go to stderr and nothing is changed.
void mapUpdateLastImage(jobstr* job, const QorSys::filref& ref, const int keys[3], const char* name,
                        int kind) {
  mapstr* store = mapGetStore(job);
  if (!store || store->files.empty()) return;
  Map::File& last = store->files.back();
  if (last.GetFilRef() != ref) {
    std::fprintf(stderr, "Image 1 %s\n", ref.getNameAsUtf8().c_str());
    std::fprintf(stderr, "Image last %s\n", last.GetFilRef().getNameAsUtf8().c_str());
    return;
  }
  if (keys) std::copy(keys, keys + 3, last.identity);
  last.identityKind = kind;
  // Cleared as a whole first, so that a short name does not leave the tail of a longer one behind
  // it.
  std::fill(std::begin(last.identityText), std::end(last.identityText), '\0');
  if (name) {
    // A shorter name is copied up to its end, never past it.
    const size_t length = ::strnlen(name, sizeof last.identityText);
    std::copy(name, name + length, last.identityText);
  }
}

// ---- Maps from picture files --------------------------------------------------------------

int mapdatsep(jobstr* job, const QorSys::filref& ref, const uint8_t colors[kMapSlotCount]) {
  const int first = mapAddChannelsIfNeeded(job, mapGetStore(job), ref, {});
  MapValues values;
  std::copy(colors, colors + kMapSlotCount, values.colors.begin());
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount && first >= 0; ++slot) {
    // The same first channel of the file is bound to each slot with a value from 1 to 100. The
    // values of other slots still reach the map, but without a channel.
    if (colors[slot] >= 1 && colors[slot] <= 100) mapdatdo(job, first, slot, 0);
  }
  return values.Build(job);
}

// The plain form: no opacity channel, no chosen slot, zeros for the slots that are not bound and a
// strength of 100.
int mapdattif(jobstr* job, const QorSys::filref& ref) { return mapdattifopa(job, ref, 0, -1, 0, 100); }

// Binds the channels of a file by its colour kind. A positive opacity asks for the fifth channel
// of a CMYK file as opacity, a negative one asks for it inverted, and 0 leaves it out. A slot of 0
// or more binds one CMYK channel to that slot with the given value. Returns 0 when the file cannot
// be read.
int mapdattifopa(jobstr* job, const QorSys::filref& ref, int opacity, int slot, int flags,
                 int value) {
  mapstr* store = mapGetStore(job);
  if (!store) return 0;
  int interpretation = 0;
  {
    // This first opening only finds out the colour kind. The file is closed again before
    // registration, which opens it for itself if it is new.
    QorSys::fil file;
    if (QorSys::filope(&file, nullptr, ref) != 0) return 0;
    TivaneCore::pixreatyp* reader = pixreabeg(job, &file, nullptr, nullptr, nullptr, nullptr,
                                              TivaneCore::kPixelModeAllChannels, 0);
    if (!reader) {
      QorSys::filclo(&file);
      return 0;
    }
    interpretation = reader->colourKind;
    pixreaend(reader);
    QorSys::filclo(&file);
  }
  const int first = mapAddChannelsIfNeeded(job, store, ref, {});
  if (first < 0) return 0;
  const Map::File* file = FileOfElement(store, first);
  const int channels = file ? file->channelCount : 0;
  MapValues values;
  // Sets the value of the slots that get no channel: 255 with flag 8, otherwise 0. bind overwrites
  // the slots it uses, so the fill must come first.
  values.colors.fill((flags & 8) ? 255 : 0);
  mapdatbeg(job);
  auto bind = [&](int element, int target, int strength, int inverted) {
    // A process ink that the job has no slot for is dropped silently, and the other channels are
    // still bound.
    if (target < 0 || target >= kMapSlotCount) return;
    mapdatdo(job, element, target, inverted);
    values.colors[static_cast<size_t>(target)] = static_cast<uint8_t>(strength);
  };
  switch (interpretation) {
    case 2:
      // Red, green and blue go to cyan, magenta and yellow with inversion on, because a light
      // colour is the complement of its ink: full red means no cyan. Black gets no channel.
      for (int process = 0; process < 3; ++process) bind(first + process, sepgetcmyk(job, process), 100, 1);
      break;
    case 5:
      if (slot >= 0) {
        const int index = sepiscmyk(job, slot);
        // A process slot takes the channel of its own ink, so magenta, with index 1, takes first +
        // 1. Any other slot takes the first channel.
        bind(index >= 0 && index <= 3 && index < channels ? first + index : first, slot,
             std::clamp(value, 0, 255), 0);
      } else {
        for (int process = 0; process < 4; ++process) bind(first + process, sepgetcmyk(job, process), 100, 0);
      }
      break;
    case 0:
    case 1:
      // A picture with a single tone prints in black alone, the fourth process ink.
      bind(first, sepgetcmyk(job, 3), 100, 0);
      break;
    default:
      break;
  }
  bool opacitySet = false;
  if (interpretation == 5 && opacity != 0 && channels > 4) {
    // The fifth channel follows the four inks. It is used only if it lies in the same file as the
    // fourth channel, or if both are internal; otherwise the number could belong to another
    // picture.
    const int candidate = first + 4;
    const bool bothInternal = mapeleisint(job, candidate) && mapeleisint(job, candidate - 1);
    const Map::File* candidateFile = FileOfElement(store, candidate);
    if (bothInternal || (candidateFile && candidateFile == FileOfElement(store, candidate - 1))) {
      mapdatdo(job, candidate, -1, opacity < 0 ? 1 : 0);
      opacitySet = true;
    }
  }
  // Opacity is passed as 100 for every slot once a channel carries it, and as 0 without one.
  values.alphas.fill(opacitySet ? 100 : 0);
  const int map = values.Build(job);
  // A map with opacity is converted to internal channels, so the caller receives the number of the
  // converted map and not of the one built here.
  return opacitySet ? mapintern(job, map, -1) : map;
}

// Binds channel b of the file to slot slots[b], with further slots per channel if given. Returns
// -1 when no channel found a slot, and the further slots are looked at only for a channel that was
// placed.
int mapdevicen(jobstr* job, const QorSys::filref& ref, const uint8_t colors[kMapSlotCount],
               const std::vector<int>& slots, const std::vector<std::string>& names,
               const uint8_t* mixes, const std::vector<std::vector<int>>* further) {
  mapstr* store = mapGetStore(job);
  const int first = mapAddChannelsIfNeeded(job, store, ref, names);
  if (first < 0) return -1;
  const Map::File* file = FileOfElement(store, first);
  if (!file) return -1;
  MapValues values;
  std::copy(colors, colors + kMapSlotCount, values.colors.begin());
  if (mixes) std::copy(mixes, mixes + kMapSlotCount, values.mixes.begin());
  mapdatbeg(job);
  bool placed = false;
  // Separation slots stop at 64: file channels from there on are left out.
  const int channels = std::min(file->channelCount, kMapSlotCount);
  for (int b = 0; b < channels; ++b) {
    const int target = static_cast<size_t>(b) < slots.size() ? slots[static_cast<size_t>(b)] : -1;
    // A target is taken only if the caller's own colour for that slot lies between 1 and 100. The
    // bound slot then gets 100, whatever strength was given, while other slots keep the caller's
    // value.
    if (target < 0 || target >= kMapSlotCount || colors[target] < 1 || colors[target] > 100) continue;
    mapdatdo(job, first + b, target, 0);
    values.colors[static_cast<size_t>(target)] = 100;
    placed = true;
    if (!further || static_cast<size_t>(b) >= further->size()) continue;
    const std::vector<int>& more = (*further)[static_cast<size_t>(b)];
    // Entry 0 of the list is passed over, and a list with one entry adds nothing. With {5, 7, 9}
    // the channel is bound to slots 7 and 9 as well as to its target.
    for (size_t k = 1; more.size() >= 2 && k < more.size(); ++k) {
      if (more[k] < 0 || more[k] >= kMapSlotCount) continue;
      mapdatdo(job, first + b, more[k], 0);
      values.colors[static_cast<size_t>(more[k])] = 100;
    }
  }
  if (!placed) return -1;
  return values.Build(job);
}

// Builds a map from one channel. With a negative slot, value is the number of a colour whose
// values fill the slots, and the channel is bound to all of them. With a valid slot, value is the
// strength of that slot alone.
int mapdatone(jobstr* job, const QorSys::filref& ref, int slot, int flags, int value,
              const uint8_t colors[kMapSlotCount]) {
  mapstr* store = mapGetStore(job);
  int element = mapAddChannelsIfNeeded(job, store, ref, {});
  if (element < 0) return -1;
  MapValues values;
  if (slot < 0) {
    values.Colour(job, static_cast<uint16_t>(value), values.colors);
  } else if (slot < kMapSlotCount) {
    // Chooses the value of the other slots: flag 0x20 gives them the same value as the slot
    // itself, no flags at all or flag 8 gives 255, and other flags give 0. Flag 0x20 is tested
    // first and so wins over flag 8.
    const uint8_t fill = (flags & 0x20) ? static_cast<uint8_t>(value)
                         : (flags == 0 || (flags & 8)) ? 255
                                                       : 0;
    values.colors.fill(fill);
    values.colors[static_cast<size_t>(slot)] = static_cast<uint8_t>(value);
  } else {
    return -1;
  }
  (void)colors;
  int opacityElement = -1;
  if (flags & 1) {
    filmodct(job);
    const Map::Element* source = ChannelsElementOf(store, element);
    if (!source) return -1;
    // The size and resolution are copied out because the calls below add elements, after which the
    // pointer to the source may no longer hold.
    const int rows = source->rows;
    const int columns = source->columns;
    const int numerator = source->resolutionNumerator;
    const int denominator = source->resolutionDenominator;
    // With flag 1 the picture's channel becomes the opacity and a new full channel of the same
    // size carries the colour. The picture then acts as the shape through which a flat tint shows.
    // Flag 2 is passed to the copy as its second option.
    opacityElement = mapelecop(job, element, (flags & 2) ? 1 : 0);
    if (opacityElement < 0) return -1;
    element = mapcreele(job, rows, columns, numerator, denominator, "black channel", true);
  }
  if (flags & 0x10) {
    const Map::File* file = FileOfElement(store, mapGetFirstFileChannel(job, element));
    const int channels = file ? file->channelCount : 1;
    const int index = slot >= 0 ? sepiscmyk(job, slot) : -1;
    if (index >= 0 && index <= 3 && index < channels) {
      if (!(index == 3 && channels == 1)) element += index;
    } else {
      return -1;
    }
  }
  mapdatbeg(job);
  if (slot < 0) {
    for (int s = 0; s < kMapSlotCount; ++s) mapdatdo(job, element, s, 0);
  } else {
    mapdatdo(job, element, slot, 0);
  }
  if (opacityElement >= 0) mapdatdo(job, opacityElement, -1, 0);
  values.alphas.fill(opacityElement >= 0 ? 100 : 0);
  return values.Build(job);
}

int mapdatfilsep(jobstr* job, const QorSys::filref& ref, int slot, int channel, int fill,
                 int inversion, int parameter, const uint8_t mixes[kMapSlotCount]) {
  const int first = mapAddChannelsIfNeeded(job, mapGetStore(job), ref, {});
  if (first < 0 || slot < 0 || slot >= kMapSlotCount) return -1;
  MapValues values;
  // The other slots may hold up to 255, but the bound slot is held to 100. A fill of 255 therefore
  // gives 100 in the chosen slot and 255 in the rest.
  values.colors.fill(static_cast<uint8_t>(std::clamp(fill, 0, 255)));
  values.colors[static_cast<size_t>(slot)] = static_cast<uint8_t>(std::clamp(fill, 0, 100));
  std::copy(mixes, mixes + kMapSlotCount, values.mixes.begin());
  values.parameters[static_cast<size_t>(slot)] = parameter;
  mapdatbeg(job);
  // A negative channel means the first one of the file.
  mapdatdo(job, first + std::max(channel, 0), slot, inversion);
  const int map = values.Build(job);
  if (map >= 0) maprgbupd(job, map);
  return map;
}

// ---- Internal channels and maps -----------------------------------------------------------

int mapcreele(jobstr* job, int rows, int columns, int numerator, int denominator,
              const std::string& name, bool full) {
  mapstr* store = mapGetStore(job);
  if (!store) return -1;
  // A full channel starts with tile value 2 and an empty one with 1, the same pair that mapsetele
  // writes later.
  const int element = NewInternalElement(job, store, rows, columns, numerator, denominator, full ? 2 : 1);
  // The name is the channel number from 1, a dot and the given text, such as "4.black channel".
  store->elements[static_cast<size_t>(element)].name = InternalNumber(*store, element) + "." + name;
  return element;
}

int mapaddele(jobstr* job, int map, int value) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  // The new channel takes its size and resolution from the map, so a map without a usable channel
  // is refused with 0. The result is a success flag and not the number of the element.
  if (!list || maphascha(job, map) < 0) return 0;
  const Map::List copy = *list;
  const int element = NewInternalElement(job, store, copy.rows, copy.columns, copy.resolutionNumerator,
                                         copy.resolutionDenominator, value == 100 ? 2 : 1);
  store->elements[static_cast<size_t>(element)].name = InternalNumber(*store, element);
  return 1;
}

// The value 100 selects tile value 2, and every other value selects 1; nothing in between is kept.
void mapsetele(jobstr* job, int element, int value) { mapeleset(job, element, value == 100 ? 2 : 1); }

// Makes one empty internal channel for each slot that the colour prints in, so that each
// separation can be changed by itself. The channels are all created before mapdatbeg starts the
// map.
int mapcreintcol(jobstr* job, int color, int rows, int columns, int numerator, int denominator) {
  MapValues values;
  values.Colour(job, static_cast<uint16_t>(color), values.colors);
  std::array<int, kMapSlotCount> elements;
  elements.fill(-1);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (values.colors[static_cast<size_t>(slot)] >= 1 && values.colors[static_cast<size_t>(slot)] <= 100) {
      elements[static_cast<size_t>(slot)] = mapcreele(job, rows, columns, numerator, denominator, "", false);
    }
  }
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (elements[static_cast<size_t>(slot)] >= 0) mapdatdo(job, elements[static_cast<size_t>(slot)], slot, 0);
  }
  return values.Build(job);
}

// Makes an empty internal map with the colours, mixes and parameters of an existing one but a size
// of its own. Slots with a value from 1 to 100 get a fresh channel, and an opacity channel is
// added if the source has one. Inversion is carried over for both.
int mapcreintmap(jobstr* job, int map, int rows, int columns, int numerator, int denominator) {
  mapstr* store = mapGetStore(job);
  const Map::List* found = mapStoreListOf(store, map);
  if (!found) return -1;
  // Copied, because building a map may change the store's lists under a pointer into them. The
  // other builders that start from a map do the same.
  const Map::List list = *found;
  MapValues values;
  values.Of(job, store->maps[static_cast<size_t>(map)]);
  std::array<int, kMapSlotCount> elements;
  elements.fill(-1);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const uint8_t v = values.colors[static_cast<size_t>(slot)];
    if (v >= 1 && v <= 100) elements[static_cast<size_t>(slot)] = mapcreele(job, rows, columns, numerator, denominator, "", false);
  }
  const int opacity = list.opacityElement >= 0 ? mapcreele(job, rows, columns, numerator, denominator, "", false) : -1;
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (elements[static_cast<size_t>(slot)] >= 0) mapdatdo(job, elements[static_cast<size_t>(slot)], slot, list.inversion[slot]);
  }
  if (opacity >= 0) mapdatdo(job, opacity, -1, list.opacityInversion);
  return values.Build(job);
}

// One full channel is shared by all slots that print, and it takes its size from the given map.
int mapcreintsha(jobstr* job, const uint8_t colors[kMapSlotCount], const uint8_t alphas[kMapSlotCount],
                 int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* found = mapStoreListOf(store, map);
  if (!found) return -1;
  const Map::List list = *found;
  const int element = mapcreele(job, list.rows, list.columns, list.resolutionNumerator,
                                list.resolutionDenominator, "", true);
  MapValues values;
  std::copy(colors, colors + kMapSlotCount, values.colors.begin());
  std::copy(alphas, alphas + kMapSlotCount, values.alphas.begin());
  mapdatbeg(job);
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (colors[slot] >= 1 && colors[slot] <= 100) mapdatdo(job, element, slot, 0);
  }
  // The channel of slot 0 in the given map serves as opacity here and is bound as it is, without a
  // copy.
  if (list.elements[0] >= 0) mapdatdo(job, list.elements[0], -1, 0);
  return values.Build(job);
}

// Builds a copy of a map with a full channel added in the given slot. The copy keeps the source's
// colours apart from that slot, which gets value and an opacity of 100.
short mapdataddbla(jobstr* job, int map, int slot, int value) {
  mapstr* store = mapGetStore(job);
  const Map::List* found = mapStoreListOf(store, map);
  if (!found || slot < 0 || slot >= kMapSlotCount) return -1;
  const Map::List list = *found;
  MapValues values;
  values.Of(job, store->maps[static_cast<size_t>(map)]);
  int last = -1;
  // The bound slot with the highest number supplies the size and resolution of the new channel. A
  // map with no bound slot gets no added channel.
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (list.elements[s] >= 0) last = list.elements[s];
  }
  int black = -1;
  if (last >= 0) {
    // Copied by value, because mapcreele appends to the same array and could move the element it
    // reads from.
    const Map::Element source = store->elements[static_cast<size_t>(last)];
    black = mapcreele(job, source.rows, source.columns, source.resolutionNumerator,
                      source.resolutionDenominator, "black channel", true);
  }
  mapdatbeg(job);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (list.elements[s] >= 0) mapdatdo(job, list.elements[s], s, 0);
  }
  if (black >= 0) {
    mapdatdo(job, black, slot, 0);
    values.colors[static_cast<size_t>(slot)] = static_cast<uint8_t>(value);
    values.alphas[static_cast<size_t>(slot)] = 100;
  }
  if (list.opacityElement >= 0) mapdatdo(job, list.opacityElement, -1, list.opacityInversion);
  return static_cast<short>(values.Build(job));
}

// Reduces a map to one slot. That slot keeps its colour, channel and inversion, the other slots
// are set to 255 without a channel, and the opacity channel stays.
int mapnewintone(jobstr* job, int map, int slot) {
  mapstr* store = mapGetStore(job);
  const Map::List* found = mapStoreListOf(store, map);
  if (!found || slot < 0 || slot >= kMapSlotCount) return -1;
  const Map::List list = *found;
  MapValues values;
  values.Of(job, store->maps[static_cast<size_t>(map)]);
  const uint8_t own = values.colors[static_cast<size_t>(slot)];
  values.colors.fill(255);
  values.colors[static_cast<size_t>(slot)] = own;
  mapdatbeg(job);
  if (list.elements[slot] >= 0) mapdatdo(job, list.elements[slot], slot, list.inversion[slot]);
  if (list.opacityElement >= 0) mapdatdo(job, list.opacityElement, -1, list.opacityInversion);
  return values.Build(job);
}

// Converts the external channels of a map to internal ones and returns the new map. Slot -1
// converts all slots; another slot converts that one and the opacity with it. The result is cached
// per source map, so a second call with the same slot returns the same number.
int mapintern(jobstr* job, int map, int slot) {
  mapstr* store = mapGetStore(job);
  const Map::List* found = mapStoreListOf(store, map);
  if (!found || slot < -1 || slot >= kMapSlotCount) return -1;
  // The entry after the last slot stands for the conversion of all slots, which is why the cache
  // is one longer than the slot count.
  const size_t entry = slot < 0 ? kMapSlotCount : static_cast<size_t>(slot);
  {
    Map::Data& data = store->maps[static_cast<size_t>(map)];
    if (!data.conversionCache) {
      data.conversionCache = static_cast<int*>(std::calloc(kInternCacheEntries, sizeof(int)));
    }
    // calloc fills the cache with zeros, and 0 means not converted yet. Only map numbers above 0
    // can therefore be kept in it. If the allocation fails, the conversion still runs but is not
    // remembered.
    if (data.conversionCache && data.conversionCache[entry] > 0) return data.conversionCache[entry];
  }
  const Map::List list = *found;
  MapValues values;
  values.Of(job, store->maps[static_cast<size_t>(map)]);
  filmodct(job);
  std::vector<int> sources;
  std::vector<int> destinations;
  // The internal channel standing for a channel (made once per source).
  auto internalOf = [&](int element) {
    if (mapeleisint(job, element)) return element;
    const auto it = std::find(sources.begin(), sources.end(), element);
    // One channel bound to several slots must stay one channel after conversion. If slots 0 and 3
    // share element 20, the first lookup makes the copy and the second finds it again. Channels
    // that are internal already are used as they are.
    if (it != sources.end()) return destinations[static_cast<size_t>(it - sources.begin())];
    const int made = mapelenew(job, element);
    if (made < 0) return -1;
    sources.push_back(element);
    destinations.push_back(made);
    return made;
  };
  std::array<int, kMapSlotCount> bound;
  bound.fill(-1);
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (list.elements[s] >= 0 && (slot < 0 || slot == s)) bound[static_cast<size_t>(s)] = internalOf(list.elements[s]);
  }
  const int opacity = list.opacityElement >= 0 ? internalOf(list.opacityElement) : -1;
  mapdatbeg(job);
  bool any = false;
  for (int s = 0; s < kMapSlotCount; ++s) {
    if (bound[static_cast<size_t>(s)] < 0) continue;
    mapdatdo(job, bound[static_cast<size_t>(s)], s, list.inversion[s]);
    any = true;
  }
  if (opacity >= 0) {
    mapdatdo(job, opacity, -1, list.opacityInversion);
    any = true;
  }
  if (list.maskElement >= 0) {
    // The mask is bound by its own number and does not go through internalOf, so an external mask
    // stays external.
    mapdatdo(job, list.maskElement, -2, list.maskInversion);
    any = true;
  }
  // Without any binding, no mapdatdo call has run for the new map, so the size and resolution are
  // written from the source into the last list directly.
  if (!any && !store->lists.empty()) {
    Map::List& scratch = store->lists.back();
    scratch.rows = list.rows;
    scratch.columns = list.columns;
    scratch.resolutionNumerator = list.resolutionNumerator;
    scratch.resolutionDenominator = list.resolutionDenominator;
  }
  const int internal = values.Build(job);
  if (!sources.empty()) {
    QorSys::Progress progress;
    std::vector<int> table(sources.size(), 0);
    // The pixels are copied in one go after the map is built. The two lists run in parallel:
    // sources[i] is copied to destinations[i].
    mapelecop(job, static_cast<int>(sources.size()), sources.data(), destinations.data(), table.data());
  }
  // The record is looked up again, because building the new map may have moved the array of maps
  // since the cache was checked.
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.conversionCache && internal > 0) data.conversionCache[entry] = internal;
  return internal;
}

// Takes back the records that were added last for a painting map: the last picture file, the given
// range of elements and the map. The caller must make sure that the last file record is the one to
// drop, since it is not compared with the elements. The result is true in every case.
bool clearMapDataForPaint(jobstr* job, int map, int firstElement, int lastElement) {
  mapstr* store = mapGetStore(job);
  if (!store) return true;
  if (store->files.size() > kFirstPictureFile) store->files.pop_back();
  // Goes from high to low so that each removal makes the next element the last one. An element
  // that is not at the end is left in place, because removing it would shift the numbers that maps
  // refer to. Elements 0 and 1 are never removed.
  for (int e = lastElement; e >= firstElement && e >= 2; --e) {
    if (static_cast<size_t>(e) + 1 != store->elements.size()) continue;  // only the last ones
    // Whatever the element holds in scratch space, memory and tables is released while it can
    // still be reached by its number; only then does it leave the list.
    mapeleresscr(store, e, false);
    mapeleresmem(store, e);
    store->elements[static_cast<size_t>(e)].FreeTables();
    store->elements[static_cast<size_t>(e)].file = QorSys::filref();
    store->elements.pop_back();
  }
  // A map is removed only if it is the last one, for the same reason: the numbers of the others
  // must not move.
  if (map >= 0 && static_cast<size_t>(map) + 1 == store->maps.size()) {
    maprgbdea(store, map);
    store->maps.pop_back();
  }
  return true;
}

// In mapdatdo, -1 in place of a slot binds the opacity channel, and -2, used by mapmasdo, binds
// the mask.
void mapalpdo(jobstr* job, int element, int inversion) { mapdatdo(job, element, -1, inversion); }

void mapmasdo(jobstr* job, int element, int inversion) { mapdatdo(job, element, -2, inversion); }

// ---- Channel queries ----------------------------------------------------------------------

bool mapElenumIsExtraChannel(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  const Map::File* file = FileOfElement(store, element);
  if (!file) return false;
  const int channel = store->elements[static_cast<size_t>(element)].channel;
  // Extra channels start after the ones the colour kind defines: from 1 for grey, 3 for RGB and 4
  // for CMYK. Files of other kinds report none, and neither do internal channels.
  switch (file->interpretation) {
    case 0:
    case 1:
      return channel > 0;
    case 2:
      return channel > 2;
    case 5:
      return channel > 3;
    default:
      return false;
  }
}

bool mapElenumIsSpot(const jobstr* job, int element) {
  const Map::Element* e = ChannelsElementOf(mapGetStore(job), element);
  return e && e->channelType == Map::Spot;
}

bool mapElenumIsTransparentBackground(const jobstr* job, int element) {
  const Map::Element* e = ChannelsElementOf(mapGetStore(job), element);
  return e && (e->channelType == Map::TransparentBackground || e->channelType == Map::TransparentBackground2);
}

int mapElenumGetCMYKIndex(const jobstr* job, int element) {
  const mapstr* store = mapGetStore(job);
  const Map::File* file = FileOfElement(store, element);
  if (!file || file->interpretation < 0) return -1;
  const int channel = store->elements[static_cast<size_t>(element)].channel;
  // A grey or mono channel counts as black, index 3. RGB channels and extra channels have no index
  // and give -1.
  if ((file->interpretation == 0 || file->interpretation == 1) && channel == 0) return 3;
  if (file->interpretation == 5 && channel >= 0 && channel <= 3) return channel;
  return -1;
}

int mapGetFirstFileChannel(const jobstr* job, int element) {
  const Map::File* file = FileOfElement(mapGetStore(job), element);
  return file ? file->firstElement : -1;
}

namespace {

// The element of the first separation in display order that has one; -1.
int FirstDisplayedChannel(const jobstr* job, const Map::List& list, bool externalOnly) {
  // sepsoruse turns a display position into a slot; positions without a valid slot are skipped.
  // With externalOnly, internal channels are passed over and the search goes on.
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int element = list.elements[slot];
    if (element < 0 || (externalOnly && mapeleisint(job, element))) continue;
    return element;
  }
  return -1;
}

// Searches by slot number, so the result can differ from FirstDisplayedChannel when the display
// order is not the slot order.
int FirstSlotChannel(const Map::List& list) {
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    if (list.elements[slot] >= 0) return list.elements[slot];
  }
  return -1;
}

}  // namespace

int mapGetFirstFileIndex(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return -1;
  const Map::Element* e = ChannelsElementOf(store, FirstDisplayedChannel(job, *list, false));
  return e ? e->getfilnum() : -1;
}

// Counts the channels in the file behind the map, not the slots it binds. A map of internal
// channels alone gives -1.
int mapGetChannelCount(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return -1;
  const Map::File* file = FileOfElement(store, FirstDisplayedChannel(job, *list, true));
  return file ? file->channelCount : -1;
}

bool mapFileHasAlphaChannels(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  // Only the file of the first bound slot is looked at, and if that channel is internal the answer
  // is false. All channels of the file count, bound to the map or not.
  const Map::File* file = FileOfElement(store, FirstSlotChannel(*list));
  if (!file) return false;
  for (int c = 0; c < file->channelCount; ++c) {
    const Map::Element* e = ChannelsElementOf(store, file->firstElement + c);
    if (e && e->channelType == Map::Alpha) return true;
  }
  return false;
}

bool mapPaintHasProcessChannels(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const Map::Element* e = ChannelsElementOf(store, list->elements[slot]);
    if (e && e->channelType == Map::Process) return true;
  }
  return false;
}

bool mapUsesTransparencyChannel(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return false;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    if (list->elements[slot] >= 0 && mapElenumIsTransparency(job, list->elements[slot])) return true;
  }
  return false;
}

int mapGetFirstMaskChannel(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return -1;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const int element = list->elements[slot];
    const Map::File* file = FileOfElement(store, element);
    if (!file) continue;
    // Looks from the bound channel to the end of its file. With a file at elements 10 to 14 and a
    // slot bound to 12, the elements 12, 13 and 14 are tested. Alpha channels in front of the
    // bound one are therefore not found through that slot.
    for (int e = element; e < file->firstElement + file->channelCount; ++e) {
      const Map::Element* candidate = ChannelsElementOf(store, e);
      if (candidate && candidate->channelType == Map::Alpha) return e;
    }
  }
  return -1;
}

void mapGetSpotChannels(const jobstr* job, int map, std::vector<std::pair<int, int>>& spots) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    const Map::Element* e = ChannelsElementOf(store, list->elements[slot]);
    // Pairs of slot and element are appended in slot order; what the vector held before stays.
    if (e && e->channelType == Map::Spot) spots.emplace_back(slot, list->elements[slot]);
  }
}

bool mapChannelsOverlap(const jobstr* job, int a, int b) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, a);
  if (!list || !mapStoreHasMap(store, b)) return false;
  const uint16_t* paints = colsep16(job, store->maps[static_cast<size_t>(b)].color);
  if (!paints) return false;
  for (int slot = 0; slot < kMapSlotCount; ++slot) {
    // Tests whether a slot that has a channel in map a is also used by the colour of map b. The
    // 16-bit value 0xFF00, which is 255 in the high byte, counts as not used; every other value, 0
    // included, counts as an overlap.
    if (list->elements[slot] >= 0 && paints[slot] != 0xFF00) return true;
  }
  return false;
}

namespace {

// The file of the first slot below the count in use whose channel is above
// 0 and external.
const Map::File* FirstExternalFile(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return nullptr;
  // The count of separations comes from the job, so it is held to the size of the slot array
  // before it limits the loop.
  const int inUse = std::clamp(sepfrejob(job), 0, kMapSlotCount);
  for (int slot = 0; slot < inUse; ++slot) {
    const int element = list->elements[slot];
    if (element > 0 && !mapeleisint(job, element)) return FileOfElement(store, element);
  }
  return nullptr;
}

}  // namespace

int mapinterpret(const jobstr* job, int map) {
  const Map::File* file = FirstExternalFile(job, map);
  return file ? file->interpretation : -1;
}

int mapbitspersample(const jobstr* job, int map) {
  const Map::File* file = FirstExternalFile(job, map);
  return file ? file->bitsPerSample : -1;
}

const QorSys::filref* mapGetFirstImageRef(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return nullptr;
  // The channel may be internal; the reference then comes from mapfilref as for any other element.
  const int element = FirstSlotChannel(*list);
  return element >= 0 ? mapfilref(job, element) : nullptr;
}

// mapping points to an array of at least entries vectors, indexed by the channel within its file.
// Each vector collects the slots that use the channel, in display order. A channel bound to slots
// 0 and 3 gives both in one vector, and channels from entries on are left out.
void mapGetFileChannelMapping(const jobstr* job, int map, std::vector<int>* mapping, int entries) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list || !mapping) return;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const Map::Element* e = ChannelsElementOf(store, list->elements[slot]);
    if (!e || e->channel < 0 || e->channel >= entries) continue;
    mapping[e->channel].push_back(slot);
  }
}

namespace {

// The names of a picture's colour channels by its colour kind.
const std::vector<std::string>& ColourChannelNames(int interpretation) {
  // Fixed words, not localized like those of mapChannelName, because mapHasDefaultMapping compares
  // them with the names of separations.
  static const std::vector<std::string> kGrey = {"Black"};
  static const std::vector<std::string> kRgb = {"Red", "Green", "Blue"};
  static const std::vector<std::string> kCmyk = {"Cyan", "Magenta", "Yellow", "Black"};
  static const std::vector<std::string> kNone;
  switch (interpretation) {
    case 0:
    case 1:
      return kGrey;
    case 2:
      return kRgb;
    case 5:
      return kCmyk;
    default:
      return kNone;
  }
}

}  // namespace

// Opens the picture again to read its channel names and appends them in channel order, without
// clearing the vector. Returns false for an index that is no picture file or for a file that
// cannot be read, and adds nothing in that case.
bool mapGetChannelNames(const jobstr* job, int fileIndex, int* format,
                        std::vector<std::string>& names) {
  const mapstr* store = mapGetStore(job);
  if (!store || fileIndex < kFirstPictureFile || static_cast<size_t>(fileIndex) >= store->files.size()) {
    return false;
  }
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, store->files[static_cast<size_t>(fileIndex)].GetFilRef()) != 0) {
    return false;
  }
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader = pixreabeg(const_cast<jobstr*>(job), &file, &numerator, &denominator,
                                            &rows, &columns, TivaneCore::kPixelModeAllChannels, 0);
  if (!reader) {
    QorSys::filclo(&file);
    return false;
  }
  // Format 3 is not reported, so the caller's variable keeps its earlier value; callers should set
  // it beforehand.
  if (format && reader->pixfmt != 3) *format = reader->pixfmt;
  const std::vector<std::string>& colours = ColourChannelNames(reader->colourKind);
  // Held to the real channel count, so a file with fewer channels than its colour kind implies
  // does not get names for channels it lacks.
  const int colourChannels = std::min<int>(static_cast<int>(colours.size()), reader->channelCount);
  const int channels = std::clamp(reader->channelCount, 0, kMaxMapFileChannels);
  for (int c = 0; c < channels; ++c) {
    if (c < colourChannels) {
      names.push_back(colours[static_cast<size_t>(c)]);
      continue;
    }
    std::string name;
    reader->getChannelName(c - colourChannels, name);
    names.push_back(name);
  }
  pixreaend(reader);
  QorSys::filclo(&file);
  return true;
}

// True when each separation is bound to the file channel of the same name. The names are read from
// the file of the first displayed channel, so a map that starts with an internal channel gives
// false.
bool mapHasDefaultMapping(const jobstr* job, int map) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  const Map::Element* first = ChannelsElementOf(store, FirstDisplayedChannel(job, *list, false));
  std::vector<std::string> names;
  if (!first || !mapGetChannelNames(job, first->getfilnum(), nullptr, names) || names.empty()) {
    return false;
  }
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const std::string separation = GetSeparationName(job, slot);
    const Map::Element* e = ChannelsElementOf(store, list->elements[slot]);
    if (!e) {
      // An unbound separation breaks the default only if the file has a channel with its name. A
      // file with Cyan and a map without a cyan channel fails here, while an unbound spot that the
      // file does not know is ignored.
      for (const std::string& name : names) {
        if (QorSys::strcom(name.c_str(), separation.c_str()) == 0) return false;
      }
      continue;
    }
    // A channel beyond the list of names cannot be compared and is passed over.
    if (e->channel >= 0 && static_cast<size_t>(e->channel) < names.size() &&
        QorSys::strcom(names[static_cast<size_t>(e->channel)].c_str(), separation.c_str()) != 0) {
      return false;
    }
  }
  return true;
}

int TivaneLib::MapGetPictureType(const jobstr* job, int element) {
  const Map::File* file = FileOfElement(mapGetStore(job), element);
  // Gives 0 for an internal channel or a bad number, since neither has a picture file.
  return file ? GetPictureType(file->GetFilRef()) : 0;
}

int TivaneLib::MapGetPictureCreator(const jobstr* job, int element) {
  const Map::File* file = FileOfElement(mapGetStore(job), element);
  return file ? file->creator : 0;
}

int TivaneLib::MapGetImageCompression(const jobstr* job, int element) {
  const Map::File* file = FileOfElement(mapGetStore(job), element);
  return file ? file->imageCompression : -1;
}

int TivaneLib::MapGetLastChannelIndex(const jobstr* job) {
  const mapstr* store = mapGetStore(job);
  // The value is the number of elements, one above the highest valid element number.
  return store ? static_cast<int>(store->elements.size()) : 0;
}

int mapPictureType(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list || mapisint(job, map)) return 0;
  const int inUse = std::clamp(sepfrejob(job), 0, kMapSlotCount);
  for (int slot = 0; slot < inUse; ++slot) {
    // The first bound slot decides, and later slots are not looked at.
    if (list->elements[slot] >= 0) return TivaneLib::MapGetPictureType(job, list->elements[slot]);
  }
  return 0;
}

bool mapFirstFileIsJpeg(const jobstr* job, int map, QorSys::filref* ref) {
  const mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return false;
  // The mask is preferred, then the opacity, then the first bound slot below the count in use. The
  // loop does not run at all if one of the first two exists.
  int element = list->maskElement >= 0 ? list->maskElement : list->opacityElement;
  const int inUse = std::clamp(sepfrejob(job), 0, kMapSlotCount);
  for (int slot = 0; slot < inUse && element < 0; ++slot) element = list->elements[slot];
  const Map::File* file = FileOfElement(store, element);
  if (!file) return false;  // no channel, or an internal one
  if (ref) *ref = file->GetFilRef();
  return GetPictureType(file->GetFilRef()) == kPictureTypeJpeg;
}

std::string GetMapImageID(jobstr* job, int map) {
  mapstr* store = mapGetStore(job);
  const Map::List* list = mapStoreListOf(store, map);
  if (!list) return {};
  Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.imageIdComputed) return data.imageId;
  // Set before any work, so every outcome is kept, an empty one included. A later call returns the
  // stored text without opening the file again.
  data.imageIdComputed = 1;
  data.imageId.clear();
  if (data.temporary || mapisint(job, map)) return {};
  // The one picture file every separation's channel comes from.
  const Map::File* file = nullptr;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount || list->elements[slot] < 0) continue;
    const Map::File* own = FileOfElement(store, list->elements[slot]);
    // An identity makes sense only if all bound separations come from one file. An internal
    // channel or a second file ends the search with an empty text. Comparing record pointers is
    // enough here, as nothing is added to the list during the loop.
    if (!own || (file && own != file)) return {};
    file = own;
  }
  if (!file) return {};
  QorSys::fil opened;
  if (QorSys::filope(&opened, nullptr, file->GetFilRef()) != 0) return {};
  TivaneCore::pixreatyp* reader = pixreabeg(job, &opened, nullptr, nullptr, nullptr, nullptr,
                                            TivaneCore::kPixelModeAllChannels, 0);
  if (reader) reader->pixImageID(data.imageId);
  pixreaend(reader);
  QorSys::filclo(&opened);
  return data.imageId;
}

bool mapHasNewImageFormat(const jobstr* job, int map) {
  const Map::List* list = mapStoreListOf(mapGetStore(job), map);
  if (!list) return false;
  for (int position = 0; position < kMapSlotCount; ++position) {
    const int slot = sepsoruse(job, position, false);
    if (slot < 0 || slot >= kMapSlotCount) continue;
    const int element = list->elements[slot];
    if (element < 0 || mapeleisint(job, element)) continue;
    // One external channel of such a type is enough; internal channels have no picture type and
    // are skipped.
    if (pictureTypeIsNewImageFormat(
            static_cast<TivanePictureType>(TivaneLib::MapGetPictureType(job, element)))) {
      return true;
    }
  }
  return false;
}
