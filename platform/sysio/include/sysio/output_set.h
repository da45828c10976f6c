// Outputs that replace earlier files whole, alone or together.
//
// A `ReplacingOutput` is a new file for a path, written where nobody sees
// it (an unnamed file in the path's folder; a hidden ".<name>.<random>.tmp"
// there where the file system has none) and put in place by `Commit` once
// every byte is on the disk. A process killed before that leaves nothing.
//
// While an `OutputSet` is open, outputs committed in the process (through
// `ReplacingOutput` and through the safe saves of `filsav`/`saveFile`) are
// only staged: `OutputSet::Commit` puts all of them in place together. It
// keeps each earlier file under a backup link until every new file is in
// place, and puts the earlier files back when one of them cannot be, so a
// set replaces every earlier file of its names or none; a folder of the set
// that was missing when it opened goes again when it keeps nothing there
// (a failed or discarded set). The set holds each folder it stages into
// open and names, renames and removes the temporary files there through
// it: a folder renamed away while the command runs keeps none of them, and
// the outputs go in place by their names. SIGINT, SIGTERM,
// SIGHUP and SIGQUIT wait while it renames. A process killed while it
// renames may leave hidden ".<name>.<random>.tmp" files beside the outputs;
// the next set or save that writes that name removes them.
//
// Named scratch files (`filsavtem` without a near file) go into a scratch
// folder of the process under $TMPDIR ("tivane-scratch-<random>"), locked
// while the process lives and removed with what it holds when the process
// ends; the folders of processes that were killed are removed by the next
// process that makes one (or calls `RemoveDeadScratchFolders`). A folder is
// made under a hidden name (".tivane-scratch-<random>") and renamed only
// once it is locked, so that processes sharing $TMPDIR never remove each
// other's new folders.
#pragma once

#include <sysio/sysio_export.h>

#include <string>
#include <string_view>

namespace QorSys {

class OutputSetState;

class SYSIO_API ReplacingOutput {
 public:
  ReplacingOutput() = default;
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  // Discards a file that was not committed.
  ~ReplacingOutput();

  // Opens a new, empty file for `path` (read and write), with the
  // permissions of the file it replaces, else those a new file gets there.
  // A symbolic link at `path` is written through: the file it points to is
  // replaced and the link stays, as a job is saved.
  // False, with `Error()`, when the folder refuses it.
  bool Open(const std::string& path);
  // The open file's descriptor, -1 when none is open.
  int Descriptor() const { return mFd; }
  // Syncs the file and puts it in place, at once or, while an `OutputSet`
  // is open, when the set commits. The descriptor is closed (or goes to the
  // set) either way. False, with `Error()`, when it fails; the earlier file
  // is then as it was and the new one is gone.
  bool Commit();
  // Drops the file; the earlier one stays.
  void Discard();
  // "cannot write PATH: REASON" for the last failure, and its errno (0
  // when the reason is not the system's).
  const std::string& Error() const { return mError; }
  int SystemError() const { return mSystemError; }
  const std::string& Path() const { return mPath; }

 private:
  bool Fail(int error);

  std::string mPath;
  std::string mTarget;     // mPath, or the file a symbolic link there points to
  std::string mTemporary;  // the named temporary file, empty while unnamed
  std::string mError;
  void* mNamed = nullptr;  // its record among the files a signal removes
  int mFd = -1;
  int mSystemError = 0;
};

class SYSIO_API OutputSet {
 public:
  // Opens the set for the outputs that go into `folder`: those committed
  // from now on wait for `Commit`; files written elsewhere (scratch files,
  // copies the work reads back) go in place as before. Sets do not nest: a
  // set opened while another is open joins it, adding its folder, and only
  // the outer one commits.
  explicit OutputSet(const std::string& folder);
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  // Discards what was staged and not committed.
  ~OutputSet();

  // Puts every staged file in place, or none; the set is closed after it.
  // False, with `Error()` naming the file and the reason, when one could
  // not be put in place, or with the refusal when the set refused an output
  // or an output's name is now a file the command read (`NoteRead`): the
  // earlier files are then as they were.
  bool Commit();
  // Drops every staged file; the earlier files stay.
  void Discard();
  const std::string& Error() const { return mError; }
  // Whether this set is the one that commits: none was open when it
  // opened. A set that joined an open one leaves the commit, and what is
  // said of a refusal, to that one.
  bool Commits() const { return mOuter; }
  // The paths staged so far, in the order they were committed.
  std::size_t StagedCount() const;

  // Whether a set is open in the process.
  static bool IsOpen();
  // From now until the open set closes, a file saved into any folder (but
  // a scratch folder of the process) is one of its outputs, its folder
  // joining the set as the file is saved: no output of the process goes in
  // place around the set. Nothing while no set is open.
  static void TakeEveryFolder();
  // Whether the open set holds a new file for `path`, which its commit
  // puts in place. Any path naming the file will do: relative (to the
  // working folder), through "." or "..", through a linked folder, or
  // full as the file layer keeps it.
  static bool Holds(const std::string& path);
  // Whether a file the process wrote for `path` is there once the open set
  // commits: in a folder of the open set, the set holds a new file for it
  // (an earlier file it replaces by none or leaves alone is not one);
  // elsewhere, or with no set open, a regular file is at `path` now, as
  // outputs there go in place at once. Never while the open set has
  // refused an output (`Refusal`): it keeps none of its files then.
  static bool Written(const std::string& path);
  // Where the new file the open set holds for `path` (named as for
  // `Holds`) can be read until the commit; empty when it holds none. The
  // file layer opens it there, so that a command reads what it wrote.
  static std::string StagedReadPath(const std::string& path);
  // Names a file the command reads: the open set refuses an output that is
  // this file, by any path, a symbolic or a hard link (a link left in an
  // output folder that points at it), so that no output replaces it. Not a
  // file (missing, a folder): nothing. The set forgets it when it closes.
  static void ProtectInput(const std::string& path);
  // Records a file the command opened for reading (open on `fd`, else
  // found by `path`) while a set is open: the set refuses an output whose
  // name is this file by another name (a symbolic or a hard link), as for
  // `ProtectInput`, when it is staged and again when the set commits, so
  // that a link in an output folder never carries an output onto a
  // picture, a placed job or a font the work read. The file layer records
  // the files it opens; a reader of its own (pictures, PDF documents,
  // fonts) calls this. A file the command line names (`NameArgument`) is
  // left to the guards of the command line, and an output may replace a
  // file read by its own name (an earlier output, or the contone file
  // beside a job saved over itself, read before it is written again); the
  // same file read by another name as well (an output name that links to a
  // picture the job places) is refused all the same. Nothing while no set
  // is open.
  static void NoteRead(const std::string& path, int fd = -1);
  // Refuses the run for an output name `path` the command may not replace
  // for what the file there is (a job saved over a link to a picture):
  // `message` ("OUT exists and is not a job file; it is left alone") is
  // what `KindRefusal` gives while the set refuses no output as a file the
  // command reads (`Refusal`, which also refuses `path` so, saved or not),
  // which speaks first, so that a link at a file the command reads is named
  // as such whatever the file is. The set keeps none of its files either
  // way. The first one stays. Nothing while no set is open (the caller
  // refuses at once).
  static void RefuseForKind(const std::string& path, const std::string& message);
  // The message of `RefuseForKind`; empty when there is none or the set
  // refused an output as a file the command reads.
  static std::string KindRefusal();
  // Names a file a job the command reads places (a picture, a job): no
  // output of the open set may be this file by any name it is reached by,
  // its own name included ("the output OUT is a file the job places; it is
  // left alone"), as a job saved over a file it places places itself, and a
  // job that stays places whatever replaced it: the placed artwork is lost
  // either way; a hard link elsewhere is a name of its own. `placedBy`: the
  // job file that places it, as the command read it; the file may then go
  // together with that job (the pictures of an earlier output that the run
  // saves again), so an output of its name is refused only once the run's
  // outputs are known (`Refusal(true)`, `Commit`) and the set holds no new
  // file for `placedBy`. Without it (a job being saved, which places the file)
  // the save of such an output fails at once. Nothing while no set is open.
  static void NotePlaced(const std::string& path, const std::string& placedBy = {});
  // Names a file the command line names, for the life of the process: the
  // command's own checks and `ProtectInput` decide whether an output may
  // replace it (a job saved over itself may), so reading it does not make
  // it one of the files `NoteRead` protects. A symbolic link names its file
  // so only where it is read by the link's own name: an output named by a
  // link to a picture the job places still meets the picture's read by its
  // own name. Not a file: nothing.
  static void NameArgument(const std::string& path);
  // Why the open set refused an output ("the output OUT is the file it
  // reads (FILE); it is left alone", or "two outputs name one file: A and
  // B are both FILE", when two output names are links to one file); empty
  // when it refused none. The save or write of a refused output fails, and
  // nothing of it is kept. The staged outputs are checked again against the
  // files read since they were staged (`NoteRead`), as `Commit` does.
  // `finished`: the command did all its work, so every output it makes is
  // known; an output by the own name of a file a job it read places, whose
  // set holds no new file for that job (`NotePlaced`), is then refused too,
  // as `Commit` refuses it. A run that failed puts nothing in place and is
  // not refused for it.
  static std::string Refusal(bool finished = false);

 private:
  bool mOuter = false;
  bool mDone = false;
  std::string mError;
};

// Writes `bytes` as the whole new file `path` through a `ReplacingOutput`.
// False, with "cannot write PATH: REASON" in `error` (and the errno in
// `systemError`, when given), when it fails; the earlier file is then as it
// was.
SYSIO_API bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error,
                              int* systemError = nullptr);

// Deletes `path` the way the open set sees it: a new file it holds for
// `path` is dropped and an earlier file goes when the set commits (kept
// if the set fails). False when no set is open for its folder (the caller
// deletes it itself); otherwise `removed` says whether there was a file.
// `fildel` and `FileSpecFunctions::DeleteFile` ask it first.
SYSIO_API bool WithdrawFromOutputSet(const std::string& path, bool& removed);

// Hands a written file to the open set: `fd` (an unnamed file, or the named
// temporary `temporary`) is to replace `path`. Returns false when no set is
// open or `path` is not in one of its folders (the caller puts the file in
// place itself). Takes the descriptor when it returns true.
SYSIO_API bool StageInOutputSet(int fd, const std::string& temporary, const std::string& path);

// The process's scratch folder in the temporary folder ($TMPDIR, else
// /tmp), made at the first call for that folder; empty, with `error`, when
// it cannot be made.
SYSIO_API std::string ScratchFolder(std::string& error);
// Removes the scratch folders in the temporary folder whose processes ended
// without removing them (killed): a live process holds its folder's lock.
SYSIO_API void RemoveDeadScratchFolders();
// Removes the process's scratch folders with what they hold, the named
// temporary files of outputs not yet in place and the other scratch files
// of `filsavtem`. Async-signal-safe: a SIGINT or SIGTERM handler calls it
// before the process ends of the signal.
SYSIO_API void RemoveScratchFilesOnSignal() noexcept;
// For a handler of SIGINT, SIGTERM, SIGHUP or SIGQUIT, called first: true
// when an output set is being renamed into place or a scratch folder made,
// in which case the signal is kept and raised again once that is done (the
// handler returns at once). Async-signal-safe.
SYSIO_API bool HoldSignalWhileRenaming(int signal) noexcept;

// Called before each rename that puts a saved file in place; a non-zero
// return is taken as the rename's errno, so that a test can fail a rename
// as a broken disk would. None by default.
using RenameFault = int (*)(const std::string& from, const std::string& to);
// Installs `fault` (null: none) and returns the one installed before.
SYSIO_API RenameFault SetRenameFault(RenameFault fault);

}  // namespace QorSys
