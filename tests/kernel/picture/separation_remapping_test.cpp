// Separation remapping of placed files: the map table, both remappers and
// their answers to the separation events.
#include <kernel/picture/separation_remapping.h>

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <syslib/text.h>

#include <gtest/gtest.h>

namespace {

// A job with the four process separations and one spot colour, made after
// the remappers' handlers were registered.
class RemappingTest : public PaintTest::PaintJobTest {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    seppsini();
    PaintTest::PaintJobTest::SetUp();
    // Stops a test before its body if the job came without its remappers, which the tests
    // dereference unchecked.
    ASSERT_NE(mJob->pdfRemapper, nullptr);
    ASSERT_NE(mJob->psRemapper, nullptr);
  }
  // A reference to the job's live table, so a mapping made through it changes what the remapper
  // answers.
  SepMapTable& PdfTable() { return mJob->pdfRemapper->GetSepMapTable(); }
  // Gives -1 for a name that is not in the table. Upper and lower case are not told apart.
  int PdfIndex(const std::string& name) { return PdfTable().getTableIndex(name); }
};

TEST_F(RemappingTest, CleanPdfRemapperDoesNotRemapUntilAnEntryIsMapped) {
  seppdftyp& pdf = *mJob->pdfRemapper;
  pdf.Clean(mJob);
  EXPECT_TRUE(pdf.Initialized());
  EXPECT_FALSE(pdf.IsRemapping(mJob));
  const int spot = PdfIndex("spot orange");
  const int cyan = PdfIndex("CYAN");
  ASSERT_GE(spot, 0);
  ASSERT_GE(cyan, 0);
  // After Clean an entry maps onto itself and nothing else. That identity does not count as
  // remapping.
  EXPECT_EQ(PdfTable().getSepData(spot)->Targets(), std::vector<int>{spot});
  PdfTable().getSepData(spot)->mapTo(cyan);
  EXPECT_TRUE(pdf.IsRemapping(mJob));
  // The search goes by ascending entry index and cyan also maps onto itself, so the first source
  // found is the lower of the two indexes.
  EXPECT_EQ(PdfTable().getMappedFromSep(cyan, 0), spot < cyan ? spot : cyan);
  pdf.Reset();
  EXPECT_FALSE(pdf.Initialized());
}

TEST_F(RemappingTest, RenamedSeparationKeepsItsMappings) {
  mJob->pdfRemapper->Clean(mJob);
  const int spot = PdfIndex("Spot Orange");
  const int cyan = PdfIndex("Cyan");
  PdfTable().getSepData(spot)->mapTo(cyan);
  Separation(mJob, static_cast<uint32_t>(mSpot)).SetName(QorSys::UTF8ToUni16String("Orange 021"));
  EXPECT_EQ(PdfIndex("Spot Orange"), -1);
  // The entry is renamed in place. Mappings refer to entries by index, so they survive only as
  // long as the index stays the same.
  ASSERT_EQ(PdfIndex("Orange 021"), spot);
  EXPECT_TRUE(PdfTable().getSepData(spot)->isMappedTo(cyan));
  EXPECT_GE(mJob->psRemapper->GetSepMapTable().getTableIndex("Orange 021"), 0);
}

TEST_F(RemappingTest, RemovingASeparationDropsItsEntryAndTheMappingsOntoIt) {
  mJob->pdfRemapper->Clean(mJob);
  const int spot = PdfIndex("Spot Orange");
  const int black = PdfIndex("Black");
  PdfTable().getSepData(black)->mapTo(spot);
  deleteSeparation(mJob, mSpot);
  EXPECT_EQ(PdfIndex("Spot Orange"), -1);
  EXPECT_FALSE(PdfTable().getSepData(black)->isMappedTo(spot));
  // The old index is asked again on purpose: neither black's mapping nor the spot's own identity
  // may still point at it.
  EXPECT_FALSE(PdfTable().isMappedSep(spot));
}

TEST_F(RemappingTest, PostScriptRemapperOnlyClearsTheRemovedSeparationsOwnCells) {
  seppstyp& ps = *mJob->psRemapper;
  ps.Clean(mJob);
  EXPECT_FALSE(ps.IsRemapping(mJob));
  // The first index is the separation the ink comes from, the second the one it prints on.
  ps.matrix[mSpot][mCyan] = true;
  EXPECT_TRUE(ps.IsRemapping(mJob));
  // The handler is called directly, so the spot is still in the job and its leftover cells can be
  // inspected. Only its print flag and its cell on the diagonal are cleared; the mapping onto cyan
  // stays.
  ps.AboutToRemoveSeparation(mJob, mSpot);
  EXPECT_FALSE(ps.print[mSpot]);
  EXPECT_FALSE(ps.matrix[mSpot][mSpot]);
  EXPECT_TRUE(ps.matrix[mSpot][mCyan]);
  EXPECT_TRUE(ps.print[mCyan]);
  // The table follows the matrix: the spot's ink prints on cyan only.
  const SepMapTable& table = ps.GetSepMapTable();
  const int spot = table.getTableIndex("Spot Orange");
  ASSERT_GE(spot, 0);
  // Targets are table indexes, not separation numbers, so cyan has to be looked up by name.
  EXPECT_EQ(table.getSepData(spot)->Targets(), std::vector<int>{table.getTableIndex("Cyan")});
  EXPECT_FALSE(table.getSepData(spot)->isPrint());
}

TEST_F(RemappingTest, MatrixAndTableAgree) {
  seppstyp& ps = *mJob->psRemapper;
  ps.Clean(mJob);
  ps.matrix[mSpot][mMagenta] = true;
  ps.toComposite[mSpot] = true;
  ps.MatrixToTable(mJob);
  // The copy carries its own table. Clearing only its matrix row and composite flag below leaves
  // that table as the one source TableToMatrix can restore them from.
  seppstyp copy = ps;
  // This also wipes the diagonal cell, so finding it set again later shows that the identity
  // mapping made the round trip too.
  copy.matrix[mSpot].fill(false);
  copy.toComposite[mSpot] = false;
  copy.TableToMatrix(mJob);
  EXPECT_TRUE(copy.matrix[mSpot][mMagenta]);
  EXPECT_TRUE(copy.matrix[mSpot][mSpot]);
  EXPECT_TRUE(copy.toComposite[mSpot]);
  EXPECT_TRUE(copy.GetSepMapTable() == ps.GetSepMapTable());
}

TEST(SepMapTable, CompositeInkMapsOnlyTheProcessInksItHas) {
  SepMapTable table;
  const int cyan = table.addSeparation("Cyan", {100, 0, 0, 0}, true, false, true, true);
  const int magenta = table.addSeparation("Magenta", {0, 100, 0, 0}, true, false, true, true);
  const int ink = table.addSeparation("PANTONE 123", {0, 50, 0, 0}, false, false, true, true);
  table.getSepData(ink)->mapTo(kSepMapComposite);
  // The ink's recipe is 0, 50, 0, 0: through the composite it reaches magenta but not cyan, whose
  // share is 0.
  EXPECT_FALSE(table.isMappedSepCmyk(cyan));
  EXPECT_TRUE(table.isMappedSepCmyk(magenta));
  EXPECT_TRUE(table.isMappedSep(kSepMapComposite));
  EXPECT_EQ(table.getTableIndex("cmyk"), kSepMapComposite);
  table.getSepData(magenta)->setPrint(false);
  EXPECT_FALSE(table.AllSeparationsPrinting()) << "magenta is a target through the composite";
  table.getSepData(cyan)->setPrint(false);
  table.getSepData(magenta)->setPrint(true);
  EXPECT_TRUE(table.AllSeparationsPrinting()) << "cyan is no target";
}

TEST(SepMapTable, PrintAllTwiceRestoresAllPrinting) {
  SepMapTable table;
  const int a = table.addSeparation("A", {}, true, false, true, true);
  const int b = table.addSeparation("B", {}, true, false, true, true);
  const int c = table.addSeparation("C", {}, true, false, true, true);
  table.getSepData(a)->mapTo(b);
  // Being mapped onto itself makes C a target. Together with B, which A maps onto, it is what
  // printall switches; A has no source and is left alone.
  table.getSepData(c)->mapTo(c);
  ASSERT_TRUE(table.AllSeparationsPrinting());
  table.printall();
  EXPECT_FALSE(table.getSepData(b)->isPrint());
  EXPECT_FALSE(table.getSepData(c)->isPrint());
  EXPECT_TRUE(table.getSepData(a)->isPrint()) << "not a target";
  table.printall();
  EXPECT_TRUE(table.getSepData(b)->isPrint());
  EXPECT_TRUE(table.getSepData(c)->isPrint());
}

TEST(SepMapTable, CopiesAreDeepAndTheTableHoldsSixtyFour) {
  SepMapTable table;
  for (int i = 0; i < kSepMapSlots; ++i) {
    EXPECT_EQ(table.addSeparation("S" + std::to_string(i), {}, false, false, true, true), i);
  }
  // A full table refuses the next entry with -1 instead of growing.
  EXPECT_EQ(table.addSeparation("one more", {}, false, false, true, true), -1);
  table.getSepData(3)->mapTo(5);
  table.getSepData(3)->mapTo(7);
  SepMapTable copy(table);
  EXPECT_TRUE(copy == table);
  EXPECT_NE(copy.getSepData(3), table.getSepData(3));
  // The latest mapping comes first in the list.
  EXPECT_EQ(copy.getSepData(3)->Targets(), (std::vector<int>{7, 5}));
  // The composite entry is the exception to the deep copy: both tables hand out the same object.
  EXPECT_EQ(copy.getSepData(kSepMapComposite), table.getSepData(kSepMapComposite));
  table.deleteSep(5);
  EXPECT_EQ(table.getSepData(3)->Targets(), std::vector<int>{7});
  EXPECT_TRUE(copy != table);
  const SepMapTable& alias = copy;
  // Assigning a table to itself must not free the entries before they are copied.
  copy = alias;
  EXPECT_EQ(copy.getSepData(3)->Targets(), (std::vector<int>{7, 5}));
  table.getSepData(0)->setShow(false);
  table.getSepData(7)->setShow(false);
  table.getSepData(7)->mapTo(1);
  table.deleteUnUsed();
  EXPECT_EQ(table.getSepData(0), nullptr) << "neither own nor shown, and no target";
  ASSERT_NE(table.getSepData(7), nullptr) << "still a target of entry 3";
  // Entry 7 stays because entry 3 maps onto it, but its own mapping onto entry 1 is dropped.
  EXPECT_EQ(table.getSepData(7)->getFirstInList(), nullptr);
}

TEST(SeparationPatterns, ExcludedListWinsOverIncludedList) {
  seppdftyp pdf;
  pdf.excluded.AddSeparation("PANTONE*");
  pdf.included.AddSeparation("PANTONE 1*");
  pdf.useExcludedList = true;
  pdf.useIncludedList = true;
  // The two lists are asked separately here and both match the name; which one prevails is settled
  // in SeparationExcluded, tested below.
  EXPECT_TRUE(pdf.excluded.IsExcluded("PANTONE 123"));
  EXPECT_TRUE(pdf.included.IsIncluded("PANTONE 123"));
  EXPECT_FALSE(pdf.excluded.IsExcluded("Cyan"));
  pdf.ResetSeparations();
  EXPECT_FALSE(pdf.useExcludedList);
  EXPECT_FALSE(pdf.excluded.IsExcluded("PANTONE 123"));
}

TEST_F(RemappingTest, ExclusionByNameDecidesOutput) {
  seppdftyp& pdf = *mJob->pdfRemapper;
  pdf.Clean(mJob);
  EXPECT_TRUE(pdf.NeedsOutputting(mJob, mSpot));
  pdf.excluded.AddSeparation("Spot*");
  pdf.included.AddSeparation("Spot*");
  pdf.useExcludedList = true;
  pdf.useIncludedList = true;
  // The spot matches both lists, and the excluded one prevails.
  EXPECT_TRUE(pdf.SeparationExcluded(mJob, mSpot));
  EXPECT_FALSE(pdf.NeedsOutputting(mJob, mSpot));
  pdf.useExcludedList = false;
  EXPECT_FALSE(pdf.SeparationExcluded(mJob, mSpot));
  // With only the included list in use, a name that matches none of its patterns counts as
  // excluded, process colours too.
  EXPECT_TRUE(pdf.SeparationExcluded(mJob, mCyan)) << "not in the included list";
}

}  // namespace
