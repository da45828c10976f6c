/*
 * Reads and writes print-job metadata as XMP through the exempi library, with one packet per
 * XMPlib object. The public setters and getters pick a namespace and a property name and hand over
 * to Impl, which stores plain text, one structure or an array of structures. One XmpFields list
 * per record type drives both XmpFieldWriter and XmpFieldReader. Setters change the packet in
 * memory; SetXML and MergeXML bring XML in, and GetXMLPacket gives it out through a serialize hook
 * that all objects share. The toolkit must be initialised first, which the constructor sees to.
 */
#include <xmptoolkit/xmplib.h>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <system_error>

namespace {

constexpr const char* kXmpFontNamespace = "http://ns.adobe.com/xap/1.0/sType/Font#";
// Nesting deeper than this is refused before parsing: the RDF parser walks
// the element tree recursively.
constexpr int kXmpMaxNesting = 200;

// Runs for each XMPlib object, but call_once lets one caller do the work while concurrent ones
// wait. The project namespace must be registered before a property is written in it, because the
// toolkit refuses an unknown one.
void XmpInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmp_init();
    XmpStringPtr prefix = xmp_string_new();
    xmp_register_namespace(kXmpProjectNamespace, kXmpProjectPrefix, prefix);
    xmp_register_namespace(kXmpFontNamespace, "stFnt", prefix);
    xmp_string_free(prefix);
  });
}

XMPlib::SerializeHook& XmpSerializeHook() {
  static XMPlib::SerializeHook hook;
  return hook;
}

// An exempi string released at the end of its scope.
class XmpText {
 public:
  XmpText() : mText(xmp_string_new()) {}
  ~XmpText() { xmp_string_free(mText); }
  XmpText(const XmpText&) = delete;
  XmpText& operator=(const XmpText&) = delete;
  operator XmpStringPtr() const { return mText; }
  std::string Str() const { return std::string(xmp_string_cstr(mText), xmp_string_len(mText)); }

 private:
  XmpStringPtr mText;
};

// The form of an ordered array. exempi creates a composite node from an
// empty text when the form has the array or the structure bit (and reads
// the text: it must not be null), so every array form carries the array bit.
constexpr uint32_t kXmpOrderedArray = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED;

// Without a format or precision, to_chars writes the shortest text that reads back as the same
// double, whatever the locale: 0.1 becomes "0.1". The longest such text has 24 characters, so the
// buffer cannot run out.
std::string XmpFormatDouble(double value) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The path of a struct field into `path`: "prefix:name" as given, the
// project prefix otherwise. `path` is reused from field to field.
const std::string& XmpFieldPath(std::string& path, const std::string& base, const char* field) {
  // For base "Inks[2]" the field "red" gives "Inks[2]/", the project prefix and ":red", while
  // "stFnt:fontName" below "Fonts[1]" gives "Fonts[1]/stFnt:fontName". The returned reference is
  // the caller's own buffer, so the next call overwrites it.
  path.assign(base);
  path += '/';
  if (!std::strchr(field, ':')) {
    path += kXmpProjectPrefix;
    path += ':';
  }
  path += field;
  return path;
}

// Writes the fields of one record below `base`.
struct XmpFieldWriter {
  XmpPtr xmp;
  const char* ns;
  std::string base;
  bool ok = true;
  std::string path{};
  void operator()(const char* field, const std::string& value) {
    // The call stands before && so that it runs even after an earlier failure; one failed field
    // keeps the result false.
    ok = xmp_set_property(xmp, ns, XmpFieldPath(path, base, field).c_str(), value.c_str(), 0) && ok;
  }
  void operator()(const char* field, double value) { (*this)(field, XmpFormatDouble(value)); }
  void operator()(const char* field, int value) { (*this)(field, std::to_string(value)); }
  // The std::string is spelled out for a reason: a bare const char* converts to bool before it
  // converts to std::string, so the call would pick this overload again and never end.
  void operator()(const char* field, bool value) {
    (*this)(field, std::string(value ? "True" : "False"));
  }
  // The old array goes first, since appending would add to its items. The new one is created even
  // for an empty vector, which is thus stored as an array without items.
  void operator()(const char* field, const std::vector<int>& values) {
    XmpFieldPath(path, base, field);
    xmp_delete_property(xmp, ns, path.c_str());
    ok = xmp_set_property(xmp, ns, path.c_str(), "", kXmpOrderedArray) && ok;
    for (int value : values) {
      ok = xmp_append_array_item(xmp, ns, path.c_str(), kXmpOrderedArray,
                                 std::to_string(value).c_str(), 0) &&
           ok;
    }
  }
};

// Reads the fields of one record below `base`; an absent field keeps the
// record's value, a number that does not read keeps it too.
struct XmpFieldReader {
  XmpPtr xmp;
  const char* ns;
  std::string base;
  // Reused from field to field.
  mutable XmpText text{};
  mutable std::string path{};
  bool Text(const char* field, std::string& value) const {
    uint32_t bits = 0;
    if (!xmp_get_property(xmp, ns, XmpFieldPath(path, base, field).c_str(), text, &bits)) {
      return false;
    }
    if (bits & XMP_PROP_COMPOSITE_MASK) return false;
    value.assign(xmp_string_cstr(text), xmp_string_len(text));
    return true;
  }
  void operator()(const char* field, std::string& value) const { Text(field, value); }
  template <class N>
  void Number(const char* field, N& value) const {
    uint32_t bits = 0;
    if (!xmp_get_property(xmp, ns, XmpFieldPath(path, base, field).c_str(), text, &bits) ||
        (bits & XMP_PROP_COMPOSITE_MASK)) {
      return;
    }
    const char* begin = xmp_string_cstr(text);
    const char* end = begin + xmp_string_len(text);
    N parsed{};
    const auto result = std::from_chars(begin, end, parsed);
    // The whole text must be the number: "12" is taken, but "12pt" and, for an int, "3.5" stop
    // early and leave the old value. Empty text fails in from_chars.
    if (result.ec == std::errc() && result.ptr == end) value = parsed;
  }
  void operator()(const char* field, double& value) const { Number(field, value); }
  void operator()(const char* field, int& value) const { Number(field, value); }
  void operator()(const char* field, bool& value) const {
    std::string flag;
    if (Text(field, flag)) value = flag == "True" || flag == "true" || flag == "1";
  }
  // Empties its target first, so here an absent array gives an empty vector and not the old value.
  // Items count from 1. An item that does not start with a number is stored as 0, which keeps the
  // later items at their positions.
  void operator()(const char* field, std::vector<int>& values) const {
    values.clear();
    XmpFieldPath(path, base, field);
    for (int i = 1;; ++i) {
      uint32_t bits = 0;
      if (!xmp_get_array_item(xmp, ns, path.c_str(), i, text, &bits)) break;
      int parsed = 0;
      const std::string item = text.Str();
      std::from_chars(item.data(), item.data() + item.size(), parsed);
      values.push_back(parsed);
    }
  }
};

// The fields of each record, in the record's order.
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlInk> {
  // The writer passes a const record and the reader a mutable one; stripping const in the
  // constraint lets one list serve both. The strings are the names in stored packets: after a
  // change here, older packets no longer yield that field.
  v("name", r.name);
  v("inkType", r.inkType);
  v("inkBook", r.inkBook);
  v("inkAlias", r.inkAlias);
  v("libraryName", r.inkName);
  v("red", r.red);
  v("green", r.green);
  v("blue", r.blue);
  v("use", r.use);
  v("printingMethod", r.printingMethod);
  v("ruling", r.ruling);
  v("angle", r.angle);
  v("dotShape", r.dotShape);
  v("coverageValid", r.coverageValid);
  v("coverage", r.coverage);
  v("coverageArea", r.coverageArea);
}
// Only the constraints tell these overloads apart, so a new record type needs its own list before
// SetStruct or SetList accepts it.
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlExtRef> {
  v("url", r.url);
  v("mediaType", r.mediaType);
  v("page", r.page);
  v("kind", r.kind);
  v("count", r.count);
}
// The first three names carry a prefix and stay as they are; the last has none and goes under the
// project prefix, so one font record mixes two namespaces.
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlFont> {
  v("stFnt:fontName", r.name);
  v("stFnt:fontType", r.type);
  v("stFnt:composite", r.composite);
  v("embedding", r.embedding);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlLay> {
  v("name", r.name);
  v("printing", r.printing);
  v("locked", r.locked);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlBarcode> {
  v("kind", r.kind);
  v("symbolSize", r.symbolSize);
  v("code", r.code);
  v("length", r.length);
  v("lengthValid", r.lengthFlag);
  v("magnificationValid", r.magnificationFlag);
  v("magnification", r.magnification);
  v("width", r.width);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlPagRange> {
  v("first", r.first);
  v("last", r.last);
  v("pages", r.pages);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlPlate> {
  v("name", r.name);
  v("book", r.book);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlSurface> {
  v("trimX", r.trimX);
  v("trimY", r.trimY);
  v("trimWidth", r.trimWidth);
  v("trimHeight", r.trimHeight);
  v("mediaX", r.mediaX);
  v("mediaY", r.mediaY);
  v("mediaWidth", r.mediaWidth);
  v("mediaHeight", r.mediaHeight);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlCadReg> {
  v("url", r.url);
  v("mediaType", r.mediaType);
  v("name", r.name);
  v("angle", r.angle);
  v("originX", r.originX);
  v("originY", r.originY);
}
template <class V, class R>
void XmpFields(V& v, R& r) requires std::is_same_v<std::remove_const_t<R>, XMPlDimDat> {
  v("unit", r.unit);
  v("height", r.height);
  v("width", r.width);
  v("topMargin", r.topMargin);
  v("bottomMargin", r.bottomMargin);
  v("leftMargin", r.leftMargin);
  v("rightMargin", r.rightMargin);
  v("distortionVertical", r.distortionVertical);
  v("distortionHorizontal", r.distortionHorizontal);
}

// Depth of element nesting, roughly: enough to refuse hostile texts.
bool XmpNestingWithin(const std::string& text, int limit) {
  int depth = 0;
  // Comparing i + 1 with the size keeps the look-ahead in range and does not wrap round for an
  // empty text.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '<') {
      // A self-closing element was counted at its opening bracket and is taken back here: an
      // element holding one self-closing child runs through depths 1, 2, 1 and 0.
      if (text[i] == '/' && text[i + 1] == '>') --depth;
      continue;
    }
    const char next = text[i + 1];
    if (next == '/') {
      --depth;
    } else if (next != '?' && next != '!') {
      // Comments, declarations and processing instructions open no element and are left out. With
      // a limit of 200, the 200th open level passes and the 201st ends the scan.
      if (++depth > limit) return false;
    }
  }
  return true;
}

}  // namespace

// Owns the exempi packet, hence no copies: two owners would free it twice. SetXML replaces the
// pointer, so a writer or reader, which holds a plain copy of it, must not be used across that
// call.
struct XMPlib::Impl {
  XmpPtr xmp = nullptr;
  Impl() : xmp(xmp_new_empty()) {}
  ~Impl() { xmp_free(xmp); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  static bool IsTrue(const std::string& text) { return text == "True" || text == "true"; }

  bool SetText(const char* ns, const char* name, const std::string& value) {
    return xmp_set_property(xmp, ns, name, value.c_str(), 0);
  }
  bool GetText(const char* ns, const char* name, std::string& value) const {
    XmpText text;
    uint32_t bits = 0;
    if (!xmp_get_property(xmp, ns, name, text, &bits) || (bits & XMP_PROP_COMPOSITE_MASK)) {
      return false;
    }
    value = text.Str();
    return true;
  }
  // Deleting first makes this a replacement; fields that the new record does not write would
  // otherwise stay behind. The structure node itself comes into being when the toolkit sets the
  // first field below it.
  template <class R>
  bool SetStruct(const char* ns, const char* name, const R& record) {
    xmp_delete_property(xmp, ns, name);
    XmpFieldWriter writer{xmp, ns, name};
    XmpFields(writer, record);
    return writer.ok;
  }
  template <class R>
  bool GetStruct(const char* ns, const char* name, R& record) const {
    uint32_t bits = 0;
    XmpText text;
    if (!xmp_get_property(xmp, ns, name, text, &bits)) return false;
    if (!(bits & XMP_PROP_VALUE_IS_STRUCT)) return false;
    // Reset only after both checks, so a false return leaves the record untouched, while a field
    // absent from the packet gets its default and not the caller's old value.
    record = R();
    XmpFieldReader reader{xmp, ns, name};
    XmpFields(reader, record);
    return true;
  }
  // Replaces the list, or adds to its end with append. Each record first becomes an empty
  // structure item, and its fields are then written through its index: with two items already
  // stored, the next record goes to name[3]. A failure shows in the result but does not stop the
  // loop.
  template <class R>
  bool SetList(const char* ns, const char* name, const std::vector<R>& list, uint32_t form,
               bool append = false) {
    if (!append) xmp_delete_property(xmp, ns, name);
    bool ok = true;
    // After the delete this creates the array even when the list is empty; when appending it acts
    // only if there is no array yet.
    if (!xmp_has_property(xmp, ns, name)) {
      ok = xmp_set_property(xmp, ns, name, "", form);
    }
    int index = ItemCount(ns, name);
    XmpFieldWriter writer{xmp, ns, {}};
    for (const R& record : list) {
      ok = xmp_append_array_item(xmp, ns, name, form, nullptr, XMP_PROP_VALUE_IS_STRUCT) && ok;
      writer.base.assign(name);
      writer.base += '[';
      writer.base += std::to_string(++index);
      writer.base += ']';
      XmpFields(writer, record);
    }
    ok = writer.ok && ok;
    return ok;
  }
  // Probes name[1], name[2] and so on until one is missing, so an absent property and an empty
  // array both count as 0.
  int ItemCount(const char* ns, const char* name) const {
    int count = 0;
    while (xmp_has_property(xmp, ns, (std::string(name) + "[" + std::to_string(count + 1) + "]").c_str())) {
      ++count;
    }
    return count;
  }
  // An absent list reads as empty; a property that is not a list of
  // structures cannot be read.
  template <class R>
  bool GetList(const char* ns, const char* name, std::vector<R>& list) const {
    list.clear();
    XmpText text;
    uint32_t bits = 0;
    if (!xmp_get_property(xmp, ns, name, text, &bits)) return true;
    if (!(bits & XMP_PROP_VALUE_IS_ARRAY)) return false;
    XmpFieldReader reader{xmp, ns, {}};
    for (int i = 1;; ++i) {
      reader.base.assign(name);
      reader.base += '[';
      reader.base += std::to_string(i);
      reader.base += ']';
      uint32_t itemBits = 0;
      if (!xmp_get_property(xmp, ns, reader.base.c_str(), reader.text, &itemBits)) break;
      // One item that is no structure fails the whole read; records read before it remain in the
      // list.
      if (!(itemBits & XMP_PROP_VALUE_IS_STRUCT)) return false;
      // A fresh record for each item, because the reader keeps the old value of an absent field
      // and would carry it over from the item before.
      R record;
      XmpFields(reader, record);
      list.push_back(std::move(record));
    }
    return true;
  }
  // Appends the records of the other packet that this one lacks, comparing with the existing list
  // and with those already picked: with A here and A, B, B there, one B is added. If either side
  // cannot be read as a list of structures, the result is false and nothing changes.
  template <class R>
  bool MergeList(const XMPlib& other, bool (XMPlib::*get)(std::vector<R>&) const,
                 const char* ns, const char* name, uint32_t form, const XMPlib& self) {
    std::vector<R> mine;
    std::vector<R> theirs;
    if (!(self.*get)(mine) || !(other.*get)(theirs)) return false;
    std::vector<R> added;
    for (const R& record : theirs) {
      bool known = false;
      for (const R& have : mine) known = known || have == record;
      for (const R& have : added) known = known || have == record;
      if (!known) added.push_back(record);
    }
    return added.empty() || SetList(ns, name, added, form, true);
  }
};

// Initialisation has to come before Impl, whose constructor already calls into the toolkit.
XMPlib::XMPlib() {
  XmpInitOnce();
  mImpl = std::make_unique<Impl>();
}

// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
XMPlib::~XMPlib() = default;

bool XMPlib::SetPDFNativeWendrikVersion(const std::string& version) {
  return mImpl->SetText(kXmpProjectNamespace, "NativeRipVersion", version);
}
bool XMPlib::GetPDFNativeWendrikVersion(std::string& version) const {
  return mImpl->GetText(kXmpProjectNamespace, "NativeRipVersion", version);
}
bool XMPlib::SetPDFNativeVersion(int version) {
  return xmp_set_property_int32(mImpl->xmp, kXmpProjectNamespace, "NativePdfVersion", version, 0);
}
bool XMPlib::GetPDFNativeVersion(int& version) const {
  int32_t value = 0;
  if (!xmp_get_property_int32(mImpl->xmp, kXmpProjectNamespace, "NativePdfVersion", &value,
                              nullptr)) {
    return false;
  }
  version = value;
  return true;
}

namespace {
// The text "now" is replaced by the current time in UTC; anything else, empty text included, is
// stored as given.
bool XmpSetDate(XmpPtr xmp, const char* name, const std::string& value) {
  if (value != "now") return xmp_set_property(xmp, NS_XAP, name, value.c_str(), 0);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return xmp_set_property(xmp, NS_XAP, name, text, 0);
}
}  // namespace

bool XMPlib::SetDocumentData(const XMPlDocData& data) {
  XmpPtr xmp = mImpl->xmp;
  bool ok = mImpl->SetText(kXmpProjectNamespace, "DocumentName", data.title);
  ok = XmpSetDate(xmp, "CreateDate", data.createDate) && ok;
  ok = XmpSetDate(xmp, "ModifyDate", data.modifyDate) && ok;
  ok = XmpSetDate(xmp, "MetadataDate", data.metadataDate) && ok;
  ok = mImpl->SetText(NS_XAP, "CreatorTool", data.creatorTool) && ok;
  return mImpl->SetText(NS_PDF, "Producer", data.producer) && ok;
}

// True means that at least one of the six was found; the others hold their defaults. The calls
// stand left of || so that one find does not skip the rest. A date set as "now" comes back as the
// timestamp.
bool XMPlib::GetDocumentData(XMPlDocData& data) const {
  data = XMPlDocData();
  bool found = mImpl->GetText(kXmpProjectNamespace, "DocumentName", data.title);
  found = mImpl->GetText(NS_XAP, "CreateDate", data.createDate) || found;
  found = mImpl->GetText(NS_XAP, "ModifyDate", data.modifyDate) || found;
  found = mImpl->GetText(NS_XAP, "MetadataDate", data.metadataDate) || found;
  found = mImpl->GetText(NS_XAP, "CreatorTool", data.creatorTool) || found;
  return mImpl->GetText(NS_PDF, "Producer", data.producer) || found;
}

bool XMPlib::SetNrPages(int pages) {
  return xmp_set_property_int32(mImpl->xmp, NS_TPG, "NPages", pages, 0);
}
bool XMPlib::GetNrPages(int& pages) const {
  int32_t value = 0;
  if (!xmp_get_property_int32(mImpl->xmp, NS_TPG, "NPages", &value, nullptr)) return false;
  pages = value;
  return true;
}

// The size is stored twice: in full as the project's structure, and as width, height and unit in
// MaxPageSize. GetDimDat reads only the structure, so a packet that has MaxPageSize alone gives
// false there.
bool XMPlib::SetDimDat(const XMPlDimDat& dimensions) {
  bool ok = mImpl->SetStruct(kXmpProjectNamespace, "Dimensions", dimensions);
  xmp_delete_property(mImpl->xmp, NS_TPG, "MaxPageSize");
  XmpFieldWriter size{mImpl->xmp, NS_TPG, "MaxPageSize"};
  size("stDim:w", dimensions.width);
  size("stDim:h", dimensions.height);
  size("stDim:unit", dimensions.unit);
  return size.ok && ok;
}
bool XMPlib::GetDimDat(XMPlDimDat& dimensions) const {
  return mImpl->GetStruct(kXmpProjectNamespace, "Dimensions", dimensions);
}

bool XMPlib::SetScreenReg(bool registration) {
  return mImpl->SetText(kXmpProjectNamespace, "ScreenRegistration", registration ? "True" : "False");
}
// Stored text other than "True" or "true" reads as false, and the call still returns true because
// the property was found.
bool XMPlib::GetScreenReg(bool& registration) const {
  std::string text;
  if (!mImpl->GetText(kXmpProjectNamespace, "ScreenRegistration", text)) return false;
  registration = Impl::IsTrue(text);
  return true;
}

bool XMPlib::SetIsTrapped(bool trapped) {
  return mImpl->SetText(NS_PDF, "Trapped", trapped ? "True" : "False");
}
bool XMPlib::GetIsTrapped(bool& trapped) const {
  std::string text;
  if (!mImpl->GetText(NS_PDF, "Trapped", text)) return false;
  trapped = Impl::IsTrue(text);
  return true;
}

// The plates are written twice from the same vector and in the same order: as full records in
// Plates and as bare names in PlateNames. GetImposition reads the records only.
bool XMPlib::SetImposition(const XMPlImposition& imposition) {
  bool ok = mImpl->SetList(kXmpProjectNamespace, "Surfaces", imposition.surfaces,
                           kXmpOrderedArray);
  ok = mImpl->SetList(kXmpProjectNamespace, "Plates", imposition.plates,
                      kXmpOrderedArray) && ok;
  XmpPtr xmp = mImpl->xmp;
  xmp_delete_property(xmp, NS_TPG, "PlateNames");
  ok = xmp_set_property(xmp, NS_TPG, "PlateNames", "", kXmpOrderedArray) && ok;
  for (const XMPlPlate& plate : imposition.plates) {
    ok = xmp_append_array_item(xmp, NS_TPG, "PlateNames", kXmpOrderedArray,
                               plate.name.c_str(), 0) && ok;
  }
  return ok;
}
bool XMPlib::GetImposition(XMPlImposition& imposition) const {
  return mImpl->GetList(kXmpProjectNamespace, "Surfaces", imposition.surfaces) &&
         mImpl->GetList(kXmpProjectNamespace, "Plates", imposition.plates);
}

// The form lacks the ordered bit, so fonts are an unordered array, unlike the other lists;
// MergeXML passes the same form and must stay in step.
bool XMPlib::SetFonts(const std::vector<XMPlFont>& fonts) {
  return mImpl->SetList(NS_TPG, "Fonts", fonts, XMP_PROP_VALUE_IS_ARRAY);
}
bool XMPlib::GetFonts(std::vector<XMPlFont>& fonts) const {
  return mImpl->GetList(NS_TPG, "Fonts", fonts);
}
bool XMPlib::SetCadReg(const XMPlCadReg& registration) {
  return mImpl->SetStruct(kXmpProjectNamespace, "CadRegistration", registration);
}
bool XMPlib::GetCadReg(XMPlCadReg& registration) const {
  return mImpl->GetStruct(kXmpProjectNamespace, "CadRegistration", registration);
}
bool XMPlib::SetCadFiles(const std::vector<XMPlExtRef>& files) {
  return mImpl->SetList(kXmpProjectNamespace, "CadFiles", files, kXmpOrderedArray);
}
bool XMPlib::GetCadFiles(std::vector<XMPlExtRef>& files) const {
  return mImpl->GetList(kXmpProjectNamespace, "CadFiles", files);
}
bool XMPlib::SetExtRefs(const std::vector<XMPlExtRef>& references) {
  return mImpl->SetList(kXmpProjectNamespace, "ExternalReferences", references,
                        kXmpOrderedArray);
}
bool XMPlib::GetExtRefs(std::vector<XMPlExtRef>& references) const {
  return mImpl->GetList(kXmpProjectNamespace, "ExternalReferences", references);
}
bool XMPlib::SetLayers(const std::vector<XMPlLay>& layers) {
  return mImpl->SetList(kXmpProjectNamespace, "Layers", layers, kXmpOrderedArray);
}
bool XMPlib::GetLayers(std::vector<XMPlLay>& layers) const {
  return mImpl->GetList(kXmpProjectNamespace, "Layers", layers);
}
bool XMPlib::SetBarcodes(const std::vector<XMPlBarcode>& barcodes) {
  return mImpl->SetList(kXmpProjectNamespace, "Barcodes", barcodes, kXmpOrderedArray);
}
bool XMPlib::GetBarcodes(std::vector<XMPlBarcode>& barcodes) const {
  return mImpl->GetList(kXmpProjectNamespace, "Barcodes", barcodes);
}
bool XMPlib::SetPagRanges(const std::vector<XMPlPagRange>& ranges) {
  return mImpl->SetList(kXmpProjectNamespace, "PageRanges", ranges, kXmpOrderedArray);
}
bool XMPlib::GetPagRanges(std::vector<XMPlPagRange>& ranges) const {
  return mImpl->GetList(kXmpProjectNamespace, "PageRanges", ranges);
}
// With replace false the inks go after those already stored and duplicates are kept; the merge in
// MergeXML is what filters them.
bool XMPlib::SetInks(const std::vector<XMPlInk>& inks, bool replace) {
  return mImpl->SetList(kXmpProjectNamespace, "Inks", inks, kXmpOrderedArray, !replace);
}
bool XMPlib::GetInks(std::vector<XMPlInk>& inks) const {
  return mImpl->GetList(kXmpProjectNamespace, "Inks", inks);
}

// Padding counts only with the wrapper and is passed as 0 without it. If serialising fails the
// packet is empty, and the hook, when set, still runs on it and decides the result.
std::string XMPlib::GetXMLPacket(bool omitWrapper, uint32_t padding) const {
  XmpText text;
  const uint32_t options = omitWrapper ? XMP_SERIAL_OMITPACKETWRAPPER : 0;
  std::string packet;
  if (xmp_serialize(mImpl->xmp, text, options, omitWrapper ? 0 : padding)) packet = text.Str();
  if (const SerializeHook& hook = XmpSerializeHook()) packet = hook(packet);
  return packet;
}

XMPlib::SerializeHook XMPlib::SetSerializeHook(SerializeHook hook) {
  SerializeHook previous = std::move(XmpSerializeHook());
  XmpSerializeHook() = std::move(hook);
  return previous;
}

// Replaces the whole packet. The old one is dropped before the text is looked at, so after false
// the object is empty and does not hold its former content.
bool XMPlib::SetXML(const std::string& text) {
  xmp_free(mImpl->xmp);
  mImpl->xmp = xmp_new_empty();
  if (text.empty() || !XmpNestingWithin(text, kXmpMaxNesting)) return false;
  if (xmp_parse(mImpl->xmp, text.data(), text.size())) return true;
  xmp_free(mImpl->xmp);
  mImpl->xmp = xmp_new_empty();
  return false;
}

// What this packet has wins. The text goes into a separate object, so one that does not parse
// leaves this packet unchanged. With mergeLists five lists are joined record by record; other
// top-level properties are copied only if absent here.
bool XMPlib::MergeXML(const std::string& text, bool mergeLists) {
  XMPlib other;
  if (!other.SetXML(text)) return false;
  if (mergeLists) {
    // The lists come before the walk: once merged they exist here, and the walk passes them by.
    mImpl->MergeList(other, &XMPlib::GetInks, kXmpProjectNamespace, "Inks",
                     kXmpOrderedArray, *this);
    mImpl->MergeList(other, &XMPlib::GetExtRefs, kXmpProjectNamespace, "ExternalReferences",
                     kXmpOrderedArray, *this);
    mImpl->MergeList(other, &XMPlib::GetCadFiles, kXmpProjectNamespace, "CadFiles",
                     kXmpOrderedArray, *this);
    mImpl->MergeList(other, &XMPlib::GetFonts, NS_TPG, "Fonts", XMP_PROP_VALUE_IS_ARRAY, *this);
    mImpl->MergeList(other, &XMPlib::GetLayers, kXmpProjectNamespace, "Layers",
                     kXmpOrderedArray, *this);
  }
  // Top-level properties this packet lacks are copied node by node: the
  // walk gives each node before its children and array items in order.
  XmpIteratorPtr walk = xmp_iterator_new(other.mImpl->xmp, nullptr, nullptr, XMP_ITER_OMITQUALIFIERS);
  if (!walk) return true;
  XmpText schema;
  XmpText path;
  XmpText value;
  uint32_t bits = 0;
  std::set<std::pair<std::string, std::string>> taken;
  while (xmp_iterator_next(walk, schema, path, value, &bits)) {
    const std::string ns = schema.Str();
    const std::string name = path.Str();
    if (name.empty() || (bits & XMP_PROP_IS_QUALIFIER)) continue;
    // Cut at the first '/' or '[', so that all nodes of a list or structure share one top: for
    // x:Inks[2]/x:red it is x:Inks.
    const std::string top = name.substr(0, name.find_first_of("/["));
    const auto key = std::make_pair(ns, top);
    if (name == top) {
      if (xmp_has_property(mImpl->xmp, ns.c_str(), top.c_str())) {
        xmp_iterator_skip(walk, XMP_ITER_SKIPSUBTREE);
        continue;
      }
      // Once the top node is copied, xmp_has_property is true for it as well; this set tells a
      // property being copied from one that was here before.
      taken.insert(key);
    } else if (!taken.count(key)) {
      continue;
    }
    if (bits & XMP_PROP_COMPOSITE_MASK) {
      // Only the bits for structure, array and array form are passed on. The composite is made
      // empty and its children fill it in the steps that follow.
      const uint32_t form = bits & (XMP_PROP_COMPOSITE_MASK | XMP_PROP_ARRAY_FORM_MASK);
      xmp_set_property(mImpl->xmp, ns.c_str(), name.c_str(), "", form);
    } else {
      xmp_set_property(mImpl->xmp, ns.c_str(), name.c_str(), xmp_string_cstr(value), 0);
    }
  }
  xmp_iterator_free(walk);
  return true;
}
