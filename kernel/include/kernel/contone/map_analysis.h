// The small view of one map of a job that code writing or rendering maps
// asks how the map can be drawn: its pixel size and whether it has an
// opacity channel.
#pragma once

#include <kernel/kernel_export.h>

class jobstr;

namespace TivaneLib {

class KERNEL_API MappedPicture {
 public:
  // Pending: the gray and opacity analyses and the separation lists
  // (`AnalizeGrayColors`, `AnalizeUniformOpacityChannel`, `GetSeparations`,
  // `GetSeparationListByEqualOpacity`, `CanOutputAsCmyk`) come with the map
  // line streams over separations and opacity.
  MappedPicture(const jobstr& job, int map) : mJob(job), mMap(map) {}

  // The columns and rows of the map's channel list; 0 for an unknown map.
  // A map narrower or lower than one pixel counts as empty.
  int GetWidth() const;
  int GetHeight() const;
  bool IsEmpty() const { return GetWidth() < 1 || GetHeight() < 1; }
  bool HasOpacityChannel() const;

 private:
  const jobstr& mJob;
  int mMap;
};

}  // namespace TivaneLib
