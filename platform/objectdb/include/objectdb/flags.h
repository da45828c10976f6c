// Property bits of the object database and the small helpers that set, clear
// and test them. Every list carries both kPropContainer and kPropList from
// its making on; bit 0x10 is no property (queryspa reads it as an option). The type bits (list,
// root list, path, text, the kinds of sequence, layer) are part of the same 32-bit word as the
// state bits, so a single mask test can combine both.
#pragma once

#include <objectdb/objectdb_export.h>
#include <objectdb/objectdb_fwd.h>

#include <cstdint>

namespace QorDB {

// Type bits.
inline constexpr uint32_t kPropContainer = 0x1;        // any list: an object with members
inline constexpr uint32_t kPropList = 0x2;             // any list (group-like object)
inline constexpr uint32_t kPropRoot = 0x4;             // root list: a spatial tree
inline constexpr uint32_t kPropPath = 0x8;             // path
inline constexpr uint32_t kPropText = 0x20;            // text
inline constexpr uint32_t kPropTop = 0x400000;         // top sequence: a text with its path
inline constexpr uint32_t kPropTip = 0x4000000;        // tip sequence: a text with its path
inline constexpr uint32_t kPropGroup = 0x20000000;     // group
inline constexpr uint32_t kPropLayer = 0x40000000;     // layer
inline constexpr uint32_t kPropCompound = 0x80000000;  // compound

// State bits.
inline constexpr uint32_t kPropSelected = 0x10000;
inline constexpr uint32_t kPropDeleted = 0x20000;  // hidden by an undoable deletion
inline constexpr uint32_t kPropNonPrinting = 0x40000;
inline constexpr uint32_t kPropNewlyShown = 0x80000;  // set with kPropSelected on objects
                                                      // that were read in or shown again
inline constexpr uint32_t kPropOpenPath = 0x100000;   // open path, cut line
inline constexpr uint32_t kPropHidden = 0x800000;
inline constexpr uint32_t kPropOverprint = 0x1000000;  // overprint / trap / generated stroke
inline constexpr uint32_t kPropLocked = 0x8000000;
inline constexpr uint32_t kPropTempMark = 0x10000000;  // temporary mark of one operation

// Useful combinations.
inline constexpr uint32_t kPropTextSequence = kPropTop | kPropTip;
inline constexpr uint32_t kPropUnitSequence = kPropCompound | kPropTop | kPropTip;

// flaset (object, bits): sets the bits. flaset (object, set, clear): clears
// `clear`, then sets `set` (a bit in both ends up set). flacle: clears the
// bits. A null object is ignored.
QORDB_API void flaset(Object* object, uint32_t bits);
QORDB_API void flaset(Object* object, uint32_t set, uint32_t clear);
QORDB_API void flacle(Object* object, uint32_t bits);

// Selection (kPropSelected). select (object, on): sets the bit, or clears it
// when `on` is false. A null object is ignored.
QORDB_API void select(Object* object, bool on = true);
QORDB_API void deselect(Object* object);

// selectAll / deselectAll: set or clear kPropSelected on every object below
// the list, at every depth; layers and spatial trees themselves are not
// selected (they are containers, not artwork). The list itself is not
// changed. Return the number of objects whose bit changed; a null list gives 0.
QORDB_API int selectAll(List* list);
QORDB_API int deselectAll(List* list);

// Sets (on) or clears the bits on the object and on everything below it.
// Objects with any of the `skip` bits are left alone, lists with their
// members; when the object itself has one, nothing changes. Null is
// ignored. Returns the number of objects changed.
QORDB_API int SetFlag(Object* object, uint32_t bits, uint32_t skip, bool on);

}  // namespace QorDB
