// Sample host: drives the libraries the way the editor does.
//
//   tivane_host open-save FILE [OUT] [--version N]
//                               opens a job file as the editor does, prints
//                               its summary (size, layers, objects, paints,
//                               separations), saves it to OUT (default: the
//                               name with "-saved" beside it), optionally in
//                               the older job-file version N (17 to 19), and
//                               prints the summary of the saved file
//   tivane_host make-sample OUT [--paths N] [--separations N] [--paint KIND]
//                               [--mapped N]
//                               writes the sample job (layers, paths with
//                               paints of KIND, "flat" by default, and
//                               12 separations) to OUT; with --mapped, N
//                               objects over maps of a CMYK-plus-alpha TIFF
//                               written beside OUT ("<name>-mapped.tif"),
//                               half of them over an internal map
//   tivane_host transform FILE OUT (--move V,H | --rotate 90|180|270 |
//                               --scale S | --verso) [--copies N]
//                               opens a job file, transforms everything about
//                               the centre of the artwork's box (with N:
//                               N stepped copies beside the originals),
//                               prints that box before and after, saves the
//                               job to OUT and opens it again
//   tivane_host stroke FILE OUT --width W [--dash D,G]
//   tivane_host marks FILE OUT [--crop] [--centred] [--no-text]
//   tivane_host select FILE CRITERION
//                               opens a job file, strokes every path (dashes
//                               D long, G apart), saves the job to OUT, opens
//                               it again and prints the strokes and how many
//                               still know the path they stroke
//   tivane_host demo [FILE]     starts the libraries, creates, activates and
//                               saves a job to FILE, reads it back, closes it,
//                               and prints every event it receives
//   tivane_host outline FILE    prints the header and the blocks of a job file
//   tivane_host tree FILE       reads a job file into a new job and prints its
//                               layer and object tree
//   tivane_host paints FILE     reads a job file into a new job and prints its
//                               paints: kind, style, luminance, separations
//   tivane_host notes FILE [--add TEXT V,H OUT]
//                               prints the notes of a job file and where its
//                               contone file is (or the message naming the
//                               missing one); with --add, saves a copy to OUT
//                               with one more note at V,H
//   tivane_host archive FILE    prints the files a job file depends on: the job
//                               file, its contone file, placed pictures and job
//                               files with theirs, what its archive recorded
//   tivane_host header FILE [--preview OUT.ppm]
//                               reads the header part of a job file as placing
//                               it does: size, a line per separation, page
//                               boxes; --preview writes its preview as PPM
//   tivane_host paste FROM INTO OUT
//                               pastes the objects of FROM into the current
//                               layer of INTO, saves to OUT and opens it again
//   tivane_host ticket FILE OUT.xml [--distortion V H]
//                               writes the job ticket of a job file, with its
//                               DTD, to OUT.xml
//   tivane_host xmp FILE OUT.xmp [--copy-links]
//                               writes the XMP packet of a job file to OUT.xmp
//   tivane_host params FILE OUT.xml
//                               writes the parameters of a job file as XML
//   tivane_host fill FILE DATABASE RECORD OUT
//                               applies one record of a text database to the
//                               parameters of a job file and saves it to OUT
//   tivane_host fileinfo FILE...  prints what the file-information library
//                               finds in each file (also: info FILE...)
//
// The job commands start the kernel. They live in a module of their own
// (host_commands.cpp), loaded only when one of them runs: `info` needs the
// file-information library alone, and loading the kernel with the libraries
// under it is a good part of the start-up time of a short process.
//
// `demo`, `open-save`, `make-sample` and `transform` write, only to the
// file they are given (demo by default one in the temporary folder) and
// never over a file that is not a job file. Every other command only reads
// the file it is given.

#include "tools/host_commands.h"
#include "tools/host_fileinfo.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: tivane_host open-save FILE [OUT] [--version N]\n"
      "                                  open a job file, print its summary, save it to OUT\n"
      "                                  (default FILE-saved), optionally in version N (17-19)\n"
      "       tivane_host make-sample OUT [--paths N] [--separations N]\n"
      "                               [--paint flat|flat16|transparent|linear|circular|mixed]\n"
      "                               [--mapped N]\n"
      "                                  write the sample job to OUT (--mapped: N objects over\n"
      "                                  maps of OUT's \"-mapped.tif\" beside it, half internal)\n"
      "       tivane_host transform FILE OUT (--move V,H | --rotate 90|180|270 | --scale S |\n"
      "                                  --verso) [--copies N]\n"
      "                                  transform everything, save it to OUT\n"
      "       tivane_host stroke FILE OUT --width W [--dash D,G]\n"
      "                                  stroke (or dash) every path, save it to OUT\n"
      "       tivane_host marks FILE OUT [--crop] [--centred] [--no-text]\n"
      "                                  put printer's marks round the border, save it to OUT\n"
      "       tivane_host select FILE CRITERION\n"
      "                                  count what a selection by CRITERION selects (read only)\n"
      "       tivane_host demo [FILE]    write a demo job to FILE and read it back\n"
      "       tivane_host outline FILE   print the blocks of a job file (read only)\n"
      "       tivane_host tree FILE      print the layers and objects of a job file (read only)\n"
      "       tivane_host paints FILE    print the paints of a job file (read only)\n"
      "       tivane_host notes FILE [--add TEXT V,H OUT]\n"
      "                                  print the notes and the contone file of a job file;\n"
      "                                  with --add, save a copy to OUT with a note at V,H\n"
      "       tivane_host archive FILE   print the files a job file depends on (read only)\n"
      "       tivane_host header FILE [--preview OUT.ppm]\n"
      "                                  print the header part of a job file: size, a line per\n"
      "                                  separation, page boxes; write its preview (read only)\n"
      "       tivane_host paste FROM INTO OUT\n"
      "                                  paste the objects of FROM into INTO, save it to OUT\n"
      "       tivane_host ticket FILE OUT.xml [--distortion V H]\n"
      "                                  write the job ticket of a job file with its DTD\n"
      "       tivane_host xmp FILE OUT.xmp [--copy-links]\n"
      "                                  write the XMP packet of a job file\n"
      "       tivane_host params FILE OUT.xml  write the parameters of a job file as XML\n"
      "       tivane_host fill FILE DATABASE RECORD OUT\n"
      "                                  apply record RECORD (from 0) of a text database to\n"
      "                                  the parameters of a job file, save to OUT\n"
      "       tivane_host convert-colours FILE OUT --from A.icc --to B.icc [--fold-spots]\n"
      "                                  convert the process colours of a job from A to B\n"
      "       tivane_host colour-book FILE  print a colour book or ink table (read only)\n"
      "       tivane_host colour-book ROOT  print the ink books of a colour-library root (read only)\n"
      "       tivane_host pixels FILE [--mode M]\n"
      "       tivane_host place JOB PICTURE [--page N] [--at V,H]\n"
      "                                  (places PICTURE on the layer \"Pictures\" V, H mm from\n"
      "                                  the border's corner and saves JOB in place)\n"
      "                                  read a raster picture's header, channels and every\n"
      "                                  row (mode -1 composite, -4 CMYK, N channel N)\n"
      "       tivane_host render FILE OUTDIR [--resolution PPI]\n"
      "                                  render a job's border rectangle: one TIFF per\n"
      "                                  separation in OUTDIR (default 150 ppi, at most\n"
      "                                  4000 pixels a side)\n"
      "       tivane_host text FILE OUT \"TEXT\" [--font NAME] [--size PT] [--paint N]\n"
      "                                  add a text at the artwork's centre, print the\n"
      "                                  texts' fonts and outlines, save to OUT, open it\n"
      "                                  again and print them again\n"
      "       tivane_host repeat FILE OUT --rows R --columns C [--step V,H] [--gap V,H]\n"
      "                          [--bleed MM] [--rotation DEG] [--pattern NAME] [--box NAME]\n"
      "                                  repeat a file into a new job (lengths in mm; the\n"
      "                                  step defaults to cell + gap), print its extent and\n"
      "                                  counts, save to OUT and open it again\n"
      "       tivane_host stations JOB OUT [--columns] [--corner N] [--serpentine] [--prefix P]\n"
      "                                  number the placed pictures in reading order, save\n"
      "       tivane_host fileinfo FILE...  print the file information of files (read only)\n");
  return 2;
}

// The job commands' module: found by the host's run path (beside the
// libraries), else in the lib folder beside the host's own folder.
TivaneHostJobCommand LoadJobCommands() {
  void* module = dlopen(kHostCommandsModule, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const std::filesystem::path beside = self.parent_path().parent_path() / "lib" /
                                           kHostCommandsModule;
      module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  if (module == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "tivane_host: cannot load %s: %s\n", kHostCommandsModule,
                 why != nullptr ? why : "not found");
    return nullptr;
  }
  // The module stays loaded until the process ends: the kernel it starts
  // keeps process-wide state.
  auto* run = reinterpret_cast<TivaneHostJobCommand>(dlsym(module, kHostCommandsEntry));
  if (run == nullptr) {
    std::fprintf(stderr, "tivane_host: %s has no %s\n", kHostCommandsModule, kHostCommandsEntry);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 2) return Usage();
  const std::string_view command = args[1];
  if (command == "fileinfo" || command == "info") {
    if (args.size() < 3) return Usage();
    // Each file is read with buffers of a few hundred kilobytes (a preview,
    // a codec's tables, a strip) that are freed before the next file. The
    // allocator keeps them for the next file instead of handing them back
    // to the system: new pages cost a page fault each, and those make up a
    // good part of reading a file.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Several files are printed one after the other; the result is 1 when
    // any of them could not be read.
    int result = 0;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (i > 2) std::cout << '\n';
      result = std::max(result, RunFileInfo(args[i], std::cout));
    }
    return result;
  }
  constexpr std::string_view kJobCommands[] = {
      "open-save", "make-sample", "transform", "demo",   "outline", "tree",   "paints",
      "ticket",    "render",      "colour-book",         "convert-colours",   "stroke",
      "text",      "notes",       "params",    "fill",   "pixels",  "marks",  "select",
      "xmp",       "repeat",      "stations",  "archive", "paste",  "place",
      "header"};
  if (std::find(std::begin(kJobCommands), std::end(kJobCommands), command) ==
      std::end(kJobCommands)) {
    return Usage();
  }
  const TivaneHostJobCommand run = LoadJobCommands();
  if (run == nullptr) return 1;
  const int result = run(argc, argv);
  // Whatever the commands wrote with stdio is out before the usage text.
  std::fflush(stdout);
  return result == kHostUsage ? Usage() : result;
}
