#include <basetypes/basetypes.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BasetypesStandInTest, ResultIsSettableAndCallsAreCounted) {
  ZRStandIn::ResetBasetypesStandIn();
  ZRStandIn::SetBasetypesInitResult(false);
  EXPECT_FALSE(__ZR_INITIALIZATION_FUNCTION_basetypes__());
  ZRStandIn::SetBasetypesInitResult(true);
  EXPECT_TRUE(__ZR_INITIALIZATION_FUNCTION_basetypes__());
  EXPECT_EQ(ZRStandIn::BasetypesInitCallCount(), 2);
  ZRStandIn::ResetBasetypesStandIn();
  EXPECT_EQ(ZRStandIn::BasetypesInitCallCount(), 0);
}

TEST(ZR_TURLTest, SplitsIntoProtocolHostAndPath) {
  struct Case {
    const char* text;
    const char* protocol;
    const char* host;
    const char* path;
    const char* asText;  // ToString(false)
  };
  const Case cases[] = {
      {"smb://server/share/jobs/carton.pdf", "smb", "server", "share/jobs/carton.pdf", nullptr},
      {"http://127.0.0.1:8080/zr/DXN?x=1#f", "http", "127.0.0.1:8080", "zr/DXN?x=1#f", nullptr},
      {"file:///Volumes/Jobs/a%20b.pdf", "file", "", "Volumes/Jobs/a%20b.pdf", nullptr},
      {"afp://host", "afp", "host", "", nullptr},
      {"smb://host/", "smb", "host", "", "smb://host"},
      {"svn+ssh://h/p", "svn+ssh", "h", "p", nullptr},
      {"", "", "", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZR_TURL url(c.text);
    EXPECT_EQ(url.GetProtocol(), c.protocol);
    EXPECT_EQ(url.GetHost(), c.host);
    EXPECT_EQ(url.GetPath(), c.path);
    EXPECT_EQ(url.ToString(false), c.asText != nullptr ? c.asText : c.text);
    // What the job-file reader composes from the parts.
    if (!url.IsEmpty()) {
      EXPECT_EQ(ZR_TURL(url.GetProtocol() + "://" + url.GetHost() + "/" + url.GetPath()), url);
    }
  }
}

TEST(ZR_TURLTest, RefusesTextsThatAreNotURLs) {
  const char* cases[] = {"no scheme", "://host/path", "1smb://host",  "sm b://host",
                         "smb:/host", "smb://ho\nst", "/Volumes/Jobs"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ZR_TURL url(text), ZR_TURLError);
  }
}

TEST(ZR_TURLTest, DecodingAndSetters) {
  ZR_TURL url("smb://server/My%20Jobs/100%25%2");
  EXPECT_EQ(url.ToString(true), "smb://server/My Jobs/100%%2");
  url.SetHost("other");
  url.SetPath("/moved/job.pdf");
  EXPECT_EQ(url.GetPath(), "moved/job.pdf");
  url.SetProtocol("afp");
  EXPECT_EQ(url.ToString(false), "afp://other/moved/job.pdf");
  EXPECT_TRUE(ZR_TURL().IsEmpty());
  EXPECT_EQ(ZR_TURL().ToString(false), "");
}

}  // namespace
