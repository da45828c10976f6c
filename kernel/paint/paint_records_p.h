// The paint record of object records in the job file.
//
// Every object record carries its paint as a paint record: a length (32-bit
// from version 18, 16-bit for 14 to 17, none before), the kind code and the
// body of that kind. A reader knows optional tail fields by the bytes left
// before the record's end; a record never reads past its end.
#pragma once

#include <kernel/paint/paint_records_services.h>

#include <kernel/paint/paint_create.h>

#include <cstddef>
#include <cstdint>
#include <memory>

// Kind codes of the paint record.
inline constexpr int kRecordFlat = 0;
inline constexpr int kRecordLinear = 1;
inline constexpr int kRecordCircular = 2;
inline constexpr int kRecordOlderPlaced = 3;
inline constexpr int kRecordPlaced = 4;
inline constexpr int kRecordPattern = 5;
inline constexpr int kRecordGradation = 6;
inline constexpr int kRecordMappedOlder = 7;
inline constexpr int kRecordMapped = 8;
inline constexpr int kRecordEmpty = 9;
inline constexpr int kRecordMappedAfterPlaced = 17;
inline constexpr int kRecordMappedType10 = 18;
inline constexpr int kFirstUnknownRecord = 19;

// Flag bits of the transparency block.
inline constexpr uint32_t kTransparencyOpacity = 1;
inline constexpr uint32_t kTransparencyBlend = 2;
inline constexpr uint32_t kTransparencyExtra = 4;
inline constexpr uint32_t kTransparencySoftMask = 8;

// How far the write pass's tables of sub-records (pattern groups,
// gradation shapes) have come, and going back there: a record cut away
// must not leave sub-records marked as written.
std::size_t PatternWriteMark();
void PatternWriteRewind(std::size_t mark);
std::size_t GradationWriteMark();
void GradationWriteRewind(std::size_t mark);

// The second and third points of a geometry scaled about the first by
// `factor`, each coordinate difference rounded to the nearest integer.
void ScaleGeometryAboutFirstPoint(int32_t geometry[6], double factor);
// Moves a placed file's geometry by a page-box offset change (dv, dh),
// expressed along the paint's axes (unit 10000).
void MoveGeometryByBoxOffset(int32_t geometry[6], int dv, int dh);
