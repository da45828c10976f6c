// The fonts a saved job lists in its XMP packet (block 39) and in the job
// ticket of its job information (block 23): one walk of the artwork answers
// both blocks of a save, and never a later save or a walk outside a save.
#include "tests/kernel/job/job_file_test_util.h"
#include "tests/kernel/output/output_test_util.h"
#include "tests/support/test_fonts.h"

#include <kernel/edit/texts.h>
#include <kernel/job/layers.h>
#include <kernel/output/job_info.h>

#include <appcore/font_caching.h>
#include <appcore/text_font_visitor.h>
#include <appcore/text_parameters.h>
#include <xmllib/xml.h>

#include <set>
#include <string>
#include <vector>

using namespace OutputTest;

namespace {

class SavedFontListsTest : public OutputFixture {
 protected:
  void SetUp() override {
    OutputFixture::SetUp();
    TestSupport::UseTestFonts();
    TivaneCore::ResetFontList();
    ASSERT_EQ(texfonini(), 0);
    mLayer = laynew(mJob, "Texts", 1, nullptr);
    ASSERT_NE(mLayer, nullptr);
  }

  // A text "Ab" in `font` on the job's layer.
  QorDB::Object* AddText(const char* font) {
    EXPECT_EQ(texbeg(5000, 7000), 0);
    std::vector<int> parameters(TivaneCore::kTextParameterCount);
    TivaneCore::texparres(parameters.data());
    parameters[TivaneCore::kTextFont] = texfon(mJob, font);
    parameters[TivaneCore::kTextSize] = 2048;
    parameters[TivaneCore::kTextPaint] = 1;
    texadd(parameters.data(), "Ab");
    QorDB::Object* text = texend(mJob);
    EXPECT_NE(text, nullptr);
    if (text) QorDB::objins(mLayer, text);
    return text;
  }

  struct Lists {
    std::string packet;            // the XMP packet as saved
    std::set<std::string> ticket;  // the font names of the saved ticket
  };

  // Saves the job as `name` and reads the two font lists back.
  Lists Save(const std::string& name) {
    const auto path = ScratchPath(name);
    SaveTivaneFileOptions options;
    EXPECT_EQ(TestJobFile::WriteJob(mJob, path, options), 0);
    Lists lists;
    const std::vector<uint8_t> bytes = TestJobFile::ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t begin = text.find("<?xpacket begin");
    const size_t end = text.find("<?xpacket end", begin);
    EXPECT_NE(end, std::string::npos) << name << " holds no XMP packet";
    if (end != std::string::npos) lists.packet = text.substr(begin, end - begin);
    jobstr* read = jobnew(false);
    EXPECT_NE(read, nullptr);
    ReadOptions readOptions;
    EXPECT_EQ(TestJobFile::ReadInto(read, path, readOptions), 0);
    const Xml::Element* ticket =
        read && read->jobInfo ? read->jobInfo->GetRoot()->getElement("kvs.job.ticket") : nullptr;
    const Xml::Element* fonts = ticket ? ticket->getElement("Fonts") : nullptr;
    EXPECT_NE(fonts, nullptr) << name << " holds no ticket with fonts";
    for (size_t i = 0; fonts && i < fonts->GetChildCount(); ++i) {
      lists.ticket.insert(fonts->GetChild(i)->getAttributeValue("Name"));
    }
    return lists;
  }

  // The fonts a walk outside any save reports, as the packet asks them.
  std::set<std::string> WalkedFonts() {
    std::set<std::string> names;
    TivaneCore::TextFontVisitor used(0x20000, 0, 0x20000, 0, true, true);
    used.ProcessUsedFonts(jobGetSpahan(mJob), mJob->fontCache,
                          [&](const std::string& name, int) { names.insert(name); });
    return names;
  }

  static bool Names(const std::string& packet, const std::string& font) {
    return packet.find(">" + font + "<") != std::string::npos ||
           packet.find("\"" + font + "\"") != std::string::npos;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(SavedFontListsTest, EachSaveListsTheFontsItsTextsDrawWithThen) {
  AddText("DejaVuSans");
  const Lists first = Save("first.job");
  EXPECT_EQ(first.ticket, (std::set<std::string>{"DejaVuSans"}));
  EXPECT_TRUE(Names(first.packet, "DejaVuSans")) << first.packet;
  EXPECT_FALSE(Names(first.packet, "DejaVuSerif")) << first.packet;

  // An edit between two saves: the second lists the new font in both blocks.
  QorDB::Object* serif = AddText("DejaVuSerif");
  const Lists second = Save("second.job");
  EXPECT_EQ(second.ticket, (std::set<std::string>{"DejaVuSans", "DejaVuSerif"}));
  EXPECT_TRUE(Names(second.packet, "DejaVuSans")) << second.packet;
  EXPECT_TRUE(Names(second.packet, "DejaVuSerif")) << second.packet;

  // And after the text is taken out again, neither the next save nor a
  // walk outside a save remembers it.
  delete serif;  // taken out of its layer first
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSans"}));
  const Lists third = Save("third.job");
  EXPECT_EQ(third.ticket, (std::set<std::string>{"DejaVuSans"}));
  EXPECT_FALSE(Names(third.packet, "DejaVuSerif")) << third.packet;
}

TEST_F(SavedFontListsTest, AJobWithoutJobInformationLeavesNoFontsRemembered) {
  // Without job information no block after the packet would close a memo.
  delete mJob->jobInfo;
  mJob->jobInfo = nullptr;
  AddText("DejaVuSans");
  const auto path = ScratchPath("plain.job");
  SaveTivaneFileOptions options;
  ASSERT_EQ(TestJobFile::WriteJob(mJob, path, options), 0);
  AddText("DejaVuSerif");
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSans", "DejaVuSerif"}));
}

TEST_F(SavedFontListsTest, AnOpenMemoAnswersOnlyWalksOfTheSameSettings) {
  AddText("DejaVuSans");
  QorDB::Object* tree = jobGetSpahan(mJob);
  TivaneCore::TextFontVisitor::OpenMemo(tree);
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSans"}));
  // While open the memo answers the same walk from the first (the opener
  // promised no change) ...
  AddText("DejaVuSerif");
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSans"}));
  // ... but not a walk of other settings, which walks afresh.
  std::set<std::string> named;
  TivaneCore::TextFontVisitor all(0x20000, 0, 0x20000, 0, true, false);
  all.ProcessUsedFonts(tree, mJob->fontCache,
                       [&](const std::string& name, int) { named.insert(name); });
  EXPECT_EQ(named, (std::set<std::string>{"DejaVuSans", "DejaVuSerif"}));
  // Opened anew or closed, it forgets.
  TivaneCore::TextFontVisitor::OpenMemo(tree);
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSans", "DejaVuSerif"}));
  TivaneCore::TextFontVisitor::CloseMemo(tree);
  delete mLayer->getHeader();
  EXPECT_EQ(WalkedFonts(), (std::set<std::string>{"DejaVuSerif"}));
}

}  // namespace
