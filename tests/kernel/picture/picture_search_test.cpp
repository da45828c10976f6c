// Finding moved picture files: external pictures of the XMP packet, server
// reachability, folder replacement and mapping, the missing list and
// SMB-safe renaming.
#include <kernel/picture/picture_search.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/picture/picture_queries.h>

#include <appcore/server_reachability.h>
#include <genlib/message.h>
#include <sysio/filref.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fixture that gives each test an empty scratch folder, a recording message sink and search
// settings that no earlier test has touched. The external pictures, folder mapping, folder
// replacement, root folders and missing list are set through free functions and outlive a test, so
// TearDown puts each back. Tests write files with Touch, name them with Ref, call the search and
// compare the reference it fills in.
class PictureSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    // The process id keeps test programs running side by side apart; tests within one process
    // share the name, which is why TearDown removes the whole folder.
    mFolder = std::filesystem::temp_directory_path() /
              ("picture_search_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mPrevious = QorGen::SetMessageSink(&mMessages);
  }
  // Puts the previous sink back while mMessages still exists, so the library is not left with a
  // pointer into a destroyed fixture. The job loop ends only because jobClose takes the job out of
  // what jobGetFirstJob returns.
  void TearDown() override {
    SetXMPExternalPictures({});
    setPictureFileMapping(nullptr);
    TivaneLib::SetPictureFolderReplacement(nullptr, false);
    setPictureRootFolderList({});
    ClearMissingPictures();
    gMakeImageNamesSMBCompatible = 0;
    QorGen::SetMessageSink(mPrevious);
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
    std::filesystem::remove_all(mFolder);
  }
  // Creates the parent folders first, since an ofstream does not. The stream is a temporary that
  // closes at the end of its statement, so the text is written before the path is returned.
  std::filesystem::path Touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
  }
  static QorSys::filref Ref(const std::filesystem::path& path) {
    QorSys::filref ref;
    ref.SetPath(path.string());
    return ref;
  }

  std::filesystem::path mFolder;
  QorGen::RecordingMessageSink mMessages;
  QorGen::MessageSink* mPrevious = nullptr;
};

// The paths are compared from the end and without regard to case. "/server/JOBS/Red/Logo.tif"
// agrees with the near file through "/jobs/red/logo.tif", but with the far one only through
// "/logo.tif". The far file is listed first, so list order cannot explain why the near one wins.
TEST_F(PictureSearchTest, TheExternalPictureWithTheLongerTrailingMatchWins) {
  const std::filesystem::path near = Touch(mFolder / "jobs" / "red" / "logo.tif");
  const std::filesystem::path far = Touch(mFolder / "other" / "blue" / "logo.tif");
  const std::string url = "file://" + mFolder.string();
  QorSys::FileSpec found;
  SetXMPExternalPictures({url + "/other/blue/logo.tif", url + "/jobs/red/logo.tif"});
  EXPECT_EQ(SearchPictureUsingXMP("/server/JOBS/Red/Logo.tif", found), 1);
  EXPECT_EQ(found.GetPath(), near);
  // A tie keeps the first listed.
  EXPECT_EQ(SearchPictureUsingXMP("/server/x/logo.tif", found), 1);
  EXPECT_EQ(found.GetPath(), far);
  // Capital schemes are not external pictures; other names never match.
  SetXMPExternalPictures({"FILE://" + mFolder.string() + "/jobs/red/logo.tif"});
  EXPECT_EQ(SearchPictureUsingXMP("/server/jobs/red/logo.tif", found), 0);
  SetXMPExternalPictures({url + "/jobs/red/logo.tif"});
  EXPECT_EQ(SearchPictureUsingXMP("/server/jobs/red/other.tif", found), 0);
  EXPECT_EQ(SearchPictureUsingXMP("", found), 0);
  // Found through the search too, by the alternative's path.
  QorSys::filref reference = Ref("/gone/logo.tif");
  // The reference is input and output: it goes in as a path that is gone and comes back naming the
  // file found. This test sets neither root folders nor a mapping, so the external picture has to
  // supply the answer.
  EXPECT_EQ(SearchPicture("logo.tif", reference, Ref("/server/jobs/red/logo.tif"), 0, true), 1);
  EXPECT_EQ(reference, Ref(near));
}

TEST_F(PictureSearchTest, AServerIsReachableWhileItListens) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below; a fixed number
  // could already be taken.
  address.sin_port = 0;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // No accept is needed: the system completes connections to a listening socket by itself and
  // queues them.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  EXPECT_TRUE(TivaneCore::IsServerReachable("127.0.0.1", port));
  ::close(listener);
  EXPECT_FALSE(TivaneCore::IsServerReachable("127.0.0.1", port));
  EXPECT_FALSE(TivaneCore::IsServerReachable("", port));
  EXPECT_FALSE(TivaneCore::IsServerReachable("127.0.0.1", 0));
  // The .invalid domain is reserved and never resolves, so this covers a failing name lookup.
  EXPECT_FALSE(TivaneCore::IsServerReachable("no-such-host.invalid", 445, 200));
}

TEST_F(PictureSearchTest, FolderReplacementAndMapping) {
  // The search text matches without regard to case and at each occurrence, so both "/old-folder/"
  // parts of the path change. The second entry has an empty search text and must leave the path
  // alone.
  auto* replacements = new std::vector<TivaneLib::FolderReplacement*>{
      new TivaneLib::FolderReplacement{"/OLD-FOLDER/", "/new-folder/"},
      new TivaneLib::FolderReplacement{"", "ignored"}};
  TivaneLib::SetPictureFolderReplacement(replacements, true);
  EXPECT_TRUE(PictureFolderReplacementOnRead());
  EXPECT_EQ(ApplyPictureFolderReplacement(Ref("/a/old-folder/b/old-folder/c.tif")),
            Ref("/a/new-folder/b/new-folder/c.tif"));
  // Without a list the answer is false, even though the flag passed is true.
  TivaneLib::SetPictureFolderReplacement(nullptr, true);
  EXPECT_FALSE(PictureFolderReplacementOnRead());

  const std::filesystem::path served = Touch(mFolder / "served" / "pics" / "a.tif");
  // One mapping try: the client side as a user would write it, the stored path with forward
  // slashes, and whether the two should meet.
  struct Case {
    const char* client;
    const char* stored;
    bool found;
  };
  // Drive letters match in either case, but a drive needs its backslash: "c:\" meets
  // "/C:/pics/a.tif" and "C:" does not. A share is accepted with or without its two leading
  // backslashes.
  const std::vector<Case> cases = {
      {"Volume:", "/Volume/pics/a.tif", true},
      {"c:\\", "/C:/pics/a.tif", true},
      {"C:", "/C:/pics/a.tif", false},
      {"c:\\", "/D:/pics/a.tif", false},
      {"\\\\srv\\share", "/srv/share/pics/a.tif", true},
      {"srv\\share", "/srv/share/pics/a.tif", true},
      {"srv\\other", "/srv/share/pics/a.tif", false},
  };
  for (const Case& c : cases) {
    std::string server = (mFolder / "served").string();
    // Both sides have to end alike. "c:\" takes in the separator and leaves "pics/a.tif", so the
    // server side needs its own slash; "srv\share" leaves "/pics/a.tif", which brings one along.
    if (std::string(c.client).back() == ':' || std::string(c.client).back() == '\\') server += "/";
    setPictureFileMapping(new std::vector<FileMapping*>{new FileMapping{c.client, server}});
    EXPECT_TRUE(PictureFolderMappingActive());
    // Declared anew for each case, so the isEmpty check shows that a miss filled nothing in, not
    // that an earlier hit was cleared.
    QorSys::filref out;
    EXPECT_EQ(SearchPictureUsingFolderMapping(Ref(c.stored), out), c.found ? 1 : 0) << c.client;
    if (c.found) {
      EXPECT_EQ(out, Ref(served)) << c.client;
    } else {
      EXPECT_TRUE(out.isEmpty()) << c.client;
    }
  }
  // A mapped path too long to look at is not found.
  setPictureFileMapping(
      new std::vector<FileMapping*>{new FileMapping{"C:\\", "/" + std::string(1200, 'x') + "/"}});
  // "C:\" does fit the stored path here, so the miss comes from the length of more than 1200
  // characters and not from the mapping.
  QorSys::filref out;
  EXPECT_EQ(SearchPictureUsingFolderMapping(Ref("/C:/pics/a.tif"), out), 0);
  // A list with no entries counts as no mapping, though the pointer is not null.
  setPictureFileMapping(new std::vector<FileMapping*>{});
  EXPECT_FALSE(PictureFolderMappingActive());
}

// The file lies one level below the root folder, so a hit also shows that subfolders are searched.
// "/gone" stands for a folder that no longer exists, which leaves the root folder list to find the
// file.
TEST_F(PictureSearchTest, TrailingSpacesAndTheAlternativeNameAreSearched) {
  const std::filesystem::path listed = Touch(mFolder / "root" / "sub" / "b.tif");
  setPictureRootFolderList({Ref(mFolder / "root")});
  QorSys::filref reference = Ref("/gone/b.tif  ");
  EXPECT_EQ(SearchPicture("b.tif", reference, {}, 1, true), 1);
  EXPECT_EQ(reference, Ref(listed));
  // No file is called renamed.tif; the hit comes from the name in the alternative reference, and
  // the reference is then set to the file found.
  reference = Ref("/gone/renamed.tif");
  EXPECT_EQ(SearchPicture("renamed.tif", reference, Ref("/gone/b.tif"), 1, true), 1);
  EXPECT_EQ(reference, Ref(listed));
  reference = Ref("/gone/nothing.tif");
  EXPECT_EQ(SearchPicture("nothing.tif", reference, {}, 1, true), 0);
}

TEST_F(PictureSearchTest, AMissingPictureIsListedAndToldOnce) {
  AddMissingPicture(Ref("/gone/a.tif"));
  AddMissingPicture(Ref("/gone/a.tif"));
  AddMissingPicture(Ref("/gone/b.tif"));
  EXPECT_EQ(picmiscou(), 2);
  // Two messages for three calls: the repeated a.tif is neither listed nor reported again.
  EXPECT_EQ(mMessages.Records().size(), 2u);
  // Starts with a stale entry to show that the result replaces the vector's content instead of
  // being appended to it.
  std::vector<QorSys::filref> out = {Ref("/stale")};
  GetMissingPictures(out);
  EXPECT_EQ(out, (std::vector<QorSys::filref>{Ref("/gone/a.tif"), Ref("/gone/b.tif")}));
  // Fetching the list also empties it, so a second fetch would not return the same pictures.
  EXPECT_EQ(picmiscou(), 0);
}

TEST_F(PictureSearchTest, SmbSafeNamesRenameUnlessTheSafeNameExists) {
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  // EPS text instead of Touch's default "x", because the renamed file has to become a picture
  // record that picfilref can look up.
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n%%EOF\n";
  const std::filesystem::path hashed = Touch(mFolder / "a#1.eps", eps);
  QorSys::filref reference = Ref(hashed);
  // The 7 is the caller's current picture number. A rename returns the number of the record for
  // the new name and changes the reference to match: "a#1.eps" becomes "a_1.eps".
  const int renamed = picMakeNameSMBCompatible(job, 7, reference);
  EXPECT_GE(renamed, 0);
  EXPECT_EQ(reference, Ref(mFolder / "a_1.eps"));
  EXPECT_FALSE(std::filesystem::exists(hashed));
  EXPECT_EQ(*picfilref(job, renamed), Ref(mFolder / "a_1.eps"));

  // The safe name exists already: it is used and the other file stays.
  const std::filesystem::path second = Touch(mFolder / "a#1.eps", eps);
  reference = Ref(second);
  // The same number as before shows that the existing record of a_1.eps is used again rather than
  // a second one made.
  EXPECT_EQ(picMakeNameSMBCompatible(job, 7, reference), renamed);
  EXPECT_TRUE(std::filesystem::exists(second));
  // No "#": the number as it was.
  reference = Ref(mFolder / "plain.eps");
  // plain.eps is never written, so the unchanged 7 does not depend on the file being there.
  EXPECT_EQ(picMakeNameSMBCompatible(job, 7, reference), 7);
}

}  // namespace
