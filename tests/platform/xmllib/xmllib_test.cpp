/*
 * Checks the XML layer from text to tree and back, along with editing, searching and copying
 * elements, writing through TreeWriter, and the message handler. Many tests build a tree, save it,
 * load the text and compare the two. The fixture installs RecordMessage for the length of a test
 * and restores the earlier handler afterwards. Because a handler is a plain function without
 * context, it finds the running test's message list through gMessages, which has to be set before
 * a message is expected and cleared before the list goes away.
 */
#include <xmllib/tree_writer.h>
#include <xmllib/utf8.h>
#include <xmllib/xml.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Xml::Document;
using Xml::Element;

// Collects the messages of the XML layer while a test runs.
std::vector<std::string>* gMessages = nullptr;
void RecordMessage(const char* text) {
  // With no list set, messages are dropped.
  if (gMessages != nullptr) {
    gMessages->emplace_back(text);
  }
}

class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is in place before the handler that uses it is installed, and TearDown undoes the
    // two steps in reverse.
    gMessages = &mMessages;
    mPreviousHandler = Xml::Message::InstallMessageHandler(&RecordMessage);
  }
  void TearDown() override {
    Xml::Message::InstallMessageHandler(mPreviousHandler);
    gMessages = nullptr;
  }

  // A job information document with nested elements, attributes and texts
  // that need escaping.
  static std::unique_ptr<Element> MakeJobInfo() {
    auto root = std::make_unique<Element>("kvs.job.info");
    root->SetAttribute("version", "2");
    Element* trim = root->addElement("TrimAndBleedInfo");
    trim->SetAttribute("Top", "-12");
    // Holds the markup characters and both kinds of quote, so escaping inside an attribute value
    // is covered.
    trim->SetAttribute("Note", "a < b & \"c\" 'd'");
    Element* ticket = root->addElement("kvs.job.ticket");
    ticket->addElement("Customer", "Müller & Söhne <GmbH>");
    Element* size = ticket->addElement("Size");
    size->addElement("Vertical", "297");
    size->addElement("Horizontal", "210");
    root->addElement("Empty");
    return root;
  }

  static void ExpectSameTree(const Element& a, const Element& b) {
    EXPECT_EQ(a.GetName(), b.GetName());
    // Attributes are compared as ordered lists, so a changed order counts as a difference.
    EXPECT_EQ(a.GetAttributes(), b.GetAttributes()) << a.GetName();
    EXPECT_EQ(a.GetText(), b.GetText()) << a.GetName();
    // Stops this call when the counts differ, since the loop would otherwise ask b for children it
    // does not have.
    ASSERT_EQ(a.GetChildCount(), b.GetChildCount()) << a.GetName();
    for (size_t i = 0; i < a.GetChildCount(); ++i) {
      ExpectSameTree(*a.GetChild(i), *b.GetChild(i));
    }
  }

  std::vector<std::string> mMessages;
  Xml::Message::Handler mPreviousHandler = nullptr;
};

TEST_F(XmlTest, SaveAndLoadGiveTheSameTree) {
  Document original(MakeJobInfo(), "kvs.job.info");
  const std::string text = original.SaveToString();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // declaration comes first.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("<!DOCTYPE kvs.job.info>"), std::string::npos) << text;

  std::unique_ptr<Document> loaded = Document::LoadFromString(text);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDocTypeName(), "kvs.job.info");
  ASSERT_NE(loaded->GetRoot(), nullptr);
  ExpectSameTree(*original.GetRoot(), *loaded->GetRoot());
  // Saving again gives the same text.
  EXPECT_EQ(loaded->SaveToString(), text);
  EXPECT_TRUE(mMessages.empty());
}

TEST_F(XmlTest, TextBesideChildrenSurvivesARoundTrip) {
  // Leading blanks and the final newline must survive because this text is not whitespace alone;
  // text of whitespace only is dropped on loading, as the last case of ReadsForeignDocuments
  // shows.
  auto root = std::make_unique<Element>("Note", "  spaced text\n");
  root->addElement("Author", "A. Smith");
  Document document(std::move(root));
  std::unique_ptr<Document> loaded = Document::LoadFromString(document.SaveToString());
  EXPECT_EQ(loaded->GetRoot()->GetText(), "  spaced text\n");
  EXPECT_EQ(loaded->GetRoot()->getElement("Author")->GetText(), "A. Smith");
}

TEST_F(XmlTest, DocumentWithoutDocTypeHasNoDocTypeLine) {
  Document document(std::make_unique<Element>("kvs.job.info"));
  const std::string text = document.SaveToString();
  EXPECT_EQ(text.find("DOCTYPE"), std::string::npos);
  EXPECT_EQ(Document::LoadFromString(text)->GetDocTypeName(), "");
}

TEST_F(XmlTest, ReadsForeignDocuments) {
  struct Case {
    const char* text;
    const char* docType;
    const char* rootName;
    const char* rootText;
  };
  const Case cases[] = {
      {"<a>x<![CDATA[<y>]]>z</a>", "", "a", "x<y>z"},
      {"<?xml version=\"1.0\"?><!-- c --><!DOCTYPE kvs.job.ticket [ <!ELEMENT kvs.job.ticket ANY> "
       "]><kvs.job.ticket/>",
       "kvs.job.ticket", "kvs.job.ticket", ""},
      {"\xEF\xBB\xBF<r>&lt;&amp;&#x41;&#66;</r>", "", "r", "<&AB"},
      {"<r>\r\n</r>", "", "r", ""},  // whitespace-only text between tags is not kept
  };
  // The CDATA part joins the text around it: x, <y> and z give "x<y>z". A byte order mark is
  // skipped, and the references &#x41; and &#66; become A and B.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<Document> document = Document::LoadFromString(c.text);
    EXPECT_EQ(document->GetDocTypeName(), c.docType);
    EXPECT_EQ(document->GetRoot()->GetName(), c.rootName);
    EXPECT_EQ(document->GetRoot()->GetText(), c.rootText);
  }
}

TEST_F(XmlTest, BadTextGivesAClearErrorAndAMessage) {
  const char* cases[] = {
      "",
      "   ",
      "just text",
      "<a>",
      "<a></b>",
      "<a><b></a>",
      "<a/><b/>",
      "<a x=1/>",
      "<?xml version=\"1.0\"?>",
      "<a>\n<b>\n</c></a>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    mMessages.clear();
    try {
      Document::LoadFromString(text);
      // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
      // remaining texts run.
      ADD_FAILURE() << "no error";
    } catch (const Xml::ParseError& error) {
      EXPECT_NE(std::string(error.what()).find("XML parse error at line "), std::string::npos)
          << error.what();
      // Exactly one message with the same words as the exception. The count must hold before the
      // first entry is read below.
      ASSERT_EQ(mMessages.size(), 1u);
      EXPECT_EQ(mMessages[0], error.what());
    }
    // The reader reports the same bad text through its return value and error message instead of
    // an exception, and has no document to hand over.
    Xml::DocumentReader reader;
    EXPECT_FALSE(reader.parse(text));
    EXPECT_FALSE(reader.getErrorMessage().empty());
    EXPECT_EQ(reader.extractDocument(), nullptr);
  }
}

TEST_F(XmlTest, ErrorNamesTheLineOfTheFault) {
  try {
    Document::LoadFromString("<a>\n<b>\n</c></a>");
    FAIL() << "no error";
  } catch (const Xml::ParseError& error) {
    EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos) << error.what();
  }
}

TEST_F(XmlTest, DeepNestingIsRefused) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // The limit itself is still accepted; one level more is refused.
  EXPECT_NO_THROW(Document::LoadFromString(nested(Document::kMaxNestingDepth)));
  EXPECT_THROW(Document::LoadFromString(nested(Document::kMaxNestingDepth + 1)), Xml::ParseError);
  // A depth far past the limit must end in the same error and not exhaust the stack.
  EXPECT_THROW(Document::LoadFromString(nested(200000)), Xml::ParseError);
}

TEST_F(XmlTest, ReaderHandsOverTheDocumentOnce) {
  Xml::DocumentReader reader;
  ASSERT_TRUE(reader.parse("<kvs.job.info><kvs.job.ticket/></kvs.job.info>"));
  EXPECT_TRUE(reader.getErrorMessage().empty());
  std::unique_ptr<Document> document = reader.extractDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->GetRoot()->GetName(), "kvs.job.info");
  // The first call gave ownership away, so the second has nothing to return.
  EXPECT_EQ(reader.extractDocument(), nullptr);
}

TEST_F(XmlTest, FindElementSearchesBelowInDocumentOrder) {
  auto root = std::make_unique<Element>("root");
  Element* a = root->addElement("a");
  // This x lies deeper than laterX but comes first in document order. A search level by level
  // would return laterX instead.
  Element* deepX = a->addElement("b")->addElement("x", "deep");
  Element* laterX = root->addElement("x", "later");
  root->SetName("x");  // the element itself is not a candidate

  EXPECT_EQ(root->findElement("x"), deepX);
  EXPECT_EQ(root->findElement("b"), a->GetChild(0));
  EXPECT_EQ(root->findElement("missing"), nullptr);
  EXPECT_EQ(a->findElement("x"), deepX);
  EXPECT_EQ(laterX->findElement("x"), nullptr);

  EXPECT_EQ(root->getElement("x"), laterX);  // direct children only
  // The index counts matching direct children from 0, and root has one x of its own. An index past
  // the end or below 0 gives null.
  EXPECT_EQ(root->getElement("x", 1), nullptr);
  EXPECT_EQ(root->getElement("a", -1), nullptr);
}

TEST_F(XmlTest, ExtractChildDetachesADescendant) {
  Document document(MakeJobInfo());
  Element* root = document.GetRoot();
  Element* ticket = root->findElement("kvs.job.ticket");
  ASSERT_NE(ticket, nullptr);
  Element* size = ticket->findElement("Size");

  // Not below: nothing changes.
  Element stranger("stranger");
  EXPECT_EQ(root->extractChild(&stranger), nullptr);
  EXPECT_EQ(root->extractChild(nullptr), nullptr);
  EXPECT_EQ(root->extractChild(root), nullptr);
  EXPECT_EQ(size->extractChild(ticket), nullptr);  // an ancestor, not a descendant

  // A grandchild can be taken through the root.
  std::unique_ptr<Element> takenSize = root->extractChild(size);
  // The same object is handed over, not a copy, so the pointer size stays usable for as long as
  // takenSize owns it.
  ASSERT_EQ(takenSize.get(), size);
  EXPECT_EQ(takenSize->GetParent(), nullptr);
  EXPECT_EQ(ticket->findElement("Size"), nullptr);
  EXPECT_EQ(takenSize->getElement("Vertical")->GetText(), "297");

  std::unique_ptr<Element> takenTicket = root->extractChild(ticket);
  ASSERT_EQ(takenTicket.get(), ticket);
  EXPECT_EQ(root->findElement("kvs.job.ticket"), nullptr);
  // MakeJobInfo gives the root three children; without the ticket, TrimAndBleedInfo and Empty
  // remain.
  EXPECT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(document.SaveToString().find("Customer"), std::string::npos);

  // A detached element can be given to another parent.
  Element* moved = root->AddChild(std::move(takenTicket));
  EXPECT_EQ(moved->GetParent(), root);
  EXPECT_EQ(root->findElement("Customer")->GetText(), "Müller & Söhne <GmbH>");
}

TEST_F(XmlTest, CloneIsDeepAndDetached) {
  std::unique_ptr<Element> original = MakeJobInfo();
  std::unique_ptr<Element> copy = original->findElement("kvs.job.ticket")->clone();
  EXPECT_EQ(copy->GetParent(), nullptr);
  ExpectSameTree(*original->findElement("kvs.job.ticket"), *copy);
  // Changing the copy must leave the original alone, which would fail if the two shared children.
  copy->findElement("Vertical")->SetText("1");
  EXPECT_EQ(original->findElement("Vertical")->GetText(), "297");
}

TEST_F(XmlTest, AttributesKeepTheirOrderAndCanBeReplaced) {
  Element element("e");
  element.SetAttribute("b", "1");
  element.SetAttribute("a", "2");
  element.SetAttribute("b", "3");
  // Setting b again replaces its value in its first place instead of moving it to the end.
  EXPECT_EQ(element.GetAttributes(), (std::vector<Element::Attribute>{{"b", "3"}, {"a", "2"}}));
  EXPECT_EQ(element.getAttributeValue("a"), "2");
  // A missing attribute reads as an empty string, so FindAttribute or HasAttribute is needed to
  // tell it from one that is present but empty.
  EXPECT_EQ(element.getAttributeValue("c"), "");
  EXPECT_EQ(element.FindAttribute("c"), nullptr);
  EXPECT_TRUE(element.RemoveAttribute("b"));
  EXPECT_FALSE(element.RemoveAttribute("b"));
  EXPECT_FALSE(element.HasAttribute("b"));
}

TEST_F(XmlTest, InvalidNamesCannotBeWritten) {
  const char* badNames[] = {"", "two words", "1st", "a<b"};
  for (const char* name : badNames) {
    SCOPED_TRACE(name);
    mMessages.clear();
    // Elements and attributes accept these names when they are built; the refusal comes on saving.
    Document element(std::make_unique<Element>(name));
    EXPECT_THROW(element.SaveToString(), Xml::WriteError);
    // Counted before the attribute case below is saved, so the single message belongs to the
    // element name.
    EXPECT_EQ(mMessages.size(), 1u);

    auto root = std::make_unique<Element>("ok");
    root->SetAttribute(name, "v");
    Document attribute(std::move(root));
    EXPECT_THROW(attribute.SaveToString(), Xml::WriteError);
  }
  EXPECT_NO_THROW(Document(std::make_unique<Element>("kvs.job-info_2:x")).SaveToString());
  // Letters outside ASCII are allowed in names.
  EXPECT_NO_THROW(Document(std::make_unique<Element>("Größe")).SaveToString());
}

// The writer builds pugixml's tree straight away and writes what a
// Document of the same elements writes: renamed elements, replaced
// attributes, characters XML forbids, bytes that are not UTF-8, empty texts.
TEST_F(XmlTest, TreeWriterWritesWhatTheDocumentWrites) {
  auto root = std::make_unique<Xml::Element>("Parameters");
  Xml::TreeWriter writer("Parameters");
  Xml::Element* users = root->addElement("UserParameters");
  // The writer is steered by node handles where the tree uses Element pointers; each step below is
  // done once on either side.
  const Xml::TreeWriter::Node written = writer.AddChild(writer.Root(), "UserParameters");
  for (const std::string value : {"one\x01 <&>\"", "bad \xFF byte", ""}) {
    Xml::Element* item = users->addElement("UserParameter");
    item->SetAttribute("Name", "first");
    // Name is set twice on both sides, so the replaced value is part of the comparison.
    item->SetAttribute("Name", value);
    item->SetAttribute("Used", "false");
    item->SetText(value);
    const Xml::TreeWriter::Node node = writer.AddChild(written, "UserParameter");
    writer.SetAttribute(node, "Name", "first");
    writer.SetAttribute(node, "Name", value);
    writer.SetAttribute(node, "Used", "false");
    writer.SetText(node, value);
  }
  root->addElement("Server")->SetName("Kexel");
  writer.SetName(writer.AddChild(writer.Root(), "Server"), "Kexel");
  // The two texts must be equal byte for byte, including order and escaping.
  EXPECT_EQ(writer.SaveToString(), Xml::Document(std::move(root)).SaveToString());
  // The writer refuses a bad name as soon as the node is added, while a Document does so on
  // saving. This comes after the comparison so that it cannot affect the written text.
  EXPECT_THROW(writer.AddChild(writer.Root(), "1st"), Xml::WriteError);
}

TEST_F(XmlTest, EmptyDocumentSavesOnlyTheDeclaration) {
  Document document;
  EXPECT_EQ(document.GetRoot(), nullptr);
  const std::string text = document.SaveToString();
  EXPECT_NE(text.find("<?xml"), std::string::npos);
  // A declaration without a root element cannot be read back.
  EXPECT_THROW(Document::LoadFromString(text), Xml::ParseError);
}

// Does without the fixture, whose SetUp would already have replaced the default handler that this
// test wants to see. It therefore has to set and clear gMessages itself.
TEST(XmlMessageTest, HandlerReceivesMessagesAndCanBeReplaced) {
  std::vector<std::string> messages;
  gMessages = &messages;
  Xml::Message::Handler previous = Xml::Message::InstallMessageHandler(&RecordMessage);
  EXPECT_NE(previous, nullptr);  // the default handler
  Xml::Message::Emit("<JobTicket::write> data not validated!");
  // A null message is ignored, so the list below holds one entry.
  Xml::Message::Emit(nullptr);
  EXPECT_EQ(messages, (std::vector<std::string>{"<JobTicket::write> data not validated!"}));

  // Null restores the default handler; our handler gets nothing more.
  EXPECT_EQ(Xml::Message::InstallMessageHandler(nullptr), &RecordMessage);
  // Capturing has to start before the message is sent. The default handler adds the newline.
  testing::internal::CaptureStderr();
  Xml::Message::Emit("to standard error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to standard error\n");
  EXPECT_EQ(messages.size(), 1u);
  gMessages = nullptr;
}

}  // namespace

namespace {

// Characters XML 1.0 forbids are dropped from texts and attribute values,
// and bytes that are not UTF-8 become U+FFFD, so that every saved document
// reads back.
TEST_F(XmlTest, ForbiddenCharactersAreDroppedOnSaving) {
  struct Case {
    std::string text;
    std::string saved;
  };
  // The first literal is split because a hex escape would take the following b as another digit.
  // \xC3 begins a two-byte character that never ends and becomes U+FFFD, whereas \xEF\xBF\xBF is
  // well-formed UTF-8 for U+FFFF, which XML forbids, and is dropped.
  const Case cases[] = {
      {"a\x01" "b\x1F" "c", "abc"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"bad\xFF" "x", "bad\xEF\xBF\xBDx"},
      {"cut\xC3", "cut\xEF\xBF\xBD"},
      {"no\xEF\xBF\xBF" "ne", "none"},
      {"ok \xC3\xA9\xF0\x9F\x98\x80", "ok \xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    auto root = std::make_unique<Element>("r", c.text);
    root->SetAttribute("v", c.text);
    const std::string saved = Document(std::move(root)).SaveToString();
    const auto loaded = Document::LoadFromString(saved);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRoot()->getAttributeValue("v").find('\x01'), std::string::npos);
    // XML readers may normalise raw line ends, and whitespace in attribute values, so the case
    // with a newline is not compared for equality.
    if (c.saved.find('\n') == std::string::npos) {
      EXPECT_EQ(loaded->GetRoot()->GetText(), c.saved);
      EXPECT_EQ(loaded->GetRoot()->getAttributeValue("v"), c.saved);
    }
  }
}

// What saving would change is found before saving: the first text, in
// document order, that is not UTF-8 or holds a character XML forbids.
TEST_F(XmlTest, TextsThatSavingWouldChangeAreNamed) {
  struct Case {
    std::string attribute;
    std::string text;
    std::string child;
    std::string where;  // empty: every text is writable
  };
  // Byte positions count from 1: in "Gr\xFCn" the bad byte is the third. The bytes \xED\xA0\x80
  // encode a surrogate, which UTF-8 does not allow. The last case has a bad attribute and a bad
  // text, and the attribute is named because it is looked at first.
  const Case cases[] = {
      {"ok \xC3\xA9", "tab\tline\ncr\r", "\xE6\x97\xA5\xF0\x9F\x98\x80", ""},
      {"Gr\xFCn", "", "", "attribute v of element r: byte 3 is not UTF-8"},
      {"", "cut\xC3", "", "text of element r: byte 4 is not UTF-8"},
      {"", "", "x\x01", "text of element c: byte 2 holds a character XML cannot carry"},
      {"", "", "no\xEF\xBF\xBF", "text of element c: byte 3 holds a character XML cannot carry"},
      {"\xED\xA0\x80", "\xFF", "", "attribute v of element r: byte 1 is not UTF-8"},  // first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Element root("r", c.text);
    root.SetAttribute("v", c.attribute);
    root.addElement("c", c.child);
    // The starting value shows that the function leaves the string alone when every text can be
    // written.
    std::string where = "untouched";
    EXPECT_EQ(Xml::TextsAreWritable(root, &where), c.where.empty());
    EXPECT_EQ(where, c.where.empty() ? "untouched" : c.where);
  }
}

}  // namespace
