// Replays the XMP packet fuzz target over its seed corpus and over
// truncated variants and one flipped bit per byte of the small seeds.

#include "tests/support/fuzz_replay.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int xmp_packet_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> XmpPacketSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  const std::filesystem::path corpus =
      std::filesystem::path(TestSupport::SourceDir()) / "fuzz" / "xmp_packet_fuzzer_seed_corpus";
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return seeds;
}

constexpr size_t kXmpReplayDamagedBytes = 1300;

TEST(XmpPacketFuzzReplay, SeedsTruncationsAndBitFlips) {
  const auto seeds = XmpPacketSeeds();
  ASSERT_GE(seeds.size(), 3U);
  for (const auto& seed : seeds) {
    EXPECT_EQ(xmp_packet_fuzzer_TestOneInput(seed.data(), seed.size()), 0);
    // Each damaged packet is parsed up to four times (a failed parse is
    // slow too): the small seeds only, to keep the test short.
    if (seed.size() <= kXmpReplayDamagedBytes) {
      TestSupport::ReplayTruncations(&xmp_packet_fuzzer_TestOneInput, seed);
      TestSupport::ReplayOneBitPerByte(&xmp_packet_fuzzer_TestOneInput, seed);
    }
  }
}

TEST(XmpPacketFuzzReplay, DeepAndOddPacketsEndTheRead) {
  std::string deep = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  const std::string odd =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:tivane=\"http://ns.tivane.com/xmp/1.0/\"><tivane:Inks><rdf:Bag><rdf:li>x</rdf:li>"
      "</rdf:Bag></tivane:Inks></rdf:Description></rdf:RDF></x:xmpmeta>";
  for (const std::string& text : {deep, odd, std::string(), std::string(1, '\0')}) {
    EXPECT_EQ(
        xmp_packet_fuzzer_TestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        0);
  }
}

}  // namespace
