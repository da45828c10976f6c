/*
 * Checks how paints stay tied to job parameters: creating a paint bound to a parameter,
 * re-creating it from the parameter's present value, listing or finding the parameter it uses, and
 * cutting the link. Paints, colours and maps are handled as numbers into tables of one job. A
 * change is expected to give a new number and leave the old paint as it was, while an unchanged
 * number means there was nothing to do. The fixture must first give the job its separations,
 * because the colour tests use a separation's parameter. Tests with placed or mapped pictures also
 * write small files into a scratch folder.
 */
#include <kernel/parameters/parameter_paints.h>

#include "kernel/picture/picture_tables_p.h"
#include "tests/kernel/parameters/parameter_test_util.h"
#include "tests/kernel/picture/raster_fixtures.h"

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_channels.h>
#include <kernel/contone/map_store.h>
#include <kernel/job/file_state.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

using TestParameters::JobTest;

namespace {

// The parameter of the second separation in use (magenta with CMYK in use).
constexpr int kPaintsMagentaParameter = 0x02010200;

// Each test gets a new job with four separations in use. The base SetUp has to run first because
// it makes mJob.
class ParameterPaintsTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    SeparationsController::Instance().AddCMYKSeparations(mJob);
    // Puts slots 0 to 3 in use, so that the parameter 0x02010200 means the second of them,
    // magenta. The records must already have been added by the line above.
    for (int slot = 0; slot < 4; ++slot) mJob->separations->records[slot].usage = 1;
  }
  void TearDown() override {
    // artque is global and outlives the job. The last test sets it to 1, which would otherwise
    // carry over into later tests.
    artque = 0;
    JobTest::TearDown();
  }

  // Entries 0 to 3 follow the slot order of the separations set up above; the other 60 stay at
  // 255.
  static std::array<uint8_t, 64> Colour(int c, int m, int y, int k) {
    std::array<uint8_t, 64> values{};
    values.fill(255);
    values[0] = static_cast<uint8_t>(c);
    values[1] = static_cast<uint8_t>(m);
    values[2] = static_cast<uint8_t>(y);
    values[3] = static_cast<uint8_t>(k);
    return values;
  }
  // Copies the 64 values out, so two colours can be compared by content even if they are stored
  // under different numbers. The colour must exist, as the pointer is not checked.
  std::array<uint8_t, 64> ValuesOf(uint16_t colour) const {
    std::array<uint8_t, 64> values{};
    const uint8_t* present = colsep(mJob, colour);
    std::copy(present, present + 64, values.begin());
    return values;
  }
  const paityp& Record(uint16_t paint) const { return *paipoi(mJob, paint); }

  // A placed-file paint of a picture whose file is `file`, linked to a user
  // parameter holding `value`.
  uint16_t PlacedPaint(const std::filesystem::path& file, const std::string& value) {
    auto record = std::make_unique<picturetyp>();
    record->fileRef.SetPath(file.string());
    const int picture = AddPictureRecord(mJob, PictureKind::kEps, std::move(record));
    // Id 0 looks the key up among the live user parameters and makes a new one only if none
    // matches. A second call in the same job would therefore share this parameter and overwrite
    // its value.
    const int parameter = parkey(mJob, 0, "Picture", "", 0);
    SetParameterStringValue(mJob, parameter, value);
    const int geometry[6] = {1, 0, 0, 1, 0, 0};
    // The link to the parameter is read back as par2 and the final argument, 2, as par1. A flat
    // paint keeps its link in par1 instead, so the meaning of these fields depends on the kind of
    // paint.
    return painewepsfpar(mJob, 0, static_cast<uint16_t>(picture), parameter, nullptr, geometry, 0,
                         kOpaque, Normal, kNoSoftMask, kPaintNoScreen, 2);
  }
};

TEST_F(ParameterPaintsTest, FlatAndVignettePaintsFollowTheirColourParameters) {
  const auto cyan = Colour(100, 0, 0, 0);
  const auto yellow = Colour(0, 0, 100, 0);
  // Not linked: never changed.
  const uint16_t plain = painewflat(mJob, 0, cyan.data(), kOpaque, Normal, kNoSoftMask,
                                    kPaintNoScreen, false);
  // Id 0 stands for every parameter, so even the widest update must return an unbound paint's own
  // number.
  EXPECT_EQ(paiupdpar(mJob, plain, 0, true), plain);

  // Linked: re-created from the parameter, the link kept or dropped.
  const uint16_t linked = painewflatpar(mJob, 0, cyan.data(), kPaintsMagentaParameter, kOpaque,
                                        Normal, kNoSoftMask, kPaintNoScreen, false);
  // The stored colour is cyan 100, but the parameter stands for magenta. The update replaces the
  // whole colour: entry 0 goes from 100 to 0 and entry 1 from 0 to 100.
  const uint16_t kept = paiupdpar(mJob, linked, kPaintsMagentaParameter, true);
  ASSERT_NE(kept, linked);
  EXPECT_EQ(ValuesOf(Record(kept).col)[1], 100);
  EXPECT_EQ(ValuesOf(Record(kept).col)[0], 0);
  EXPECT_EQ(Record(kept).par1, kPaintsMagentaParameter);
  // Starts again from the first paint, which still has its link because the earlier update made a
  // separate one. With false, the colour is still taken from the parameter but the new paint is no
  // longer bound.
  const uint16_t dropped = paiupdpar(mJob, linked, kPaintsMagentaParameter, false);
  EXPECT_EQ(Record(dropped).par1, 0);
  EXPECT_EQ(paiupdpar(mJob, linked, 0x02010300, true), linked) << "another id";

  // A vignette with only its second colour linked keeps its first colour.
  const uint16_t vignette =
      painewlincirpar(mJob, kPaintLinear, 0, cyan.data(), 0, yellow.data(),
                      kPaintsMagentaParameter, 0, 0, 1000, 1000, 0, kOpaque, Normal, kNoSoftMask,
                      kPaintNoScreen);
  // Stops here if the kind is wrong, since ref holds the second colour only for a vignette; for a
  // mapped image it is the map number.
  ASSERT_EQ(Record(vignette).fla, kPaintLinear);
  const uint16_t updated = paiupdpar(mJob, vignette, 0, true);
  ASSERT_NE(updated, vignette);
  EXPECT_EQ(ValuesOf(Record(updated).col), ValuesOf(Record(vignette).col));
  EXPECT_EQ(ValuesOf(Record(updated).ref)[1], 100);
  // The yellow 100 of the old second colour is gone, so the parameter's colour replaces it and is
  // not mixed in.
  EXPECT_EQ(ValuesOf(Record(updated).ref)[2], 0);
  EXPECT_EQ(Record(updated).par2, kPaintsMagentaParameter);

  std::set<int> ids;
  GetParameterIDsInPaint(mJob, vignette, ids);
  // The first colour was created with parameter 0, meaning no link, and that 0 must not turn up as
  // an id.
  EXPECT_EQ(ids, std::set<int>{kPaintsMagentaParameter});
  EXPECT_TRUE(FindParameterInPaint(mJob, vignette, kPaintsMagentaParameter));
  EXPECT_FALSE(FindParameterInPaint(mJob, vignette, 5));
  EXPECT_FALSE(FindParameterInPaint(nullptr, vignette, kPaintsMagentaParameter));
}

// A paint said not to follow a parameter is given back untouched by its
// update (an update may then be left out); one bound to it is said to follow.
TEST_F(ParameterPaintsTest, PaintsThatFollowNoParameterStayAsTheyAre) {
  const auto cyan = Colour(100, 0, 0, 0);
  const auto yellow = Colour(0, 0, 100, 0);
  const int other = 0x02010300;
  const uint16_t plain =
      painewflat(mJob, 0, cyan.data(), kOpaque, Normal, kNoSoftMask, kPaintNoScreen, false);
  const uint16_t flat = painewflatpar(mJob, 0, cyan.data(), kPaintsMagentaParameter, kOpaque,
                                      Normal, kNoSoftMask, kPaintNoScreen, false);
  const uint16_t vignette =
      painewlincirpar(mJob, kPaintLinear, 0, cyan.data(), 0, yellow.data(),
                      kPaintsMagentaParameter, 0, 0, 1000, 1000, 0, kOpaque, Normal, kNoSoftMask,
                      kPaintNoScreen);
  const uint16_t plainVignette =
      painewlincirpar(mJob, kPaintCircular, 0, cyan.data(), 0, yellow.data(), 0, 0, 0, 1000, 1000,
                      0, kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
  const uint16_t placed = PlacedPaint(TestParameters::ScratchPath("missing.eps"), "");
  struct Case {
    const char* name;
    uint16_t paint;
    int id;
    bool follows;
  };
  const Case cases[] = {
      {"fixed paint", 0, 0, false},
      {"plain flat", plain, 0, false},
      {"bound flat, every parameter", flat, 0, true},
      {"bound flat, its parameter", flat, kPaintsMagentaParameter, true},
      {"bound flat, another parameter", flat, other, false},
      {"bound vignette", vignette, 0, true},
      {"bound vignette, another parameter", vignette, other, false},
      {"plain vignette", plainVignette, 0, false},
      {"placed file, another parameter", placed, other, false},
  };
  // Ties the question to the update: where the answer is no, the update must hand back the same
  // number, which is what allows a caller to skip it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PaintFollowsParameter(mJob, c.paint, c.id), c.follows);
    if (!c.follows) {
      EXPECT_EQ(paiupdpar(mJob, c.paint, c.id, true), c.paint);
    }
    // This direction holds for the rows here because their stored colour differs from the
    // parameter's. It is no general rule: a placed file that already shows the file its parameter
    // names keeps its number, as the last test expects.
    if (c.follows) {
      EXPECT_NE(paiupdpar(mJob, c.paint, c.id, true), c.paint);
    }
  }
}

// A job with plain paints only has none that follows a parameter; one bound
// paint is enough for it to have one.
TEST_F(ParameterPaintsTest, AJobHasAPaintThatFollowsOnceOneIsBound) {
  const auto cyan = Colour(100, 0, 0, 0);
  painewflat(mJob, 0, cyan.data(), kOpaque, Normal, kNoSoftMask, kPaintNoScreen, false);
  // Has to be asked before the bound paint is made, because the answer covers the job's whole
  // paint table.
  EXPECT_FALSE(AnyPaintFollowsParameter(mJob, 0));
  painewflatpar(mJob, 0, cyan.data(), kPaintsMagentaParameter, kOpaque, Normal, kNoSoftMask,
                kPaintNoScreen, false);
  EXPECT_TRUE(AnyPaintFollowsParameter(mJob, 0));
  EXPECT_TRUE(AnyPaintFollowsParameter(mJob, kPaintsMagentaParameter));
  EXPECT_FALSE(AnyPaintFollowsParameter(mJob, 0x02010300));
  EXPECT_FALSE(AnyPaintFollowsParameter(nullptr, 0));
}

// Unlinking returns the given number when there is no link to cut, the job is null or the paint is
// unknown; otherwise it returns a paint without the link.
TEST_F(ParameterPaintsTest, UnlinkingGivesThePaintWithoutParameters) {
  EXPECT_EQ(UnlinkParametersOnPaint(mJob, 6), 6);
  EXPECT_EQ(UnlinkParametersOnPaint(nullptr, 10000), 10000);
  EXPECT_EQ(UnlinkParametersOnPaint(mJob, 64000), 64000) << "unknown paint";
  const auto cyan = Colour(100, 0, 0, 0);
  const uint16_t linked = painewflatpar(mJob, 0, cyan.data(), kPaintsMagentaParameter, kOpaque,
                                        Normal, kNoSoftMask, kPaintNoScreen, false);
  const int unlinked = UnlinkParametersOnPaint(mJob, linked);
  ASSERT_NE(unlinked, linked);
  EXPECT_EQ(Record(static_cast<uint16_t>(unlinked)).par1, 0);
  // Unlike an update that drops the link, unlinking does not read the parameter: the colour stays
  // the stored cyan and does not become magenta.
  EXPECT_EQ(Record(static_cast<uint16_t>(unlinked)).col, Record(linked).col);
  EXPECT_EQ(UnlinkParametersOnPaint(mJob, unlinked), unlinked);

  // A placed file keeps its page box; only the picture-file link goes.
  const auto file = TestParameters::ScratchPath("present.eps");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the paint is made.
  std::ofstream(file) << "%!PS";
  const uint16_t placed = PlacedPaint(file, file.string());
  const int placedFree = UnlinkParametersOnPaint(mJob, placed);
  EXPECT_EQ(Record(static_cast<uint16_t>(placedFree)).par2, 0);
  EXPECT_EQ(Record(static_cast<uint16_t>(placedFree)).par1, 2);

  // A mapped image whose map has channel parameters gets a map without them.
  auto ownStore = std::make_unique<mapstr>();
  mapstrini(ownStore.get(), mJob);
  // Comes before the slot is overwritten, since afterwards the job could no longer reach its
  // earlier store. From then on the job only borrows the store, which ownStore still owns.
  mapjobclo(mJob);
  mJob->slots[jobstr::kSlotMaps] = ownStore.get();
  mapstr* store = ownStore.get();
  store->maps.emplace_back();
  const auto map = static_cast<uint16_t>(store->maps.size() - 1);
  int parameters[kMapSlotCount] = {};
  parameters[1] = 7;
  // The map does not hold the ids themselves but the number of a parameter set, here one with id 7
  // for channel 1 and 0, no parameter, elsewhere.
  store->maps[map].parameterSet = static_cast<uint16_t>(mapparnew(mJob, parameters));
  const int geometry[6] = {1, 0, 0, 1, 0, 0};
  const uint16_t mapped =
      painewmap(mJob, 0, map, geometry, kOpaque, Normal, kNoSoftMask, kPaintNoScreen);
  std::set<int> ids;
  GetParameterIDsInPaint(mJob, mapped, ids);
  EXPECT_EQ(ids, std::set<int>{7});
  const int mappedFree = UnlinkParametersOnPaint(mJob, mapped);
  // A paint names its map by number, so a map without parameters also calls for a new paint.
  ASSERT_NE(mappedFree, mapped);
  EXPECT_FALSE(FindParameterInPaint(mJob, static_cast<uint16_t>(mappedFree), 7));
  // ownStore is destroyed when the test body ends, before TearDown closes the job, so the job must
  // not still point to it then.
  mJob->slots[jobstr::kSlotMaps] = nullptr;
}

// A mapped image whose black channel comes from the file a parameter names
// takes the new file when the parameter changes, keeps the link when asked,
// and keeps its file when the parameter names none.
TEST_F(ParameterPaintsTest, MappedChannelFilesFollowTheirParameters) {
  const auto first = TestParameters::ScratchPath("first.tif");
  const auto second = TestParameters::ScratchPath("second.tif");
  // Both files get the same bytes, so only the path can tell which one a paint shows.
  for (const auto& path : {first, second}) {
    const std::vector<uint8_t> bytes = RasterFixtureTiff(8, 8, 1, 0, 300);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  const int parameter = parkey(mJob, 0, "Channel", "", 0);
  SetParameterStringValue(mJob, parameter, first.string());
  QorSys::filref ref;
  ref.SetPath(first.string());
  const uint8_t mixes[kMapSlotCount] = {};
  const int map = mapdatfilsep(mJob, ref, 3, 0, 255, 0, parameter, mixes);
  // A negative result means no map was made. It has to be ruled out before the cast to uint16_t,
  // which would turn it into a large map number.
  ASSERT_GE(map, 0);
  const int geometry[6] = {1, 0, 0, 1, 0, 0};
  const uint16_t paint = painewmap(mJob, 0, static_cast<uint16_t>(map), geometry, kOpaque, Normal,
                                   kNoSoftMask, kPaintNoScreen);
  // Goes from the paint to its map through ref, then to the element of channel 3 (black) and that
  // element's file. The result is empty when the channel has no element or the element has no
  // file.
  const auto blackFile = [&](uint16_t p) {
    const int element = mapelenum(mJob, Record(p).ref, 3);
    const QorSys::filref* file = element < 0 ? nullptr : mapfilref(mJob, element);
    return file ? file->getFullPathAsUtf8() : std::string();
  };
  ASSERT_EQ(blackFile(paint), first.string());

  SetParameterStringValue(mJob, parameter, second.string());
  // Changing the value does not touch the paint; this call applies it. The new paint must refer to
  // a different map, because the old one is expected to show the first file still.
  const uint16_t updated = paiupdpar(mJob, paint, parameter, true);
  ASSERT_NE(updated, paint);
  EXPECT_EQ(Record(updated).fla, kPaintMapped);
  EXPECT_EQ(blackFile(updated), second.string());
  EXPECT_EQ(mappicpar(mJob, Record(updated).ref, 3), parameter);
  EXPECT_EQ(Record(updated).opa, Record(paint).opa);
  EXPECT_EQ(blackFile(paint), first.string()) << "the old paint still shows the old file";
  const uint16_t unlinked = paiupdpar(mJob, paint, parameter, false);
  EXPECT_EQ(blackFile(unlinked), second.string());
  EXPECT_EQ(mappicpar(mJob, Record(unlinked).ref, 3), 0);

  SetParameterStringValue(mJob, parameter, "/no/such/channel.tif");
  // The update starts from the paint that already shows the second file, so falling back means
  // keeping that one and not the first.
  EXPECT_EQ(blackFile(paiupdpar(mJob, updated, parameter, true)), second.string());
  EXPECT_EQ(paiupdpar(mJob, updated, parameter + 1, true), updated) << "another parameter";
}

// Covers a parameter that names the file already shown, the search for a picture by bare name or
// foreign path, and the message when nothing is found.
TEST_F(ParameterPaintsTest, PlacedFilesAreFoundByPathAndByNameInTheJobFolder) {
  const auto file = TestParameters::ScratchPath("present.eps");
  std::ofstream(file) << "%!PS";
  // The parameter names the file the paint shows: the same paint.
  const uint16_t placed = PlacedPaint(file, file.string());
  EXPECT_EQ(paiupdpar(mJob, placed, 0, true), placed);

  // A bare name is found in the folder the job was opened from.
  filrefori(mJob)->SetPath((file.parent_path() / "job.job").string());
  QorSys::filref found;
  ASSERT_TRUE(TivaneLib::Parameters::findPictureFile(mJob, "present.eps", found, nullptr));
  EXPECT_EQ(found.getFullPathAsUtf8(), file.string());
  // A backslash is an ordinary character in a POSIX path, so the search has to split off
  // present.eps itself before it can look in the job's folder.
  ASSERT_TRUE(TivaneLib::Parameters::findPictureFile(mJob, "C:\\art\\present.eps", found, nullptr));
  EXPECT_EQ(found.getFullPathAsUtf8(), file.string());

  // Missing: interactive runs stay silent, others report the path as a value.
  EXPECT_FALSE(TivaneLib::Parameters::findPictureFile(mJob, "/no/such %s%n.eps", found, nullptr));
  EXPECT_TRUE(mMessages.Texts().empty());
  // A value other than 0 marks a run that is not interactive, in which a failed search must leave
  // a message.
  artque = 1;
  EXPECT_FALSE(TivaneLib::Parameters::findPictureFile(mJob, "/no/such %s%n.eps", found, nullptr));
  // Exactly one message also confirms that the earlier silent search added none.
  ASSERT_EQ(mMessages.Texts().size(), 1u);
  // The path contains %s and %n on purpose. They must come out unchanged, which fails if the path
  // is ever used as part of a printf format.
  EXPECT_EQ(mMessages.Texts()[0], "Cannot find picture: /no/such %s%n.eps");
}

}  // namespace
