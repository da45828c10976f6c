/*
 * Builds the table of inks a renderer works with, as three lists of nodes. Channels stand in
 * raster order, process inks first, and a node's index is its place there; the present and output
 * lists are sorted by display position and still lead back to a channel through that index. One
 * factory starts from a job and a filter, one gives four process channels whatever the job holds,
 * and one carries an existing table over to another job. The functions at the end hand these
 * factories out as pointers.
 */
#include <kernel/render/separation_table.h>

#include "kernel/render/paint_data_p.h"
#include "kernel/render/render_objects_p.h"

#include <kernel/job/job_opener.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>

#include <algorithm>

namespace SC {

namespace {

using ColorNode = SeparationTable::ColorNode;

// Display colours of the process inks, for tables over jobs that lack them.
constexpr uint8_t kProcessRgb[4][3] = {{0, 142, 218}, {193, 0, 89}, {244, 226, 0}, {31, 31, 33}};

void SortByPosition(std::vector<ColorNode>& nodes, bool descending) {
  std::sort(nodes.begin(), nodes.end(), [descending](const ColorNode& a, const ColorNode& b) {
    return descending ? a.position > b.position : a.position < b.position;
  });
}

// The job's separation of a process ink: its display position and slot, or
// (process - 4, -1) when the job has none.
std::pair<int, int> FindProcess(const jobstr* job, int process) {
  const int count = sepfrejob(job);
  for (int i = 0; i < count; ++i) {
    const int slot = sepsoruse(job, i, false);
    if (slot >= 0 && sepiscmyk(job, slot) == process) return {i, slot};
  }
  // The results -4 to -1 stay distinct, so in ascending order missing inks come before those of
  // the job and keep their process order.
  return {process - 4, -1};
}

// Searches the job's display order for the separation; -1 when it is negative or not found.
int DisplayPosition(const jobstr* job, int separation) {
  if (separation < 0) return -1;
  const int count = sepfrejob(job);
  for (int j = 0; j < count; ++j) {
    if (sepsoruse(job, j, false) == separation) return j;
  }
  return -1;
}

}  // namespace

// Colours come from the job when separation is 0 or more. Otherwise a process ink gets full
// strength in its own channel and a fixed screen colour; with neither, the colours keep their
// defaults.
ColorNode MakeColorNode(const jobstr* job, int index, int position, int separation, int process,
                        bool absent, bool passes, bool technicalOpaque) {
  ColorNode node;
  node.index = index;
  node.position = position;
  node.separation = separation;
  node.process = process;
  node.absent = absent;
  node.passes = passes;
  if (separation >= 0) {
    int cmyk[4] = {};
    sepcmyk16(job, separation, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
    for (int i = 0; i < 4; ++i) node.cmyk[i] = InkByte(cmyk[i]);
    node.technical = separationIsTechnical(job, separation);
    // Has to be settled before the rgb loop below, which depends on it.
    node.opaque = separationIsOpaque(job, separation) || (technicalOpaque && node.technical);
    int rgb[3] = {};
    sepGetScreenRgb(job, separation, rgb[0], rgb[1], rgb[2]);
    for (int i = 0; i < 3; ++i) {
      const auto low = static_cast<uint8_t>(rgb[i] & 0xFF);
      // An opaque ink keeps its screen colour, any other holds the complement: a component of 200
      // is stored as 55.
      node.rgb[i] = node.opaque ? low : static_cast<uint8_t>(255 - low);
    }
  } else if (process >= 0 && process < 4) {
    node.cmyk[process] = 255;
    for (int i = 0; i < 3; ++i) node.rgb[i] = static_cast<uint8_t>(255 - kProcessRgb[process][i]);
  }
  return node;
}

// Compares the lists node by node and in order. The technical-opaque flag and the process channel
// count are not compared.
bool SeparationTableImpl::operator==(const SeparationTable& other) const {
  if (this == &other) return true;
  const auto same = [](std::span<const ColorNode> a, std::span<const ColorNode> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  return mAllPass == other.AllPass() && same(mPresent, other.PresentSeparations()) &&
         same(mChannels, other.Channels()) && same(mOutput, other.OutputSeparations());
}

SP<SeparationTable> SeparationTableImpl::Clone() const {
  // The raw pointer gives access to the implementation's members while the handle already owns the
  // object; the factories below do the same.
  auto* copy = new SeparationTableImpl;
  SP<SeparationTable> handle(copy);
  copy->SetFlags(mAllPass, mTechnicalOpaque);
  copy->mPresent = mPresent;
  copy->mOutput = mOutput;
  copy->mChannels = mChannels;
  copy->mProcessChannels = mProcessChannels;
  return handle;
}

SP<SeparationTable> SeparationTableJobFactory(jobstr* job, const SeparationFilter& filter,
                                              bool includeProcess, bool descending,
                                              bool technicalOpaque) {
  auto* table = new SeparationTableImpl;
  SP<SeparationTable> handle(table);
  table->SetFlags(filter.PassesAll(), technicalOpaque);
  auto& present = table->Present();
  auto& channels = table->ChannelNodes();
  // The index is the current number of channels, so a node has to be made before its channel is
  // pushed. A present node and the channel node made right after it thus share one index.
  const auto node = [&](int position, int slot, int process, bool absent, bool passes) {
    return MakeColorNode(job, static_cast<int>(channels.size()), position, slot, process, absent,
                         passes, technicalOpaque);
  };
  for (int process = 0; process < 4; ++process) {
    const auto [position, slot] = FindProcess(job, process);
    if (slot >= 0 && filter.Pass(slot)) {
      const ColorNode made = node(position, slot, process, false, true);
      present.push_back(made);
      channels.push_back(made);
    } else if (includeProcess) {
      // A process ink that the filter refuses still gets a channel, but one that does not pass; an
      // ink the job lacks is marked absent and left out of the present list. A job with only
      // process 3 and one other ink, nothing filtered, gives channels 0 to 2 absent, then process
      // 3, then the other ink.
      if (slot >= 0) present.push_back(node(position, slot, process, false, false));
      channels.push_back(node(position, slot, process, position < 0, false));
    }
  }
  // Taken at this point because only process inks have been pushed so far.
  table->SetProcessChannelCount(static_cast<int>(channels.size()));
  const int count = sepfrejob(job);
  for (int j = 0; j < count; ++j) {
    const int slot = sepsoruse(job, j, false);
    // Process separations were dealt with above; taking them again would give them a second
    // channel.
    if (slot < 0 || sepiscmyk(job, slot) >= 0 || !filter.Pass(slot)) continue;
    const ColorNode made = node(j, slot, -1, false, true);
    present.push_back(made);
    channels.push_back(made);
  }
  SortByPosition(present, descending);
  auto& output = table->Output();
  for (const ColorNode& channel : channels) {
    // When everything passes, the output also takes channels whose own passes flag is false, such
    // as absent process inks.
    if (table->AllPass() || channel.passes) output.push_back(channel);
  }
  SortByPosition(output, descending);
  return handle;
}

SP<SeparationTable> SeparationTableCmykFactory(jobstr* job, bool technicalOpaque) {
  auto* table = new SeparationTableImpl;
  SP<SeparationTable> handle(table);
  table->SetFlags(true, technicalOpaque);
  for (int process = 0; process < 4; ++process) {
    const auto [position, slot] = FindProcess(job, process);
    // An ink the job lacks gets slot -1 and a negative position here, but is not marked absent.
    const ColorNode made =
        MakeColorNode(job, process, position, slot, process, false, true, technicalOpaque);
    table->Present().push_back(made);
    table->ChannelNodes().push_back(made);
  }
  SortByPosition(table->Present(), false);
  table->Output() = table->ChannelNodes();
  SortByPosition(table->Output(), false);
  table->SetProcessChannelCount(4);
  return handle;
}

// Index, process and flags are copied, while separation, position and colours are looked up afresh
// in the child job. Channel order is kept, so the indexes still hold; the other two lists end up
// ascending even if the source was sorted descending.
SP<SeparationTable> SeparationTableJobOpenerFactory(const JobOpener& opener,
                                                    const SeparationTable& source) {
  auto* table = new SeparationTableImpl;
  SP<SeparationTable> handle(table);
  table->SetFlags(source.AllPass(), source.TechnicalOpaque());
  const jobstr* child = opener.GetJob();
  const auto rebuild = [&](std::span<const ColorNode> from, std::vector<ColorNode>& to) {
    for (const ColorNode& node : from) {
      const int separation = opener.ParentSeparationToSeparation(node.separation);
      to.push_back(MakeColorNode(child, node.index, DisplayPosition(child, separation), separation,
                                 node.process, node.absent, node.passes,
                                 source.TechnicalOpaque()));
    }
  };
  rebuild(source.PresentSeparations(), table->Present());
  rebuild(source.Channels(), table->ChannelNodes());
  rebuild(source.OutputSeparations(), table->Output());
  SortByPosition(table->Present(), false);
  SortByPosition(table->Output(), false);
  table->SetProcessChannelCount(source.GetProcessChannelCount());
  return handle;
}

}  // namespace SC

SC::SeparationTableJobFactoryFunction GetSeparationTableJobFactory() {
  return &SC::SeparationTableJobFactory;
}

SC::SeparationTableCmykFactoryFunction GetSeparationTableCmykFactory() {
  return &SC::SeparationTableCmykFactory;
}

SC::SeparationTableJobOpenerFactoryFunction GetSeparationTableJobOpenerFactory() {
  return &SC::SeparationTableJobOpenerFactory;
}
