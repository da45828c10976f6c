/*
 * Turns objects, paints, gradations and CAD line types into localized text. An object is described
 * by its creator's module and submodule first, and by its property flags when the creator yields
 * no text. A paint number is resolved to its record, which leads either to the gradation's shape
 * or to the name of the paint kind. Nothing is kept between calls, and input that cannot be
 * resolved gives an empty string or a generic name, depending on the function.
 */
#include <kernel/creator/cad_data_services.h>
#include <kernel/job/object_descriptions.h>

#include <kernel/creator/creator.h>
#include <kernel/creator/strokes.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_table.h>

#include <appcore/callback_manager.h>
#include <appcore/localization.h>
#include <objectdb/objectdb.h>

namespace {

// Puts the key under the common prefix, so "CAD/ZIPPER" is looked up as "OBJECTINFO/CAD/ZIPPER".
std::string DescriptionText(const std::string& key) {
  return TivaneCore::GetLocalizedUTF8String(("OBJECTINFO/" + key).c_str());
}

// The key of a creator's module and submodule; empty for the others.
std::string DescriptionOfCreator(const QorDB::Object* object, const QorDB::ObjectCreator& creator) {
  const int sub = creator.getSubModule();
  switch (creator.getModule()) {
    case 1: {
      static const char* const kShapes[] = {"BOX", "ROUNDED BOX", "ELLIPS", "POLYGON", "STAR", "SPIRAL"};
      // Submodules count from 1 here and the table from 0: submodule 5 reads kShapes[4], "STAR".
      // Any other number gives empty text, which sends GetObjectDescription on to the flags.
      return sub >= 1 && sub <= 6 ? DescriptionText(kShapes[sub - 1]) : std::string();
    }
    case 3: {
      std::string text = DescriptionText("BAR CODE");
      // The barcode type is the creator's submodule.
      const std::string type =
          TivaneCore::CallBackManager::Instance().CallNameCallBack("GetBarCodeTypeName", sub);
      // Without a type name the text stays as it is, so no empty brackets appear.
      if (!type.empty()) text += " (" + type + ")";
      return text;
    }
    case 4: return DescriptionText(sub == 6 ? "CLIPPING PATH" : "STEP AND REPEAT");
    case 5: return DescriptionText(TivaneLib::IsCADStroke(object) ? "CAD STROKE" : "STROKE");
    case 6: return DescriptionText("REGMARK");
    case 7: return DescriptionText("ARROW");
    case 10:
      // This key is looked up without the "OBJECTINFO/" prefix.
      return sub == 1 ? TivaneCore::GetLocalizedUTF8String("STATION NUMBER") : std::string();
    case 12: return sub == 1 ? DescriptionText("COMPLEX PSD") : std::string();
    case 13:
      if (sub == 1) {
        const auto* cad = dynamic_cast<const TivaneLib::CADLineCreator*>(&creator);
        // The module numbers alone do not prove the creator's class; when the cast fails, the
        // empty text leaves the description to the flags.
        return cad ? TivaneLib::GetStringForCADLineType(cad->GetLineType()) : std::string();
      }
      return sub == 2 ? DescriptionText("STAGGERED CUT") : std::string();
    case 14: return DescriptionText("BARCODE (MODIFIED)");
    case 15: {
      static const char* const kThinParts[] = {"THIN PART", "SUGGESTED FIX", "THIN PART FIX",
                                               "THIN PART FIXES"};
      // Submodules count from 0 here, unlike the shapes above: submodule 2 gives "THIN PART FIX".
      return sub >= 0 && sub <= 3 ? DescriptionText(kThinParts[sub]) : std::string();
    }
    default: return {};
  }
}

// The first matching flag wins, so the order of the tests decides for an object that carries
// several of them.
std::string DescriptionOfFlags(const QorDB::Object* object) {
  const auto has = [object](uint32_t flag) { return object->hasProperties(flag, true); };
  if (has(0x1000000)) return DescriptionText("TRAP OBJECT");
  if (has(QorDB::kPropPath)) return DescriptionText(has(QorDB::kPropOpenPath) ? "OPEN PATH" : "CLOSED PATH");
  if (has(0x80000000)) return DescriptionText("COMPOUND");
  if (has(0x20000000)) {
    const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
    return DescriptionText(creator && creator->getID() == kCreatorSlice ? "3D SLICE" : "GROUP");
  }
  if (has(0x40000000)) return DescriptionText("LAYER");
  if (has(0x20)) return DescriptionText("TEXT");
  if (has(0x4000000)) return DescriptionText("TEXT IN PATH");
  if (has(0x400000)) return DescriptionText("TEXT ON PATH");
  return DescriptionText("OTHER");
}

}  // namespace

namespace TivaneLib {

std::string GetObjectDescription(const QorDB::Object* object) {
  if (!object) return {};
  std::string text;
  if (const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object))
    text = DescriptionOfCreator(object, *creator);
  // Empty text means that there is no valid creator or that its module and submodule have no
  // description.
  if (text.empty()) text = DescriptionOfFlags(object);
  // The walk starts at the object itself and adds one suffix for each module 2 creator it meets,
  // so two such levels give two suffixes.
  for (const QorDB::Object* level = object; level; level = level->getRoot()) {
    // Tested before the creator, so the level that ends the walk adds no suffix.
    if (level->hasProperties(0x40000000 | 0x20, true)) break;
    const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(level);
    if (creator && creator->getModule() == 2) text += " (" + DescriptionText("TEXT") + ")";
  }
  return text;
}

std::string GetPaintDescription(int kind, bool flag) {
  switch (kind) {
    // The flag matters for this kind only: it leaves a flat paint without a description.
    case 0: return flag ? std::string() : DescriptionText("FLAT PAINT");
    case 1: return DescriptionText("LINEAR GRADATION");
    case 2: return DescriptionText("CIRCULAR GRADATION");
    case 3: return DescriptionText("PLACED PICTURE");
    case 5: return DescriptionText("PATTERN");
    case 7: return DescriptionText("MAPPED PICTURE");
    default: return {};
  }
}

std::string GetPaintDescription(const jobstr* job, int paint, bool flag) {
  // The range check keeps the cast below from wrapping: 65537 would otherwise look up paint 1.
  if (!job || paint < 0 || paint > 0xFFFF) return {};
  const paityp* record = paipoi(job, static_cast<uint16_t>(paint));
  // paipoi answers entry 0 for a number that names no paint.
  if (!record || getPaintIndex(job, record) != paint) return {};
  // Gradations are named by their shape, which the kind number alone does not tell.
  if (record->fla == kPaintGradation) return GetGradationInfo(paidegpoi(job, record));
  return GetPaintDescription(static_cast<int>(record->fla), flag);
}

std::string GetGradationInfo(const degtyp* gradation) {
  static const char* const kShapes[] = {"IRREGULAR MULTISTEP", "LINEAR MULTISTEP",
                                        "CIRCULAR MULTISTEP", "CIRCULAR MULTISTEP WITH HIGHLIGHT"};
  // A null gradation becomes shape -1, which falls outside the table and is named like an unknown
  // shape.
  const int shape = gradation ? gradation->shapekind : -1;
  return DescriptionText(shape >= 0 && shape <= 3 ? kShapes[shape] : "UNKNOWN MULTISTEP");
}

std::string GetStringForCADLineType(int lineType) {
  struct LineName {
    int type;
    const char* name;
  };
  static const LineName kLineNames[] = {
      {0, "ANNOTATION"}, {207, "ANNOTATION"}, {208, "ANNOTATION"}, {209, "ANNOTATION"},
      {210, "ANNOTATION"}, {1, "CUT LINE"}, {2, "CREASE LINE"}, {3, "PERFORATION"},
      {4, "PARTIAL CUT"}, {5, "CUT AND CREASE"}, {6, "PERFORATION IN CHANNEL"},
      {7, "GLUE ASSIST"}, {8, "REVERSE CREASE"}, {9, "REVERSE PARTIAL CUT"},
      {10, "PRINT REGISTRATION"}, {11, "BLEED"}, {13, "SPECIAL RULE"}, {14, "PRINT IMAGE"},
      {15, "PARTIAL CUT AND CREASE"}, {16, "HALF CREASE"}, {19, "SIDE BEVEL"},
      {20, "DIMENSIONS AND TEXT"}, {40, "MATRIX RILLMA DESIGN"}, {41, "ZIPPER"},
      {42, "CFF2 CUT CREASE"}, {43, "DRAW BUT DONT BURN"}, {44, "BURN BUT DONT RULE"},
      {45, "SAFETY EDGE"}, {46, "DIMENSIONS"}, {85, "VARNISH"}, {98, "BORDER"},
      {99, "PUNCH LINES"}, {200, "SOFT FOLD"}, {211, "GLUE"}, {212, "INSIDE BLEED"},
      {213, "INSIDE COATING"}, {223, "SECOND HEIGHT CREASE"}, {224, "MATRIX CREASE"},
      {0xFFFF, "UNKNOWNLINE"}};
  // Stays in place for a type the table does not list, such as 12.
  const char* name = "CAD LINE";
  // The table is not sorted by type, so it is searched linearly; each type occurs once, so the
  // scan finds at most one name.
  for (const LineName& entry : kLineNames) {
    if (entry.type == lineType) name = entry.name;
  }
  return DescriptionText(std::string("CAD/") + name);
}

}  // namespace TivaneLib
