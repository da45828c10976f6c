// The text interface of the kernel: building texts, text objects from
// streams, copies of texts (moved, transformed, re-painted), stream editing,
// font look-ups and the start-up of the text module. Texts are never edited
// in place: each operation makes a new object (detached, not inserted) from
// a new stream.
//
// Streams come from files: every walk over a stream stops at the end of its
// buffer, at a parameter change cut off by it and at a two-byte character
// whose second byte is missing.
#pragma once

#include <kernel/kernel_export.h>

#include <objectdb/matrix.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>
#include <functional>
#include <memory>

class jobstr;
class cliboatyp;
struct FontReplacementList;
struct TransformOptions;

namespace QorDB {
class textyp;
}

// Text building (one text at a time per process).
KERNEL_API int texbeg(QorDB::Path* path, const QorDB::mattyp& matrix, int originV, int originH,
                      int boxHeight, int boxWidth);
KERNEL_API int texbeg(int originV, int originH);
KERNEL_API int texbegang(const QorDB::mattyp& matrix, int originV, int originH, int boxHeight,
                         int boxWidth, QorDB::mattyp* second);
// Appends the parameters in which `parameters` (50 values, or null)
// differ from those written so far, then the characters.
KERNEL_API void texadd(const int* parameters, const char* characters);
KERNEL_API QorDB::Object* texend(jobstr* job);
KERNEL_API QorDB::Object* texend(jobstr* job, int boxHeight, int boxWidth);
KERNEL_API QorDB::Object* texend(jobstr* job, int originV, int originH, int boxHeight,
                                 int boxWidth);

// A text object owning the stream, or null (the stream is then not
// consumed) when it has nothing to lay out and no variable run.
KERNEL_API QorDB::Text* texcre(jobstr* job, QorDB::textyp* stream, QorDB::Path* path);
// The same, always making the object.
KERNEL_API QorDB::Text* createText(jobstr* job, QorDB::textyp* stream, QorDB::Path* path);

// Copies.
KERNEL_API QorDB::Text* texmov(jobstr* job, const QorDB::Text* text, int dv, int dh,
                               bool moveOutlines);
KERNEL_API QorDB::Text* texdup(QorDB::Text* text);
KERNEL_API QorDB::Object* texlintra(jobstr* job, QorDB::Object* text, int fromV, int fromH, int toV,
                                    int toH, double a, double b, double c, double d,
                                    const TransformOptions& options);
KERNEL_API QorDB::Text* texsep(jobstr* job, QorDB::Text* text, int separation, int dv, int dh);
KERNEL_API QorDB::Text* texsepdel(jobstr* job, QorDB::Text* text, int separation, int value);
KERNEL_API QorDB::Text* texmodtra(jobstr* job, QorDB::Text* text, int paint);
// A duplicate of the text (everything it carries but its cached outlines)
// whose paint codes, its own paint included, are mapped through `map`; null
// for no text or when it cannot be duplicated.
KERNEL_API QorDB::Text* texmappai(const QorDB::Text* text, const std::function<int(int)>& map);
// Maps, in place, the paint codes of the text's stream, its own paint and
// the paints of the paths of its cached outlines through `map`.
KERNEL_API void texsetpai(QorDB::Text* text, const std::function<int(int)>& map);
// A copy in `destination` of a text of `source`: moved by the difference of
// the two ruler origins, its paints and variable-text parameters mapped
// through `clipboard`, then fitted into its box. Null when no text could be
// made.
KERNEL_API QorDB::Text* textotex(const QorDB::Text* text, jobstr* destination,
                                 const jobstr* source, cliboatyp* clipboard);
// The path a text runs along: the path member of the text-on-path sequence
// holding it; null for a text on its own.
KERNEL_API QorDB::Path* TextBasePath(const QorDB::Text* text);

// Refreshes the texts that run along paths in the whole job (after their
// paths changed) and dissolves text-on-path groups left with only one of
// the two while checkInvalidTups is set.
KERNEL_API void texpatupd(jobstr* job);
KERNEL_API extern int checkInvalidTups;

// Missing fonts. ReplaceMissingFonts puts the replacement of the list in
// place of every missing font of the job's texts (or, when the list says
// so, the contours stored with a text in place of the text) and drops the
// missing-font marks; always true, the two flags have no effect. The
// callback the host installs chooses the replacements first (its flag: use
// the stored contours where there are some).
using FontReplacementCallBack = std::function<void(std::shared_ptr<FontReplacementList>, bool*)>;
KERNEL_API bool ReplaceMissingFonts(jobstr* job, std::shared_ptr<FontReplacementList> list,
                                    bool, bool);
// Installs the callback; the one installed before (empty if none).
KERNEL_API FontReplacementCallBack SetFontReplacementCallBack(FontReplacementCallBack callback);

// Stream editing. Characters are counted from 0, a two-byte character once.
// Both return the new stream and delete the old one.
KERNEL_API QorDB::textyp* TextInsertString(QorDB::textyp* stream, int index, int& last,
                                           const int* parameters, const unsigned char* bytes,
                                           int length, int id);
KERNEL_API QorDB::textyp* TextDeleteSelected(QorDB::textyp* stream, int first, int& last);
// Appends to `stream` the codes in which `wanted` differs from `written`
// and records them in `written` (50 values each).
KERNEL_API void texparinsert(QorDB::textyp& stream, const int32_t* wanted, int32_t* written);

// True when the text cannot be drawn as plain outlines in flat paint;
// `printable` tells whether a character of code 32 or more was met.
KERNEL_API bool textCheckPaintAndFont(jobstr* job, QorDB::Text* text, bool& printable);
// The font number of a name (the default font when it is not installed).
KERNEL_API int texfon(const jobstr* job, const char* name);
// Makes sure the fonts are loaded; 1 when none are available.
KERNEL_API int texfonini();
KERNEL_API void texini();
