// Paints that take parts of their definition from job parameters: a flat
// paint its colour (par1), a vignette the colours of its two ends (par1 and
// par2), a placed-file paint the name of its picture file (par2), a
// mapped-image paint the file of each separation channel (the parameter set
// of its map). A parameter field of 0 means no parameter.
#pragma once

#include <kernel/kernel_export.h>

#include <sysio/filref.h>

#include <cstdint>
#include <set>
#include <string>

class jobstr;

// The paint to use after parameter `id` changed (0: every parameter that
// exists): the same number when nothing changed, else a new or found paint.
// With `keepLinks` false the new paint carries no parameter ids. The paint
// unchanged without a job.
KERNEL_API uint16_t paiupdpar(jobstr* job, uint16_t paint, int id, bool keepLinks);
// Whether `paiupdpar` may give another paint than `paint` for `id` (false:
// it gives the paint back and changes nothing).
KERNEL_API bool PaintFollowsParameter(const jobstr* job, uint16_t paint, int id);
// Whether a paint of the job (fixed, in its table or temporary) may follow
// `id` in `paiupdpar`.
KERNEL_API bool AnyPaintFollowsParameter(const jobstr* job, int id);
// Whether the paint refers to parameter `id`; with `id` 0, whether any of its
// parameters exists. For a mapped image: the channel parameters of its map.
KERNEL_API bool FindParameterInPaint(const jobstr* job, uint16_t paint, int id);
// Adds the paint's non-zero parameter ids to the set; returns 0.
KERNEL_API int GetParameterIDsInPaint(const jobstr* job, uint16_t paint, std::set<int>& ids);
// Adds the parameter ids of every paint of the job (fixed and in its table)
// as GetParameterIDsInPaint gives them. False, adding nothing, while
// temporary paints are made: their ids are not gathered.
KERNEL_API bool CollectParameterIDsInPaints(const jobstr* job, std::set<int>& ids);
// The number of a paint equal to the given one but without parameters; 6,
// an unknown paint or a null job give the number unchanged.
KERNEL_API int UnlinkParametersOnPaint(jobstr* job, int paint);

namespace TivaneLib::Parameters {

// Looks for the picture file named by `wanted` (a UTF-8 path or file name):
// the path itself, then the path and the file name in the folder the job was
// first opened from, then beside `current` (when given and not empty).
// Non-interactive runs also search by name and report a file that stays
// missing. True with `found` set when found.
KERNEL_API bool findPictureFile(jobstr* job, const std::string& wanted, QorSys::filref& found,
                                const QorSys::filref* current);
// Places a found file; its picture number, the unknown picture when it
// could not be placed.
KERNEL_API int placePictureFile(jobstr* job, const QorSys::filref& file, bool interactive);

}  // namespace TivaneLib::Parameters
