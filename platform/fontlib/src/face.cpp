/*
 * Reads metrics and outlines through FreeType in unscaled font units. Open and OpenMemory both
 * pass through OpenState, which starts a library, runs the given opening step and refuses faces
 * that are not scalable, so a Face is built only on a state that passed. Advance, Box and Contours
 * first call Load, which fills the face's one glyph slot, and then read that slot. Contours feeds
 * the outline to a ContourSink through four callbacks that share a Decomposer.
 */
#include <fontlib/face.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <utility>

namespace QorFont {

ContourSink::~ContourSink() = default;

// One FreeType library per face: faces are used from one thread at a time
// each, and FreeType's libraries are not shared between threads.
struct Face::State {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FreeType reads from this buffer without copying it, so it must outlive the face; members are
  // destroyed only after the destructor body has closed the face.
  std::vector<uint8_t> bytes;  // the font of a face opened from memory
  // The face goes first, because FT_Done_FreeType also discards the faces of its library. The
  // tests cover states whose opening failed halfway.
  ~State() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// FreeType can be built without error texts, in which case FT_Error_String returns null and the
// number is shown.
std::string ErrorText(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text ? text : "FreeType error " + std::to_string(error);
}

// Opens with `open`, which sets state.face; the error text on failure.
template <typename Open>
std::unique_ptr<Face::State> OpenState(std::unique_ptr<Face::State> state, std::string* error,
                                       Open open) {
  FT_Error status = FT_Init_FreeType(&state->library);
  if (status == 0) status = open(*state);
  // Bitmap-only faces have no outlines and no meaningful font units, so they count as a failed
  // opening.
  if (status == 0 && !FT_IS_SCALABLE(state->face)) status = FT_Err_Invalid_File_Format;
  if (status != 0) {
    if (error) *error = ErrorText(status);
    // Returning null destroys the state, which closes whatever was already opened.
    return nullptr;
  }
  return state;
}

// Decomposition callbacks: FreeType's 26.6 points are font units here
// (FT_LOAD_NO_SCALE), so they are taken as they are.
struct Decomposer {
  ContourSink* sink = nullptr;
  // True while a started contour still waits for its CloseContour.
  bool open = false;
  // The last end point, which ConicTo needs as the start of its curve.
  double x = 0;
  double y = 0;
};

// FreeType reports where contours start but not where they end, so each start closes the contour
// before it; Contours closes the last one. A nonzero return from a callback would stop the
// decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->open) d->sink->CloseContour();
  d->x = static_cast<double>(to->x);
  d->y = static_cast<double>(to->y);
  d->sink->StartContour(d->x, d->y);
  d->open = true;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->x = static_cast<double>(to->x);
  d->y = static_cast<double>(to->y);
  d->sink->LineTo(d->x, d->y);
  return 0;
}

// Each cubic handle lies two thirds of the way from an end point to the quadratic control point:
// from (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4, 2).
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  const double cx = static_cast<double>(control->x);
  const double cy = static_cast<double>(control->y);
  const double ex = static_cast<double>(to->x);
  const double ey = static_cast<double>(to->y);
  // The cubic of the same quadratic curve.
  d->sink->CurveTo(d->x + 2.0 / 3.0 * (cx - d->x), d->y + 2.0 / 3.0 * (cy - d->y),
                   ex + 2.0 / 3.0 * (cx - ex), ey + 2.0 / 3.0 * (cy - ey), ex, ey);
  d->x = ex;
  d->y = ey;
  return 0;
}

// A cubic does not need the start point, but its end is recorded for a conic that may follow.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->x = static_cast<double>(to->x);
  d->y = static_cast<double>(to->y);
  d->sink->CurveTo(static_cast<double>(c1->x), static_cast<double>(c1->y),
                   static_cast<double>(c2->x), static_cast<double>(c2->y), d->x, d->y);
  return 0;
}

}  // namespace

Face::Face(std::unique_ptr<State> state) : mState(std::move(state)) {}
Face::~Face() = default;

std::unique_ptr<Face> Face::Open(const std::string& path, int index, std::string* error) {
  auto state = OpenState(std::make_unique<State>(), error, [&](State& s) {
    return FT_New_Face(s.library, path.c_str(), index, &s.face);
  });
  return state ? std::unique_ptr<Face>(new Face(std::move(state))) : nullptr;
}

std::unique_ptr<Face> Face::OpenMemory(std::vector<uint8_t> bytes, int index, std::string* error) {
  auto fresh = std::make_unique<State>();
  // The bytes must be in their final place before opening, because FreeType keeps the pointer.
  // Moving the unique_ptr afterwards does not move the State or its buffer.
  fresh->bytes = std::move(bytes);
  auto state = OpenState(std::move(fresh), error, [&](State& s) {
    return FT_New_Memory_Face(s.library, s.bytes.data(), static_cast<FT_Long>(s.bytes.size()),
                              index, &s.face);
  });
  return state ? std::unique_ptr<Face>(new Face(std::move(state))) : nullptr;
}

// FreeType leaves the name null when the font has none, and a std::string must not be built from
// null.
std::string Face::FamilyName() const {
  return mState->face->family_name ? mState->face->family_name : "";
}

std::string Face::StyleName() const {
  return mState->face->style_name ? mState->face->style_name : "";
}

std::string Face::PostScriptName() const {
  const char* name = FT_Get_Postscript_Name(mState->face);
  return name ? name : "";
}

int Face::UnitsPerEm() const {
  const int units = mState->face->units_per_EM;
  return units > 0 ? units : 1000;
}

int Face::Ascender() const { return mState->face->ascender; }
int Face::Descender() const { return mState->face->descender; }

// Fonts without a line height get one em.
int Face::LineHeight() const {
  const int height = mState->face->height;
  return height > 0 ? height : UnitsPerEm();
}

int Face::GlyphCount() const { return static_cast<int>(mState->face->num_glyphs); }

unsigned Face::GlyphIndex(char32_t character) const {
  return FT_Get_Char_Index(mState->face, character);
}

// Overwrites the glyph slot, so nothing read from it may be kept across calls. With
// FT_LOAD_NO_SCALE no size has to be set first.
bool Face::Load(unsigned glyph) {
  return FT_Load_Glyph(mState->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0;
}

int Face::Advance(unsigned glyph) {
  if (!Load(glyph)) return 0;
  return static_cast<int>(mState->face->glyph->metrics.horiAdvance);
}

int Face::Kerning(unsigned left, unsigned right) {
  if (!FT_HAS_KERNING(mState->face)) return 0;
  FT_Vector delta{};
  if (FT_Get_Kerning(mState->face, left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0;
  return static_cast<int>(delta.x);
}

// The control box also encloses off-curve control points, so it can be larger than the visible
// shape. On false, box is left untouched.
bool Face::Box(unsigned glyph, GlyphBox& box) {
  if (!Load(glyph) || mState->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_BBox cbox{};
  FT_Outline_Get_CBox(&mState->face->glyph->outline, &cbox);
  box = {static_cast<int>(cbox.xMin), static_cast<int>(cbox.yMin), static_cast<int>(cbox.xMax),
         static_cast<int>(cbox.yMax)};
  return true;
}

bool Face::Contours(unsigned glyph, ContourSink& sink) {
  if (!Load(glyph) || mState->face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  Decomposer decomposer;
  decomposer.sink = &sink;
  // A damaged outline stops the decomposition; what was sent stays closed.
  FT_Outline_Decompose(&mState->face->glyph->outline, &funcs, &decomposer);
  // Closes the last contour, which no later MoveTo does. A glyph with an empty outline, such as a
  // space, sends nothing and still returns true.
  if (decomposer.open) sink.CloseContour();
  return true;
}

}  // namespace QorFont
