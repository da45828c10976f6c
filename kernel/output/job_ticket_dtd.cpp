// The DTD of the job ticket and the ticket written as a document of its own.
#include <kernel/output/job_ticket.h>

#include <xmllib/document.h>
#include <xmllib/dtd.h>
#include <xmllib/message.h>
#include <xmllib/numbers.h>
#include <xmllib/utf8.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

using Xml::AttributeKind;
using Xml::Occurrence;

// These three cover what the content models below need: exactly one, at most one, or any number
// including none.
constexpr Occurrence kOnce = Occurrence::kOnce;
constexpr Occurrence kOpt = Occurrence::kOptional;
constexpr Occurrence kAny = Occurrence::kAny;

// A particle of a content model: a name and how often it occurs.
struct Particle {
  // Only the pointer is kept. The tables below pass string literals, which live as long as the
  // program.
  const char* name;
  Occurrence occurrence;
};

// The order of the particles is the order the document must follow, so {Vertical, Horizontal}
// rejects a Horizontal that comes first. The second argument says how often the whole group
// occurs, apart from the occurrence of each particle.
std::unique_ptr<Xml::ContentSpec> Sequence(std::initializer_list<Particle> particles,
                                           Occurrence occurrence = kOnce) {
  auto sequence = std::make_unique<Xml::SeqSpec>(occurrence);
  for (const Particle& particle : particles) sequence->add(particle.name, particle.occurrence);
  return sequence;
}

// Each pass through the group takes one of the particles. With kAny on the group, the alternatives
// may follow each other in any mixture.
std::unique_ptr<Xml::ContentSpec> Choice(std::initializer_list<Particle> particles,
                                         Occurrence occurrence) {
  auto choice = std::make_unique<Xml::ChoiceSpec>(occurrence);
  for (const Particle& particle : particles) choice->add(particle.name, particle.occurrence);
  return choice;
}

// Character-data elements, declared in a row.
void Texts(Xml::Dtd& dtd, std::initializer_list<const char*> names) {
  // The form of addElementDecl without a content model declares character data. Elements that
  // carry a text and an attribute, such as "Angle", call it directly.
  for (const char* name : names) dtd.addElementDecl(name);
}

// The attribute is optional: an element without it still validates. An attribute that must be
// present has to be declared without this helper, as "Code" of "BarCode" is.
void Attribute(Xml::Dtd& dtd, const char* element, const char* name) {
  dtd.addAttributeDecl(element, name, AttributeKind::kCDataImplied);
}

}  // namespace

// Each call builds a new DTD, which the caller owns. The content models have to agree in names and
// order with the functions that build the ticket's elements, so a child added or moved there needs
// the same change here.
std::unique_ptr<Xml::Dtd> JobTicket::getDTD() const {
  // This is a setting of the XML library and not of the DTD object, so it stays in force after the
  // call. In write() it is made before getTicket() builds the elements.
  Xml::setFloatPrecision(1);
  // A document type must bear the name of the root element, so this string has to stay equal to
  // the element declared last.
  auto owned = std::make_unique<Xml::Dtd>("kvs.job.ticket");
  Xml::Dtd& dtd = *owned;
  // An element type may be declared only once in a DTD. These two are therefore declared here and
  // shared by "Size", "Distortion", "Position", "PictureScale" and "PixelSize".
  Texts(dtd, {"Vertical", "Horizontal"});
  dtd.addElementDecl("Size", Sequence({{"Vertical", kOnce}, {"Horizontal", kOnce}}));
  Texts(dtd, {"DotGainCurve"});
  dtd.addElementDecl("Distortion", Sequence({{"Vertical", kOnce}, {"Horizontal", kOnce}}));
  Attribute(dtd, "Separation", "Name");
  // The name is in the attribute alone, so any text or child inside "Separation" makes the
  // document invalid.
  dtd.addElementDecl("Separation", std::make_unique<Xml::EmptySpec>());
  // The list may be empty, but the root model asks for the element itself, so a ticket without
  // separations still needs an empty "Separations".
  dtd.addElementDecl("Separations", "Separation", kAny);
  // "DotShape" serves all four screening models below, though only two of them require it.
  Texts(dtd, {"DotShape", "Frequency"});
  Attribute(dtd, "Angle", "Separation");
  // Character data may be empty. createAnglesElement relies on this for a separation without an
  // angle, which gets an "Angle" with its attribute and no text.
  dtd.addElementDecl("Angle");
  dtd.addElementDecl("Angles", "Angle", kAny);
  Attribute(dtd, "PSScreening", "Name");
  // "Angles" is optional because MakePSScreening leaves it out when there are no slots. The other
  // two are written in every case.
  dtd.addElementDecl("PSScreening",
                     Sequence({{"DotShape", kOnce}, {"Frequency", kOnce}, {"Angles", kOpt}}));
  Texts(dtd, {"MainCalibration", "CTCalibration", "HybridCalibration"});
  // A screen with no calibration in use gives an empty "Calibrations", which is valid here.
  dtd.addElementDecl(
      "Calibrations",
      Sequence({{"MainCalibration", kOpt}, {"CTCalibration", kOpt}, {"HybridCalibration", kOpt}},
               kOpt));
  // XML names are case-sensitive: "StrevinPoint" and "Hybrid" of this model are other elements
  // than "Strevinpoint" and "HyBrid" further down. Each spelling must match the function that
  // writes it.
  Texts(dtd, {"Family", "Noise", "Ruling", "Value", "Hybrid", "StrevinPoint", "Scale"});
  Attribute(dtd, "VordoScreening", "Name");
  // Everything is optional because MakeVordoScreening skips a value whose lookup fails. The order
  // is still binding for what remains.
  dtd.addElementDecl("VordoScreening", Sequence({{"Family", kOpt},
                                                 {"Noise", kOpt},
                                                 {"DotShape", kOpt},
                                                 {"Ruling", kOpt},
                                                 {"Value", kOpt},
                                                 {"Hybrid", kOpt},
                                                 {"StrevinPoint", kOpt},
                                                 {"Scale", kOpt},
                                                 {"Angles", kOpt},
                                                 {"Calibrations", kOpt}}));
  Texts(dtd, {"FMSize", "Rosettes"});
  Attribute(dtd, "ExtraCutback", "Separation");
  dtd.addElementDecl("ExtraCutback");
  dtd.addElementDecl("ExtraCutbacks", "ExtraCutback", kAny);
  dtd.addElementDecl("Platecell", "PlateEntry", kAny);
  Texts(dtd, {"PlateCellType", "PlateCellSize", "CellCenteredStartAt", "CellCenteredMaxAt",
              "CellCenteredFullAt", "CellCenteredMaxCell", "CellCenteredMaxSize"});
  Attribute(dtd, "PlateEntry", "Separation");
  // The model cannot say that the five "CellCentered" values belong together.
  // AddSeparationParameters writes either all of them or none.
  dtd.addElementDecl("PlateEntry", Sequence({{"PlateCellType", kOpt},
                                             {"PlateCellSize", kOpt},
                                             {"CellCenteredStartAt", kOpt},
                                             {"CellCenteredMaxAt", kOpt},
                                             {"CellCenteredFullAt", kOpt},
                                             {"CellCenteredMaxCell", kOpt},
                                             {"CellCenteredMaxSize", kOpt}}));
  dtd.addElementDecl("HyBrid", "HybridEntry", kAny);
  Texts(dtd, {"HybridType", "MeasuredOn", "Strevinpoint", "FMMinDot", "AMStart", "FMEnd",
              "AMMinDot", "FMStepDown"});
  Attribute(dtd, "HybridEntry", "Separation");
  // One sequence covers two layouts: "Strevinpoint" with "FMMinDot" for the type "Strevin", and
  // "FMMinDot" followed by the AM and FM values for the others. "FMMinDot" has to stand between
  // the two groups to fit both.
  dtd.addElementDecl("HybridEntry", Sequence({{"HybridType", kOpt},
                                              {"MeasuredOn", kOpt},
                                              {"Strevinpoint", kOpt},
                                              {"FMMinDot", kOpt},
                                              {"AMStart", kOpt},
                                              {"FMEnd", kOpt},
                                              {"AMMinDot", kOpt},
                                              {"FMStepDown", kOpt}}));
  dtd.addElementDecl("Dravel", "DravelEntry", kAny);
  // "MeasuredOn" is also a child of "DravelEntry" but is missing from this row, since it is
  // already declared for "HybridEntry".
  Texts(dtd, {"EndAdjust", "MinDotValue", "MinDotAt", "ActionBelowMin", "MaxDotValue", "MaxDotAt",
              "ActionAboveMax"});
  Attribute(dtd, "DravelEntry", "Separation");
  dtd.addElementDecl("DravelEntry", Sequence({{"EndAdjust", kOpt},
                                              {"MeasuredOn", kOpt},
                                              {"MinDotValue", kOpt},
                                              {"MinDotAt", kOpt},
                                              {"ActionBelowMin", kOpt},
                                              {"MaxDotValue", kOpt},
                                              {"MaxDotAt", kOpt},
                                              {"ActionAboveMax", kOpt}}));
  Attribute(dtd, "ExtendedVordoScreening", "Name");
  // "Ruling" has to be optional, as a screen whose rosettes are "fm" is written without one.
  dtd.addElementDecl("ExtendedVordoScreening", Sequence({{"Family", kOpt},
                                                         {"Noise", kOpt},
                                                         {"DotShape", kOpt},
                                                         {"Rosettes", kOpt},
                                                         {"Ruling", kOpt},
                                                         {"FMSize", kOpt},
                                                         {"Angles", kOpt},
                                                         {"ExtraCutbacks", kOpt},
                                                         {"Platecell", kOpt},
                                                         {"HyBrid", kOpt},
                                                         {"Dravel", kOpt}}));
  Attribute(dtd, "RaveloScreening", "Name");
  dtd.addElementDecl("RaveloScreening",
                     Sequence({{"DotShape", kOnce}, {"Ruling", kOpt}, {"Angles", kOpt}}));
  Attribute(dtd, "JobScreenings", "Name");
  // The group repeats and not its members, so screens of different kinds keep the order of the
  // job, such as two "PSScreening", one "VordoScreening" and another "PSScreening".
  dtd.addElementDecl("JobScreenings", Choice({{"PSScreening", kOnce},
                                              {"VordoScreening", kOnce},
                                              {"ExtendedVordoScreening", kOnce},
                                              {"RaveloScreening", kOnce}},
                                             kAny));
  dtd.addElementDecl("Screenings", "JobScreenings", kAny);
  dtd.addElementDecl("Position", Sequence({{"Vertical", kOnce}, {"Horizontal", kOnce}}));
  dtd.addElementDecl("PictureScale", Sequence({{"Vertical", kOnce}, {"Horizontal", kOnce}}));
  dtd.addElementDecl("PixelSize", Sequence({{"Vertical", kOnce}, {"Horizontal", kOnce}}));
  // "PixelSize" may be missing, but when it is there it needs both its vertical and its horizontal
  // part.
  dtd.addElementDecl("Geometry",
                     Sequence({{"Position", kOnce}, {"PictureScale", kOnce}, {"PixelSize", kOpt}}));
  Attribute(dtd, "Picture", "Name");
  Attribute(dtd, "Picture", "Path");
  Attribute(dtd, "Picture", "Type");
  dtd.addElementDecl("Picture", "Geometry", kOpt);
  dtd.addElementDecl("UsedPictures", "Picture", kAny);
  Attribute(dtd, "BarCode", "Name");
  dtd.addAttributeDecl("BarCode", "Code", AttributeKind::kCDataRequired);
  dtd.addElementDecl("BarCode", Sequence({{"Magnification", kOpt}, {"WidthReduction", kOpt}}));
  dtd.addElementDecl("BarCodes", "BarCode", kAny);
  // "Font" has its attribute but no element declaration of its own.
  Attribute(dtd, "Font", "Name");
  dtd.addElementDecl("Fonts", "Font", kAny);
  // "Distortion", "Separations" and "Screenings" must be present in every valid ticket, even if
  // the last two are empty.
  dtd.addElementDecl("kvs.job.ticket", Sequence({{"Size", kOpt},
                                                 {"Distortion", kOnce},
                                                 {"DotGainCurve", kOpt},
                                                 {"Separations", kOnce},
                                                 {"Screenings", kOnce},
                                                 {"UsedPictures", kOpt},
                                                 {"BarCodes", kOpt},
                                                 {"Fonts", kOpt}}));
  return owned;
}

bool JobTicket::write(Xml::OutStream& stream) {
  std::unique_ptr<Xml::Dtd> dtd = getDTD();
  // The document takes over the DTD, so `dtd` is null from here on.
  Xml::Document document(getTicket(), std::move(dtd));
  // A text the document would carry with stand-ins (a name in another
  // encoding) would reach a RIP that matches by name as another name.
  std::string where;
  // The check comes before any output, so a refused ticket leaves the stream untouched. A document
  // without a root has no texts to check and passes on to validation.
  if (document.GetRoot() && !Xml::TextsAreWritable(*document.GetRoot(), &where)) {
    Xml::Message::Emit(("<JobTicket::write> cannot be written: " + where).c_str());
    return false;
  }
  // A failed validation is only reported: the ticket is still written and the result is still
  // true. Callers cannot read validity from the return value.
  if (!document.validate()) Xml::Message::Emit("<JobTicket::write> data not validated!");
  document.toStream(stream);
  return true;
}
