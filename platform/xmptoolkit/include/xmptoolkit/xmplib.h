// An XMP packet under construction or read back. Every Set* writes its
// records into the packet's properties at once and every Get* reads them
// from there, so what a packet text loaded with SetXML holds is what the
// Get* calls answer.
//
// Schema: the paged-text namespace (xmpTPg) holds NPages, MaxPageSize (the
// trim size), Fonts and PlateNames; the basic namespace (xmp) the creator
// tool and the dates; the PDF namespace (pdf) Producer and Trapped; the
// project namespace (`kXmpProjectNamespace`, prefix "tivane") the rest:
// versions, margins and distortion, screen registration, inks, surfaces,
// plates with their books, CAD registration and files, external references,
// layers, barcodes and page ranges.
#pragma once

#include <xmptoolkit/xmp_records.h>
#include <xmptoolkit/xmptoolkit_export.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kXmpProjectNamespace = "http://ns.tivane.com/xmp/1.0/";
inline constexpr const char* kXmpProjectPrefix = "tivane";

class XMPTOOLKIT_API XMPlib {
 public:
  XMPlib();
  ~XMPlib();
  XMPlib(const XMPlib&) = delete;
  XMPlib& operator=(const XMPlib&) = delete;

  bool SetPDFNativeWendrikVersion(const std::string& version);
  bool GetPDFNativeWendrikVersion(std::string& version) const;
  bool SetPDFNativeVersion(int version);
  bool GetPDFNativeVersion(int& version) const;
  bool SetDocumentData(const XMPlDocData& data);
  bool GetDocumentData(XMPlDocData& data) const;
  bool SetNrPages(int pages);
  bool GetNrPages(int& pages) const;
  bool SetDimDat(const XMPlDimDat& dimensions);
  bool GetDimDat(XMPlDimDat& dimensions) const;
  bool SetScreenReg(bool registration);
  bool GetScreenReg(bool& registration) const;
  bool SetIsTrapped(bool trapped);
  bool GetIsTrapped(bool& trapped) const;
  // Also writes the plate names as xmpTPg:PlateNames.
  bool SetImposition(const XMPlImposition& imposition);
  bool GetImposition(XMPlImposition& imposition) const;
  bool SetFonts(const std::vector<XMPlFont>& fonts);
  bool GetFonts(std::vector<XMPlFont>& fonts) const;
  bool SetCadReg(const XMPlCadReg& registration);
  bool GetCadReg(XMPlCadReg& registration) const;
  bool SetCadFiles(const std::vector<XMPlExtRef>& files);
  bool GetCadFiles(std::vector<XMPlExtRef>& files) const;
  bool SetExtRefs(const std::vector<XMPlExtRef>& references);
  bool GetExtRefs(std::vector<XMPlExtRef>& references) const;
  bool SetLayers(const std::vector<XMPlLay>& layers);
  bool GetLayers(std::vector<XMPlLay>& layers) const;
  bool SetBarcodes(const std::vector<XMPlBarcode>& barcodes);
  bool GetBarcodes(std::vector<XMPlBarcode>& barcodes) const;
  bool SetPagRanges(const std::vector<XMPlPagRange>& ranges);
  bool GetPagRanges(std::vector<XMPlPagRange>& ranges) const;
  // `replace`: the list takes the place of the packet's inks; otherwise the
  // inks are appended to them.
  bool SetInks(const std::vector<XMPlInk>& inks, bool replace);
  // False when the packet's ink list cannot be read (a property of the
  // wrong form); an absent list reads as empty.
  bool GetInks(std::vector<XMPlInk>& inks) const;

  // The serialised packet: UTF-8, with the packet wrapper unless
  // `omitWrapper`, and `padding` bytes of padding. Empty on failure.
  std::string GetXMLPacket(bool omitWrapper, uint32_t padding) const;
  // Replaces the packet by the parsed text; false (and an empty packet)
  // when it does not parse.
  bool SetXML(const std::string& text);
  // Merges a packet text into this one: properties this packet lacks are
  // taken over; with `mergeLists`, the items of the other packet's inks,
  // external references, CAD files, fonts and layers that no item of this
  // packet equals are appended. False when the text does not parse (this
  // packet is then unchanged).
  bool MergeXML(const std::string& text, bool mergeLists);

  // A process-wide hook that every serialised packet text passes through
  // (the packet text in, the text to hand out back); empty: none.
  using SerializeHook = std::function<std::string(const std::string&)>;
  static SerializeHook SetSerializeHook(SerializeHook hook);

  struct Impl;

 private:
  std::unique_ptr<Impl> mImpl;
};
