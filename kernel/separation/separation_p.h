// Separation and colour-management internals used by the rest of the kernel.
#pragma once

class jobstr;

// The list of colours of a job, bound to it.
class ColorList {
 public:
  explicit ColorList(jobstr* job) : mJob(job) {}
  jobstr* GetJob() const { return mJob; }

 private:
  // Pending: the colours themselves (per-separation values named by number).
  jobstr* mJob;
};

// The colour-management settings object.
class colsyngui {
 public:
  static colsyngui& instance();

 private:
  colsyngui() = default;
};

class JobColorSyncData {
 public:
  // Brings the display colours of the job's separations up to date with its
  // colour management; returns 0.
  static int colsynuseupd(jobstr* job);
};

// Start-up of the ink-coverage module.
void ripinkini();
// Recomputes which separations the artwork of the job uses.
void updateSeparationUsage(jobstr* job);

// The colour book and the ink table of a job.
class ColorBook {
 public:
  virtual ~ColorBook() = default;
  // Pending: colour books come with colour books and ink tables.
};

class InkTable {
 public:
  virtual ~InkTable() = default;
  // Pending: ink tables come with colour books and ink tables.
};
