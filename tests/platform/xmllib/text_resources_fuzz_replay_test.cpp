// Replays the text-resources fuzz target over truncated and bit-flipped
// variants of a valid XML document and a valid localisation table.

#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// C linkage makes the name match the fuzz target's entry point, which must be linked into this
// test.
extern "C" int text_resources_fuzzer_TestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Declaration, attributes, entity, comment and empty element are all present, so that cuts and
// flips hit different kinds of syntax.
const std::string kDocument =
    "<?xml version=\"1.0\"?>\n<kvs.job.info version=\"1\">\n"
    "  <ink name=\"Cyan\" book=\"Process\">A &amp; B</ink>\n  <!-- note -->\n  <empty/>\n"
    "</kvs.job.info>\n";
// Mixes both line endings, a backslash followed by n inside a value, and a line without a
// separator.
const std::string kTable = "# comment\nKEY=Value\r\nOTHER=Zweite \\n Zeile\nno equals sign\n";

TEST(TextResourcesFuzzReplay, TruncatedVariants) {
  TestSupport::ReplayTruncations(&text_resources_fuzzer_TestOneInput, BytesOf(kDocument));
  TestSupport::ReplayTruncations(&text_resources_fuzzer_TestOneInput, BytesOf(kTable));
}

TEST(TextResourcesFuzzReplay, BitFlippedVariants) {
  TestSupport::ReplayBitFlips(&text_resources_fuzzer_TestOneInput, BytesOf(kDocument));
  TestSupport::ReplayBitFlips(&text_resources_fuzzer_TestOneInput, BytesOf(kTable));
}

}  // namespace
