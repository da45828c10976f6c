// Fuzz target of the workflow server's replies: the input is a reply body as
// it comes over the wire. It goes through the JSON decoder and then through
// every reader of replies (job information, inks, barcodes, trees of
// text-variable templates, records and times). It must come back without a
// crash, a hang or a leak.

#include <kernel/parameters/server_link.h>

#include <basetypes/zr_values.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZR_TAny reply;
  try {
    reply = ZR_DecodeJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const ZR_TValueError&) {
    return 0;
  }
  // Each reader throws ZR_TValueError for a reply of another shape, or keeps
  // what it read.
  TivaneLib::KXReplies::ReadInks(reply);
  TivaneLib::KXReplies::ReadBarcodes(reply);
  try {
    TivaneLib::KXReplies::JobIdOfJobInfo(reply.AsArray());
  } catch (const ZR_TValueError&) {
  }
  try {
    for (const auto& [key, value] : reply.AsTree()) {
      for (const auto& [name, attribute] : value.AsTree()) attribute.AsString();
    }
  } catch (const ZR_TValueError&) {
  }
  try {
    for (const auto& [key, value] : reply.AsDict()) {
      if (value.GetKind() == ZR_TAny::Kind::kTime) value.AsTime().IsValid();
      if (value.GetKind() == ZR_TAny::Kind::kURL) value.AsURL().ToString(true);
    }
  } catch (const ZR_TValueError&) {
  }
  // What decodes encodes again and decodes to the same value.
  if (!(ZR_DecodeJSON(ZR_EncodeJSON(reply)) == reply)) __builtin_trap();
  return 0;
}
