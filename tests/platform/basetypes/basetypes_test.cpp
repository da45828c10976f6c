#include <basetypes/basetypes.h>
#include <basetypes/zr_values.h>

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
  // A scheme has to be there, start with a letter, hold no blank and be followed by two slashes; a
  // line break in the host is refused too.
  const char* cases[] = {"no scheme", "://host/path", "1smb://host",  "sm b://host",
                         "smb:/host", "smb://ho\nst", "/Volumes/Jobs"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ZR_TURL url(text), ZR_TURLError);
  }
}

TEST(ZR_TURLTest, DecodingAndSetters) {
  // %20 and %25 decode to a blank and a percent sign, but the last %2 lacks a digit and stays as
  // it is, so 100%25%2 becomes 100%%2.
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

namespace {

TEST(ZRValuesTest, JsonFormRoundTripsAndIsPinned) {
  ZR_TDict dict;
  dict.emplace("M", "ij");
  dict.emplace("P1", ZR_TURL("smb://srv/a%5fb"));
  dict.emplace("T", ZR_TTime::FromString("2026-03-01T12:30:00Z"));
  // A tree keeps its entries in the order given, b before a, and is written as a list of pairs;
  // the dictionary's own keys come out sorted.
  dict.emplace("Tree", ZR_TTree{{"b", 1}, {"a", ZR_TAny::Null()}});
  dict.emplace("X", ZR_TAny::Illegal());
  dict.emplace("A", ZR_TArray{true, 1.5, -2});
  const std::string json = ZR_EncodeJSON(ZR_TAny(dict));
  EXPECT_EQ(json, R"({"A":[true,1.5,-2],"M":"ij","P1":{"$url":"smb://srv/a%5fb"},)"
                  R"("T":{"$time":"2026-03-01T12:30:00Z"},"Tree":{"$tree":[["b",1],["a",null]]},)"
                  R"("X":{"$illegal":true}})");
  EXPECT_EQ(ZR_DecodeJSON(json), ZR_TAny(dict));
  EXPECT_EQ(ZR_DecodeJSON(R"({"u":{"$url":"//host/p"}})").AsDict().at("u").AsURL().GetHost(),
            "host");
}

TEST(ZRValuesTest, MalformedAndOversizedRepliesThrow) {
  // 64 nested arrays are the deepest accepted text; 65 throw below.
  const std::string deepest = std::string(64, '[') + std::string(64, ']');
  EXPECT_NO_THROW(ZR_DecodeJSON(deepest));
  const char* bad[] = {"",
                       "[1,",
                       "{\"$url\": 5}",
                       "{\"$time\": \"2026-03-01 12:30\"}",
                       "{\"$tree\": [[1, 2]]}",
                       "{\"$illegal\": false}",
                       "{\"$url\": \"no scheme\"}"};
  for (const char* text : bad) EXPECT_THROW(ZR_DecodeJSON(text), ZR_TValueError) << text;
  EXPECT_THROW(ZR_DecodeJSON(std::string(65, '[') + std::string(65, ']')), ZR_TValueError);
  EXPECT_THROW(ZR_DecodeJSON(std::string(kZRMaxJSONBytes + 1, ' ')), ZR_TValueError);
  // Casts name the type.
  EXPECT_THROW(ZR_TAny(1).AsString(), ZR_TValueError);
  EXPECT_THROW(ZR_TAny("x").AsDict(), ZR_TValueError);
  // A time with fields out of range is read and kept invalid.
  const ZR_TTime invalid = ZR_TTime::FromString("2026-02-30T25:00:00Z");
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_TRUE(ZR_TTime::FromString("2024-02-29T23:59:59Z").IsValid());
}

}  // namespace
