// The text parameter vector of the application core: one int32 per
// parameter code 0 to 49 (colour, size, font, alignment, spacing, ...).
#pragma once

#include <appcore/appcore_export.h>

#include <cstddef>
#include <cstdint>

namespace TivaneCore {

inline constexpr int kTextParameterCount = 50;

// Codes of the vector the layout reads (see text_layout.h).
inline constexpr int kTextPaint = 0;
inline constexpr int kTextSize = 1;
inline constexpr int kTextFont = 3;
inline constexpr int kTextTracking = 7;
inline constexpr int kTextFittedSize = 29;
inline constexpr int kTextMissingFont = 46;
inline constexpr int kTextVariable = 49;
// The font code of a vector that names no font: the layout takes the
// default font.
inline constexpr int32_t kTextDefaultFont = -1;

// Resets a vector of kTextParameterCount values to the text defaults: every
// code 0 but the size (12 points) and the font (kTextDefaultFont).
TIVANECORE_API void texparres(int32_t* parameters);
// 12 points in database units.
TIVANECORE_API int32_t DefaultTextSize();
// Whether a parameter vector can lay out characters: a size above 0.
TIVANECORE_API bool TextParametersValid(const int32_t* parameters);
// Translates text in the platform character set (Windows-1252, what
// GetParameterText gives) in place into the text encoding of streams, one
// byte per character (OneByteCode): the bytes the set leaves undefined become
// '?', and bytes 0 and 31, which a stream cannot hold as characters, a blank.
TIVANECORE_API void TextTranslate(char* text, size_t length);

}  // namespace TivaneCore
