// DTDs made in code: their text form, validation through libxml2 checked
// against xmllint on the written document, numbers and streams.
#include <xmllib/xml.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using Xml::AttributeKind;
using Xml::Document;
using Xml::Dtd;
using Xml::Element;
using Xml::Occurrence;

// <!ELEMENT order (Size?, Item*, (A|B)?)> with "Item" EMPTY carrying a
// required "Code" and an optional "Name".
std::unique_ptr<Dtd> MakeDtd() {
  // Declarations are written in the order of these calls, and
  // DeclarationsAreWrittenInOrderAsTheInternalSubset compares the whole text, so moving a line
  // here breaks that test. An element declared by name alone is written as (#PCDATA).
  auto dtd = std::make_unique<Dtd>("order");
  dtd->addElementDecl("Size");
  dtd->addElementDecl("Item", std::make_unique<Xml::EmptySpec>());
  dtd->addAttributeDecl("Item", "Name", AttributeKind::kCDataImplied);
  dtd->addAttributeDecl("Item", "Code", AttributeKind::kCDataRequired);
  dtd->addElementDecl("A");
  dtd->addElementDecl("B");
  // A single child name with an occurrence is written as a group of one, here (Item)*, so an empty
  // List is valid.
  dtd->addElementDecl("List", "Item", Occurrence::kAny);
  auto choice = std::make_unique<Xml::ChoiceSpec>(Occurrence::kOptional);
  choice->add("A").add("B");
  auto model = std::make_unique<Xml::SeqSpec>();
  // The choice is moved into the sequence, so both alternatives have to be added before this line.
  // List has no occurrence of its own and must therefore appear exactly once, which several cases
  // below rely on.
  model->add("Size", Occurrence::kOptional).add("List").add(std::move(choice));
  dtd->addElementDecl("order", std::move(model));
  return dtd;
}

// The written document checked by xmllint: true when it says valid.
bool XmllintAccepts(const std::string& text) {
  // The process id keeps test programs that run at the same time from sharing a file. Calls within
  // one process reuse the name one after another.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tivane_dtd_" + std::to_string(::getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path) << text;
  const std::string command = "xmllint --noout --valid '" + path.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::filesystem::remove(path);
  // A shell that cannot find xmllint also gives a nonzero status, so without the tool the cases
  // expected to be valid fail.
  return status == 0;
}

TEST(DtdTest, DeclarationsAreWrittenInOrderAsTheInternalSubset) {
  EXPECT_EQ(MakeDtd()->ToText(),
            "<!ELEMENT Size (#PCDATA)>\n"
            "<!ELEMENT Item EMPTY>\n"
            "<!ATTLIST Item Name CDATA #IMPLIED>\n"
            "<!ATTLIST Item Code CDATA #REQUIRED>\n"
            "<!ELEMENT A (#PCDATA)>\n"
            "<!ELEMENT B (#PCDATA)>\n"
            "<!ELEMENT List (Item)*>\n"
            "<!ELEMENT order (Size?,List,(A|B)?)>\n");
  Document document(std::make_unique<Element>("order"), MakeDtd());
  const std::string text = document.SaveToString();
  // Only the start is compared, since the full subset was checked above. What matters here is that
  // the bracket opens right after the root name.
  EXPECT_NE(text.find("<!DOCTYPE order [\n<!ELEMENT Size (#PCDATA)>\n"), std::string::npos) << text;
  // Read back, the DOCTYPE names the root.
  EXPECT_EQ(Document::LoadFromString(text)->GetDocTypeName(), "order");
}

TEST(DtdTest, ValidationAgreesWithXmllint) {
  struct Case {
    const char* what;
    // The builders capture nothing, so each lambda converts to a plain function pointer.
    void (*build)(Element& root);
    bool valid;
  };
  const Case cases[] = {
      {"list only", [](Element& root) { root.addElement("List"); }, true},
      {"all parts",
       [](Element& root) {
         root.addElement("Size", 12.5);
         Element* item = root.addElement("List")->addElement("Item");
         // Code is set before Name although it is declared after it; the order of attributes has
         // no effect on validity.
         item->SetAttribute("Code", 7);
         item->SetAttribute("Name", "x");
         root.addElement("B", "b");
       },
       true},
      {"required list missing", [](Element& root) { root.addElement("Size", "1"); }, false},
      {"wrong order",
       [](Element& root) {
         root.addElement("List");
         root.addElement("Size", "1");
       },
       false},
      {"required attribute missing",
       [](Element& root) { root.addElement("List")->addElement("Item"); }, false},
      {"undeclared attribute",
       [](Element& root) {
         // The required Code is present, so the undeclared Other is the only reason for refusal.
         root.addElement("List")->addElement("Item")->SetAttribute("Code", "1");
         root.GetChild(0)->GetChild(0)->SetAttribute("Other", "1");
       },
       false},
      {"undeclared element",
       [](Element& root) {
         root.addElement("List");
         root.addElement("Font");
       },
       false},
      {"both of a choice",
       [](Element& root) {
         // Either A or B alone would be valid after List; (A|B)? takes one of them, not both.
         root.addElement("List");
         root.addElement("A");
         root.addElement("B");
       },
       false},
      {"text in an empty element",
       [](Element& root) {
         Element* item = root.addElement("List")->addElement("Item", "t");
         item->SetAttribute("Code", "1");
       },
       false},
  };
  for (const Case& c : cases) {
    auto root = std::make_unique<Element>("order");
    c.build(*root);
    // The document takes over both the tree and the DTD, so each case needs fresh ones.
    Document document(std::move(root), MakeDtd());
    std::string errors;
    EXPECT_EQ(document.validate(&errors), c.valid) << c.what << ": " << errors;
    // An error text must be there exactly when validation fails.
    EXPECT_EQ(errors.empty(), c.valid) << c.what;
    EXPECT_EQ(XmllintAccepts(document.SaveToString()), c.valid) << c.what;
  }
}

TEST(DtdTest, ADocumentWithoutDtdOrWithAnotherRootDoesNotValidate) {
  EXPECT_FALSE(Document(std::make_unique<Element>("order")).validate());
  // List is declared and may be empty, so the only mismatch is that the DTD is for a root named
  // order. The error has to mention that name.
  auto root = std::make_unique<Element>("List");
  Document other(std::move(root), MakeDtd());
  std::string errors;
  EXPECT_FALSE(other.validate(&errors));
  EXPECT_NE(errors.find("order"), std::string::npos) << errors;
}

TEST(DtdTest, ATreeTooDeepToWalkIsNotValidated) {
  auto dtd = std::make_unique<Dtd>("r");
  // An r may hold one r or none, so the content is valid at every level and only the depth can be
  // the cause of the failure.
  dtd->addElementDecl("r", "r", Occurrence::kOptional);
  auto root = std::make_unique<Element>("r");
  Element* deepest = root.get();
  // addElement returns the new child, so each round goes one level down and the tree ends as a
  // single chain.
  for (int i = 0; i < 100000; ++i) deepest = deepest->addElement("r");
  Document document(std::move(root), std::move(dtd));
  std::string errors;
  EXPECT_FALSE(document.validate(&errors));
  EXPECT_NE(errors.find("nested deeper"), std::string::npos) << errors;
}

TEST(DtdTest, GroupsOfOneCombineTheirOccurrences) {
  // (X?)* accepts two X, (X?)? accepts none and refuses two.
  for (auto [inner, outer, count, valid] :
       {std::tuple{Occurrence::kOptional, Occurrence::kAny, 2, true},
        std::tuple{Occurrence::kOptional, Occurrence::kOptional, 0, true},
        std::tuple{Occurrence::kOptional, Occurrence::kOptional, 2, false},
        std::tuple{Occurrence::kOnce, Occurrence::kOnce, 1, true},
        std::tuple{Occurrence::kOnce, Occurrence::kOnce, 0, false}}) {
    auto dtd = std::make_unique<Dtd>("r");
    dtd->addElementDecl("X");
    // The outer occurrence belongs to the group and the inner one to X. With optional inside and
    // any outside, two X pass because the group repeats and takes one X each time.
    auto group = std::make_unique<Xml::SeqSpec>(outer);
    group->add("X", inner);
    dtd->addElementDecl("r", std::move(group));
    auto root = std::make_unique<Element>("r");
    for (int i = 0; i < count; ++i) root->addElement("X");
    Document document(std::move(root), std::move(dtd));
    EXPECT_EQ(document.validate(), valid) << count;
    EXPECT_EQ(XmllintAccepts(document.SaveToString()), valid) << count;
  }
}

TEST(NumbersTest, FloatsUseTheFixedPrecisionAndIntegersReadStrictly) {
  // The precision is shared by the whole process, so it is put back below. EXPECT failures do not
  // leave the test, so that line is still reached.
  const int saved = Xml::getFloatPrecision();
  Xml::setFloatPrecision(1);
  EXPECT_EQ(Xml::FloatToText(45.0), "45.0");
  // At one decimal -0.01 rounds to zero, and the minus sign must go with it.
  EXPECT_EQ(Xml::FloatToText(-0.01), "0.0");
  Xml::setFloatPrecision(4);
  EXPECT_EQ(Xml::FloatToText(841.88976), "841.8898");
  Element element("e");
  element.SetAttribute("d", 2.5);
  element.SetAttribute("i", -3);
  // A floating-point attribute follows the current precision, while integers are written without
  // decimals.
  EXPECT_EQ(element.getAttributeValue("d"), "2.5000");
  EXPECT_EQ(element.getAttributeValue("i"), "-3");
  EXPECT_EQ(element.addElement("n", 7)->GetText(), "7");
  Xml::setFloatPrecision(saved);

  struct Case {
    const char* text;
    int value;
  };
  // Blanks around the number are accepted, but any other leftover character gives 0, as does a
  // value beyond int. A result of 0 therefore does not tell "0" from bad text. The smallest int is
  // spelled as a subtraction because 2147483648 does not fit an int literal.
  for (const Case& c :
       {Case{"12", 12}, Case{" -7 ", -7}, Case{"+3", 3}, Case{"", 0}, Case{"1.5", 0},
        Case{"12abc", 0}, Case{"abc", 0}, Case{"+-1", 0}, Case{"2147483647", 2147483647},
        Case{"2147483648", 0}, Case{"-2147483648", -2147483647 - 1}}) {
    EXPECT_EQ(Xml::toInt(c.text), c.value) << c.text;
  }
}

TEST(StreamTest, ADocumentWritesItsTextToTheStream) {
  Document document(std::make_unique<Element>("order"), MakeDtd());
  Xml::StringOutStream stream;
  // The cast makes the call go through the base class, as code that only knows an Object would do
  // it.
  static_cast<const Xml::Object&>(document).toStream(stream);
  EXPECT_EQ(stream.GetText(), document.SaveToString());
}

}  // namespace
