// Sample host: drives the libraries the way the editor does.
//
//   tivane_host [--verbose] COMMAND ARGUMENTS...
//   tivane_host --help | --version | help COMMAND | COMMAND --help
//
// Every command, with its usage, is in the table kCommands below (`--help`
// lists them, `help COMMAND` prints one). Lengths are in millimetres where
// the usage says MM, else in job units of 1/1000 mm; a pair V,H is vertical
// first.
//
// The job commands start the kernel. They live in a module of their own
// (host_commands.cpp), loaded only when one of them runs: `info` needs the
// file-information library alone, and loading the kernel with the libraries
// under it is a good part of the start-up time of a short process.
//
// Every command runs in an output set the host opens before the command
// reads anything: each file a command saves goes through it, which refuses
// an output whose name leads to a file the command reads, and puts the
// files in place together once the command succeeded. A job is saved only
// over a job file.

#include "tools/host_commands.h"
#include "tools/host_fileinfo.h"

#include <tivane/version.h>

#include <sysio/output_set.h>

#include <dlfcn.h>
#include <malloc.h>

#include <csignal>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A command of the host: its group in the list, its name, one line for the
// list and its usage (synopsis, then what it does, units named).
struct Command {
  const char* group;
  const char* name;
  const char* summary;
  const char* usage;
  bool fileInformation;  // run by the host itself, without the job commands' module
};

constexpr const char* kInspect = "inspect";
constexpr const char* kRender = "render and output";
constexpr const char* kEdit = "edit";
constexpr const char* kPictures = "pictures";
constexpr const char* kColour = "colour";
constexpr const char* kRepeat = "step and repeat";
constexpr const char* kSamples = "jobs and samples";

constexpr Command kCommands[] = {
    {kSamples, "open-save", "open a job file, print its summary, save it (optionally older)",
     "open-save FILE [OUT] [--version N] [--preview PPI [--separated] [--oversampling]]\n"
     "  opens a job file as the editor does, prints its summary (size, layers, objects,\n"
     "  paints, separations), saves it to OUT (default: FILE-saved beside it), in the\n"
     "  job-file version N when given (17, 18 or 20; 19 only for Japanese users; an\n"
     "  older version holds a flattened copy, layer \"LAYER FLATTENED\", its pictures\n"
     "  beside OUT), and prints the saved file's summary; --preview: with the composite preview at "
     "PPI\n"
     "  (block 1; --separated: and one block 11 per separation; --oversampling: 2 x 2\n"
     "  samples a pixel) and the platform preview OUT.png (coverage as alpha)",
     false},
    {kSamples, "make-sample", "write the sample job",
     "make-sample OUT [--paths N] [--separations N]\n"
     "            [--paint flat|flat16|transparent|linear|circular|mixed|softmask|knockout|\n"
     "                     pattern] [--mapped N]\n"
     "            [--parameters]\n"
     "  writes the sample job (layers, N paths with paints of the kind, 12 separations by\n"
     "  default) to OUT; --mapped: N objects over the maps of a CMYK-plus-alpha TIFF\n"
     "  written beside OUT (\"<name>-mapped.tif\"), half of them over an internal map;\n"
     "  --parameters: two texts and a box bound to the user parameters Customer, Product,\n"
     "  Height and Width (fill changes them); --paint softmask: each path under a\n"
     "  luminosity soft mask (a black vignette, 0 % left to 100 % right); --paint knockout:\n"
     "  each path a knockout group of two copies at 50 %, the second a third of its width\n"
     "  to the right; --paint pattern: a 2 mm square at 100 % repeated every 4 mm",
     false},
    {kSamples, "demo", "write a demo job and read it back, printing every event",
     "demo [FILE]\n"
     "  starts the libraries, creates, activates and saves a job to FILE (default: one in\n"
     "  the temporary folder), reads it back, closes it and prints every event it receives",
     false},
    {kInspect, "outline", "print the header and blocks of a job file (reads only)",
     "outline FILE\n"
     "  prints the header and the blocks of a job file (reads only)",
     false},
    {kInspect, "tree", "print the layers and objects of a job file (reads only)",
     "tree FILE\n"
     "  reads a job file into a new job and prints its layer and object tree, with the\n"
     "  placed pictures and the picture files used, the station-number text and the\n"
     "  nested station number, trim, bleed and flaps of placed job files (job units;\n"
     "  reads only)",
     false},
    {kInspect, "header", "print the header part of a job file, a line per separation",
     "header FILE [--preview OUT.ppm]\n"
     "  reads only the header part of a job file, as placing it does: version, size, a\n"
     "  line per separation, page boxes; --preview writes its composite preview as a PPM\n"
     "  (reads only FILE)",
     false},
    {kInspect, "notes", "print the notes of a job file; --add one",
     "notes FILE [--add TEXT V,H OUT]\n"
     "  prints the notes of a job file and where its contone file is (or the message\n"
     "  naming the missing one); with --add, saves a copy to OUT with one more note at\n"
     "  V,H (job units of 1/1000 mm, vertical first, from the default box's top-left corner)",
     false},
    {kInspect, "archive", "print the files a job file depends on (reads only)",
     "archive FILE\n"
     "  prints the files a job file depends on: the job file, its contone file, placed\n"
     "  pictures and job files with theirs, what its archive block recorded (reads only)",
     false},
    {kInspect, "select", "count what a selection by a criterion selects (reads only)",
     "select FILE CRITERION\n"
     "  counts the objects a selection by CRITERION selects: open-paths, strokes, blends,\n"
     "  transparency, opacity=N (at most N of 25600), name=TEXT, font=PATTERN,\n"
     "  screen=PATTERN, text-size=MODE,POINTS (reads only)",
     false},
    {kInspect, "pick", "print the object under a point, four ways (reads only)",
     "pick FILE V,H\n"
     "  prints the object found under the point V,H (mm from the border's top-left corner)\n"
     "  by each select-by-point variant, one line each: \"selarea: #N KIND, paint P\" (N:\n"
     "  its place in `tree` order) or \"selarea: none\"; likewise selareasel (selected),\n"
     "  selareact (mapped or raster picture) and selareact2 (a member's compound)",
     false},
    {kInspect, "fileinfo", "print the file information of files (also: info)",
     "fileinfo FILE...\n"
     "  prints what the file-information library finds in each file: PDF, PostScript,\n"
     "  EPS, JPEG, PSD, TIFF, job files (reads only; also: info FILE...)",
     true},
    {kInspect, "screens", "print the screens of a job file and the screen log (reads only)",
     "screens FILE\n"
     "  prints each screen (number, name, kind, resolution; an extended screen with its\n"
     "  settings and each separation's screening dictionary), then the screen log of\n"
     "  reading the file (reads only)",
     false},
    {kInspect, "params", "write the parameters of a job file as XML",
     "params FILE OUT.xml\n"
     "  writes the parameters of a job as XML: the user parameters (with whether the\n"
     "  artwork uses them), the built-in and the server ones (reads only FILE)",
     false},
    {kRender, "previews", "read the previews a job file carries into PNG and TIFF files",
     "previews FILE DIR\n"
     "  reads the composite preview (block 1) into DIR/preview.png and each separated\n"
     "  preview (block 11) into DIR/NN-name.tif (8-bit min-is-white, as render writes\n"
     "  them), as placing the file does (reads only FILE)",
     false},
    {kRender, "rip", "rip a job per separation with the scan-line ripper into TIFFs",
     "rip FILE OUTDIR [--resolution PPI] [--oversampling N] [--noise P]\n"
     "  rips the job's border per separation with the kernel's scan-line ripper (N x N\n"
     "  samples a pixel, gradation noise P %) into OUTDIR/NN-name.tif (8-bit ink, like\n"
     "  render) and prints each separation's rows and mean ink (%)",
     false},
    {kRender, "render", "render a job: one TIFF per separation and a preview",
     "render FILE OUTDIR [--resolution PPI] [--no-preview] [--rip-placed N]\n"
     "  renders the job's border rectangle: NN-name.tif per separation (the ink's name in\n"
     "  UTF-8; \"/\" and control characters become \"_\") and preview.png\n"
     "  (not with --no-preview) in OUTDIR (default 150 pixels per inch, at most 4000\n"
     "  pixels a side); a render past 4 GiB of output or 100,000 pixels a side is\n"
     "  refused, and a failed or interrupted one leaves the earlier files; placed pictures are\n"
     "  drawn from their previews, or with --rip-placed placed job files are ripped at\n"
     "  oversampling N (1 to 16); a placed job file that holds a PDF page prints from\n"
     "  its separated previews (open-save JOB OUT --preview PPI --separated)",
     false},
    {kRender, "cip3", "write a job's CIP3 PPF file for ink-zone presetting",
     "cip3 JOB OUT.ppf [--resolution R] [--oversampling N] [--cut-data]\n"
     "  writes the job's CIP3 PPF 2.0 file: the sheet front's data, one 8-bit preview per\n"
     "  used separation at R pixels per inch (default 50.8; rendered at its whole part,\n"
     "  N x N samples a pixel) and, with --cut-data, the cut blocks of its placed files;\n"
     "  prints its size (reads only JOB)",
     false},
    {kRender, "gravure", "export a job as TIFF images for gravure cylinder engraving",
     "gravure JOB OUTDIR [--resolution N] [--cm] [--layout separations|interleaved|combined]\n"
     "        [--compress] [--packbits] [--one-bit] [--blank-rows MIN] [--noise P]\n"
     "  renders the job's border at N pixels per inch (per cm with --cm; default 150) into\n"
     "  NN-name.tif per separation (grey, 0 full ink), or job.tif interleaving them (CMYK\n"
     "  for four) or adding them up (combined); --compress: LZW strips, PackBits with\n"
     "  --packbits from 600 ppi (236 per cm); --one-bit: 1 bit a pixel; --blank-rows: an\n"
     "  NN-name.txt listing the runs of at least MIN rows without ink; --noise: gradation\n"
     "  noise in percent. Prints the size, the strips and the files; a failed export\n"
     "  leaves no image",
     false},
    {kRender, "engrave", "export a job against the engraving tickets of a folder",
     "engrave JOB FOLDER [--unit inch|cm] [--resolution N] [--oversample N] [--check-count]\n"
     "                   [--testcut N V1,H1,V2,H2]...\n"
     "  finds each used separation's ticket in FOLDER (or FOLDER/JOB#), checks its cylinder\n"
     "  against the job (a size mismatch stops that separation), writes one 8-bit engraving\n"
     "  TIFF beside each ticket and updates the ticket; --testcut first makes test-cut area\n"
     "  N (mm from the border's top left); prints the reports and the images",
     false},
    {kRender, "make-ticket", "write an engraving ticket as an engraving system does",
     "make-ticket OUT --axial MM --circumference MM [--revision N] [--line K=V]...\n"
     "  writes a binary engraving ticket for a cylinder of that axial length and\n"
     "  circumference (revision 4 unless given) with the text lines K=V",
     false},
    {kRender, "thumbnail", "write a thumbnail of a job as LZW TIFF, JPEG or EPS",
     "thumbnail FILE OUT [--box N] [--resolution PPI] [--noise P] [--jpeg 1|2|3] [--eps]\n"
     "  renders the job's box N (0 to 4, default 0; a box the job lacks falls back) at PPI\n"
     "  pixels per inch (default 72) and writes OUT as an LZW TIFF, a JPEG (--jpeg: quality\n"
     "  99, 75 or 50) or an EPS (--eps, its image JPEG-coded with --jpeg); prints\n"
     "  \"thumbnail W x H, FORMAT\" (reads only FILE)",
     false},
    {kRender, "density", "measure the mean ink of every separation of a job",
     "density FILE [--resolution PPI]\n"
     "  renders the job's border rectangle at the render command's pixel size (default\n"
     "  150 pixels per inch, at most 4000 pixels a side) and prints per separation its\n"
     "  name and its mean ink byte 0..255",
     false},
    {kRender, "inkcov", "calculate a job's ink coverage; text report, PDF report",
     "inkcov FILE [--resolution PPI] [--box K] [--pdf OUT.pdf] [--save OUT.job]\n"
     "  renders the job's separations at PPI pixels per inch (default 75) inside its box\n"
     "  K - 1 (1 to 5, when the job has it; otherwise the border), prints the ink coverage\n"
     "  text report in UTF-8 (area and percentage per used separation), writes the PDF report to\n"
     "  OUT.pdf and the job with its stored coverage to OUT.job when asked (reads only FILE)",
     false},
    {kRender, "ticket", "write the job ticket of a job file with its DTD",
     "ticket FILE OUT.xml [--distortion V H]\n"
     "  writes the job ticket of a job file (with the vertical and horizontal distortion\n"
     "  V H when given) to OUT.xml with its DTD, and says whether it validated",
     false},
    {kRender, "xmp", "write the XMP packet of a job file",
     "xmp FILE OUT.xmp [--copy-links]\n"
     "  writes the XMP packet of a job file (the packet a save stores) to OUT.xmp\n"
     "  (reads only FILE)",
     false},
    {kRender, "devices", "print the output devices and their resolutions",
     "devices\n"
     "  prints each output device of \"DeviceContexts.txt\" (in the application folder or\n"
     "  its sibling \"Resources\") as \"INDEX NAME: R1 R2 ...\" (dots per inch); entry 0\n"
     "  \"...\" stands for no device",
     false},
    {kRender, "device", "print or set the output device of a job file",
     "device FILE [OUT --name NAME --resolution DPI]\n"
     "  prints \"device NAME (index I), R dpi\"; with OUT, chooses the device NAME (without\n"
     "  case; \"...\" for none) and the resolution DPI snapped to the nearest one it offers,\n"
     "  re-derives the screens, prints the device and saves OUT; a name the device list\n"
     "  lacks, or a job without an extended screen (the only screen that keeps a device in\n"
     "  the job file), is refused and nothing is saved",
     false},
    {kRender, "stroke-info", "write the stroke operators of a job's strokes",
     "stroke-info FILE OUT.ps [--type 0-3]\n"
     "  writes the graphics-state operators (width, cap, join, miter limit, dashes) of\n"
     "  every stroke that can be output as a stroke: type 0 long names in job units, 1\n"
     "  and 2 short names in points, 3 short names with width 0 (reads only FILE)",
     false},
    {kRender, "mounting", "write a plate-mounting file of a job's register marks; save",
     "mounting FILE OUT (--macro FILE | --mountomatic FILE --job-number N\n"
     "                   [--cylinder-width W] [--cylinder-repeat R] [--shrink S])\n"
     "  selects the top-level objects whose paths print 100 % on every used separation,\n"
     "  writes the macro (.dhm) or key=value mounting file of their holes, saves OUT with\n"
     "  the hole markers on the layer \"LAYER REGMARKS\", prints separations and marks",
     false},
    {kEdit, "screen-set", "add an extended screen set from the screening database; save",
     "screen-set FILE OUT --family F [--shape S] [--ruling LPI] [--resolution DPI]\n"
     "                    [--angle SEP=DEG]... [--hybrid H] [--plate-cell PATTERN,SIZE]\n"
     "  adds an extended screen, makes it current, sets each value through the screening\n"
     "  dialog's reactions, gives it to every object, saves OUT and prints the screens;\n"
     "  a value the screening database lacks is named and nothing is saved",
     false},
    {kEdit, "flatten", "flatten transparency onto the layer \"LAYER FLATTENED\"; save",
     "flatten FILE OUT [--undo] [--picture CRITERION]\n"
     "  flattens the job's transparency (opacity, blend modes, soft masks, knockout groups)\n"
     "  with the settings of interactive flattening: regions that need it become opaque\n"
     "  objects on a new layer \"LAYER FLATTENED\" (rasterised regions as pictures beside\n"
     "  OUT), the old objects are deleted, as one undo step; prints the regions, how many\n"
     "  were blended and how many rasterised, saves to OUT and opens OUT again.\n"
     "  --undo undoes the flattening before the save. --picture CRITERION instead\n"
     "  flattens the objects `select CRITERION` chooses into one picture (150 ppi, finer\n"
     "  for sharper pictures among them) in place of the objects",
     false},
    {kEdit, "transform", "move, turn, scale or mirror everything; save",
     "transform FILE OUT (--move V,H | --rotate 90|180|270 | --scale S | --verso) [--copies N]\n"
     "  transforms everything about the centre of the artwork's box (--move: job units of\n"
     "  1/1000 mm, vertical first; with --copies, N stepped copies beside the originals),\n"
     "  prints that box before and after, saves to OUT and opens OUT again",
     false},
    {kEdit, "separate", "one copy per used separation, laid out in a grid; save",
     "separate FILE OUT [--whole] [--per-row N] [--gap V,H]\n"
     "  selects everything (--whole: takes the whole job, cells the border's size without\n"
     "  gaps) and replaces it by one copy per used separation painted with that ink alone,\n"
     "  N cells a row (default: the rounded square root of their number), V,H apart (job\n"
     "  units of 1/1000 mm, vertical first); prints the grid, saves to OUT and opens it again",
     false},
    {kEdit, "warp", "warp every object through a warp file's grids onto \"LAYER WARP\"; save",
     "warp JOB OUT --grid FILE [--type 0|1|2] [--reverse] [--flip] [--counter] [--sleeve]\n"
     "     [--expand] [--ppi N] [--oversample] [--replace]\n"
     "  reads the warp file with loading type 0, 1 or 2 (default 0), prints \"grid R x C\n"
     "  (copies K, mode M)\", warps every object (grid B to A with --reverse; flipped,\n"
     "  counter or sleeve orientation; --expand wraps around for sleeves; images at N ppi,\n"
     "  oversampled) onto the layer \"LAYER WARP\", prints \"warped N objects into\n"
     "  \"LAYER WARP\"\" and saves to OUT with the grid (--replace: the originals go); a\n"
     "  warp file that is not read gives its message and 1, and OUT is not written",
     false},
    {kEdit, "split", "replace an object by its regions over the artwork beneath it; save",
     "split FILE OUT [--object N] [--separation NAME]\n"
     "  cuts object N (its place in tree order; default the topmost) by the objects\n"
     "  beneath it (with NAME, those painting on that separation), prints each region's\n"
     "  paint beneath and area, replaces the object by its regions and saves to OUT",
     false},
    {kRender, "compare", "compare two jobs into difference TIFFs, a log and a difference job",
     "compare JOB1 JOB2 DIR [--mode M] [--resolution PPI] [--box K] [--align V,H]\n"
     "        [--keep-matching] [--no-job]\n"
     "  renders both jobs over their common aligned border (box K; alignments 1 top/left,\n"
     "  2 centre, 3 bottom/right) at PPI (default 300) and compares the separations of the\n"
     "  same name: mode 0 writes DIR/NN-NAME-dif.tif per pair (128 where they agree), 1 one\n"
     "  CMYK XOR DIR/difference.tif, 2 one 1-bit DIR/difference.tif, 3 appends to\n"
     "  DIR/difference.log; TIFFs without differences are deleted unless --keep-matching;\n"
     "  the difference job DIR/NAME_dif.job shows the TIFFs unless --no-job. Prints each\n"
     "  message and file; 1 when the comparison is refused",
     false},
    {kEdit, "stroke", "stroke or dash every path; save",
     "stroke FILE OUT --width W [--dash D,G]\n"
     "  strokes every path W wide (or dashes D long, G apart; job units of 1/1000 mm),\n"
     "  saves to OUT, opens it again and prints the strokes and how many still know\n"
     "  the path they stroke",
     false},
    {kEdit, "thin-parts", "find the parts thinner than a width; optionally stroke fixes and save",
     "thin-parts FILE [--width MM] [--only-between] [--fix OUT]\n"
     "  searches every object for parts thinner than MM (default 0.167) and prints \"N thin\n"
     "  part(s)\" and, per part, \"parent\" and its kind (text, path or compound), its size and\n"
     "  the length of its centre line in mm; --only-between: only thin bridges between\n"
     "  thick parts; --fix: strokes each centre line MM / 2 on each side into a fix next\n"
     "  to its parent, saves to OUT and opens it again",
     false},
    {kEdit, "marks", "put registration targets, crop marks and a text line round the border",
     "marks FILE OUT [--crop] [--centred] [--no-text]\n"
     "  puts four registration targets (at the corners, or the edge middles with\n"
     "  --centred), crop marks with --crop and a text line (file name, date and time,\n"
     "  used separations) round the border, saves to OUT",
     false},
    {kEdit, "text", "add a text, print the texts' fonts and outlines; save",
     "text FILE OUT \"TEXT\" [--font NAME] [--size PT] [--paint N]\n"
     "     [--station-number [--trim T,L,R,B] [--bleed MM]]\n"
     "  adds the UTF-8 text at the artwork's centre (default: what fontconfig gives for\n"
     "  Helvetica, 24 points, a paint of 100 % Black only, the job's process black or\n"
     "  its separation named Black; --paint N: paint N of the job, where 1 is the\n"
     "  registration colour printing on every plate; a font not installed is replaced\n"
     "  by its match and reported; a character beyond Windows-1252, the set texts hold, is\n"
     "  refused), prints each text's font, outlines and paint, saves to OUT,\n"
     "  opens it again and prints them again; --station-number: the text becomes the\n"
     "  job's station number, with the station's trim and bleed in MM (block 25)",
     false},
    {kEdit, "paste", "paste the objects of one job file into another; save",
     "paste FROM INTO OUT\n"
     "  pastes the objects of FROM into the current layer of INTO (moved by the\n"
     "  difference of their ruler origins), saves to OUT and opens OUT again",
     false},
    {kEdit, "server-link", "open a job with the workflow-server link; print its server data; save",
     "server-link JOB OUT [--url http://127.0.0.1:PORT]\n"
     "  connects to the workflow server (default: the environment variable ZR_SERVER),\n"
     "  opens JOB (importing the server's job record and checking inks and barcodes),\n"
     "  prints the connection, the job id, the server parameters and the barcode codes\n"
     "  handed to the host, saves to OUT",
     false},
    {kEdit, "fill", "apply a record of a text database to the job's parameters; save",
     "fill FILE DATABASE RECORD OUT\n"
     "  applies record RECORD (from 0) of a delimited text database to the user\n"
     "  parameters of the job, prints its encoding (UTF-8 after a byte-order mark or when\n"
     "  the whole file is UTF-8, else Windows-1252), the delimiter, layout and record\n"
     "  count, saves to OUT",
     false},
    {kPictures, "place", "place a picture or job file on the layer \"Pictures\"; save",
     "place JOB PICTURE [--page N] [--at V,H] [--force]\n"
     "  places PICTURE (TIFF, JPEG, PSD, EPS, page N from 0 of a PDF, a job file) on a\n"
     "  rectangle of its size on the layer \"Pictures\", V,H millimetres (vertical first)\n"
     "  from the border's corner (default 10,10), saves JOB in place; a JOB that opened\n"
     "  damaged is saved over only with --force",
     false},
    {kPictures, "vectorise", "trace one-bit line work into shapes of a job; save",
     "vectorise FILE OUT [--into JOB] [--precision 0|1|2] [--colour N] [--align]\n"
     "  traces a Handshake LW file (pixels of colour index N, default 1; --align: rows\n"
     "  at 1024-byte boundaries) or a one-bit TIFF into shapes on the layer \"LAYER\n"
     "  VECTORIZED\" of a new job (or the current layer of JOB), 0 closest to the pixels\n"
     "  to 2 smoothest (default 1); prints the resolution, size and shapes, saves to OUT",
     false},
    {kPictures, "pixels", "read a raster picture's header, channels and every row",
     "pixels FILE [--mode M]\n"
     "  places a raster picture (TIFF, JPEG, PSD; Scitex CT, LW, PG; TIFF/IT LW, HC,\n"
     "  FP) in a new job, prints its header, its channels and the separations they\n"
     "  feed, then reads every row in mode M (-1 composite, -4 CMYK, N channel N) with\n"
     "  a checksum (reads only)",
     false},
    {kPictures, "map-pictures", "map the placed TIFF and JPEG pictures of a job into maps; save",
     "map-pictures FILE OUT [--skip-linked]\n"
     "  maps every placed TIFF and JPEG picture found on disk into a map of the job\n"
     "  (--skip-linked: not those linked to a parameter), prints \"mapped N pictures\"\n"
     "  and saves the job to OUT",
     false},
    {kPictures, "contone", "write the contone output of a job's mapped pictures as TIFFs",
     "contone FILE OUTDIR [--all | --composite] [--resolution PPI] [--downsample]\n"
     "  outputs every object painted with a mapped picture, all separations in use\n"
     "  (--all, the default) or composite, and writes each image the kernel emits as\n"
     "  OUTDIR/NNN.tif (8-bit uncompressed, channels interleaved; masks 1-bit), printing\n"
     "  \"image N: KIND R x C, L lines of P pixels\"; --downsample lowers pictures finer\n"
     "  than --resolution (300 by default)",
     false},
    {kPictures, "maps", "print the maps of a job file; --export their pixels as TIFFs",
     "maps FILE [--export DIR]\n"
     "  prints per map its size, separations, whether it can be output as CMYK or as\n"
     "  one separation, its gray and opacity analysis, and whether the job paints with\n"
     "  an internal map; --export writes DIR/map-N.tif (separations in display order,\n"
     "  with the map's colours), DIR/map-N-opacity.tif and DIR/file-N.tif (every\n"
     "  channel of each picture file)",
     false},
    {kColour, "paints", "print the paints of a job file (reads only)",
     "paints FILE\n"
     "  reads a job file into a new job and prints its paints: kind, style, luminance,\n"
     "  opacity, blend mode, separations (reads only)",
     false},
    {kColour, "blend", "combine a stack of a job's paints as the flattener does",
     "blend FILE DIR ENTRY...\n"
     "  combines the paint-stack sequence ENTRY... (paint numbers of the job FILE, bottom\n"
     "  first, with the markers 9999 G (group with group paint G), 9998 (group end),\n"
     "  9997 3 (opacity-masked part) and 9996 (its end)) over a 10 mm square with the\n"
     "  flattener's paint handler at 150 ppi; prints the result's kind and, for a flat,\n"
     "  each separation's percent, or the picture it wrote into the folder DIR",
     false},
    {kColour, "colour-spaces", "print the output colour spaces of a job's flat paints",
     "colour-spaces FILE [--part-size P] [--add-cmyk] [--pick-first]\n"
     "  reads a job file into a new job and prints the process slots in C, M, Y, K order,\n"
     "  the output colour space of each flat paint (members, pure CMYK, bytes) and their\n"
     "  union split into parts of P separations (reads only)",
     false},
    {kColour, "convert-colours", "convert a job's process colours between CMYK profiles",
     "convert-colours FILE OUT --from A.icc --to B.icc [--fold-spots]\n"
     "                [--pictures none|convert] [--keep-black]\n"
     "                [--other-colours convert|keep-solid|keep]\n"
     "  converts the process colours and raster pictures (--pictures convert, the default)\n"
     "  of a job from one CMYK profile to another, optionally folding spot inks in;\n"
     "  converted pictures go beside OUT; --keep-black keeps pure blacks black; the colours\n"
     "  of several inks other than black: convert every one (the default), keep-solid keeps\n"
     "  those whose inks are all 0 or 100 %, keep keeps them all; the registration colour\n"
     "  always stays as it is",
     false},
    {kColour, "colour-book", "print a colour book, ink table or colour-library root",
     "colour-book FILE|ROOT\n"
     "  prints a colour book or ink table, or the ink books of a colour-library root with\n"
     "  the colours of their inks (reads only)",
     false},
    {kRepeat, "repeat", "repeat a file in rows and columns into a new job",
     "repeat FILE OUT --rows R --columns C [--step V,H] [--gap V,H] [--bleed MM]\n"
     "       [--rotation DEG] [--pattern NAME] [--box NAME]\n"
     "  repeats FILE into a new job (step, gap and bleed in millimetres, vertical first;\n"
     "  the step defaults to the cell plus the gap; patterns and boxes by their names,\n"
     "  e.g. \"Horizontal Minus 1\", \"BleedBox\"), prints its extent and counts, saves\n"
     "  to OUT and opens OUT again",
     false},
    {kRepeat, "stations", "number the placed pictures in reading order; save",
     "stations JOB OUT [--columns] [--corner N] [--serpentine] [--prefix P]\n"
     "  writes station numbers (P 1, P 2, ...) onto the placed pictures of JOB in\n"
     "  reading order from corner N (0 top left .. 3 bottom right), saves to OUT",
     false},
    {kRepeat, "layout", "lay out a grid layout file, a generated grid or a picture list",
     "layout JOB|new OUT --grid FILE [--rotation DEG] [--cut-marks] [--no-neighbour-clip]\n"
     "       [--box NAME]\n"
     "layout JOB|new OUT --generate R,C --files A,B,... [--cell V,H] [--rows-first]\n"
     "       [--snake] [--reverse N]\n"
     "layout JOB|new OUT --pictures LIST [--box NAME] [--single-separation]\n"
     "  lays out the cells of a grid layout file (names found beside it, else as given),\n"
     "  a generated grid of R x C numbered cells taking the files in turn (cell V,H in\n"
     "  millimetres, default the first file's box; reverse bit 1 columns from the right,\n"
     "  bit 2 rows from the bottom), or the pictures of a picture list (found beside\n"
     "  it), in JOB or a new job; prints the counts, saves to OUT and opens OUT again",
     false},
    {kRepeat, "picture-list", "write the placed pictures of a job as a picture list",
     "picture-list JOB OUT.txt [--long] [--images]\n"
     "  writes the job's placed files (and mapped images with --images) with their\n"
     "  rectangles in millimetres, rotations and, with --long, centres and page boxes\n"
     "  (reads JOB only)",
     false},
    {kRepeat, "bleed", "trim and bleed the placed pictures of a job; save",
     "bleed FILE OUT --distance MM [--trim T,L,R,B] [--nested] [--interactive]\n"
     "      [--remove-holes]\n"
     "  selects every placed picture of FILE, cuts each to its own box less the trims\n"
     "  (top, left, right, bottom in millimetres), bleeds it by the distance into the free\n"
     "  background; --interactive trims overlapping bleeds of neighbours instead (the\n"
     "  automatic resolver), --nested takes trims and bleed from the first nested file,\n"
     "  --remove-holes fills the holes of the outlines; prints each picture's size before\n"
     "  and after (mm) and whether conflicts were met, saves to OUT",
     false},
    {kRepeat, "staggered-cut", "make or edit the staggered cut of a repeated job; save",
     "staggered-cut FILE OUT --line V,H;V,H;... [--round MM] [--nicks MM] [--cut-to-edge]\n"
     "              [--blank] [--centre] [--gap MM] [--repeat MM]\n"
     "staggered-cut FILE OUT --edit\n"
     "  adds the line (mm from the border's top left corner) as a selected open path and\n"
     "  makes its staggered cut (round corners, nicks, cut to the sheet edges, blank area\n"
     "  outside, centre line, gap at the seam, repeat length) on \"LAYER STAGGERED CUT\";\n"
     "  --edit takes the job's cut back to its line and makes it again; prints the offset,\n"
     "  media and strip sizes (mm) and the cut paths and side lines, saves to OUT",
     false},
};

constexpr const char* kGroups[] = {kInspect, kRender, kEdit, kPictures, kColour, kRepeat, kSamples};

const Command* FindCommand(std::string_view name) {
  if (name == "info") name = "fileinfo";
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

void PrintList(std::FILE* out) {
  std::fprintf(out,
               "usage: tivane_host [--verbose] COMMAND ARGUMENTS...\n"
               "       tivane_host help COMMAND    (or COMMAND --help) the usage of a command\n"
               "       tivane_host --version       the libraries' and job files' versions\n"
               "--verbose prints the libraries' start-up and shutdown. Lengths are in job units\n"
               "of 1/1000 mm unless a usage says millimetres; a pair V,H is vertical first.\n");
  for (const char* group : kGroups) {
    std::fprintf(out, "\n%s:\n", group);
    for (const Command& command : kCommands) {
      if (command.group == group) std::fprintf(out, "  %-16s %s\n", command.name, command.summary);
    }
  }
}

void PrintCommandUsage(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: tivane_host %s\n", command.usage);
}

// The one line for arguments the host does not know.
int Refuse(const char* what, std::string_view name) {
  std::fprintf(stderr, "tivane_host: unknown %s '%.*s'; see tivane_host --help\n", what,
               static_cast<int>(name.size()), name.data());
  return kHostUsage;
}

// The options a command's usage names, each with the placeholder of its
// value ("" for a switch): "--resolution PPI" gives {"--resolution", "PPI"}.
std::vector<std::pair<std::string, std::string>> UsageOptions(const Command& command) {
  std::vector<std::pair<std::string, std::string>> options;
  const std::string_view usage = command.usage;
  for (std::size_t at = usage.find("--"); at != std::string_view::npos;
       at = usage.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < usage.size() && (std::islower(static_cast<unsigned char>(usage[end])) != 0 ||
                                  std::isdigit(static_cast<unsigned char>(usage[end])) != 0 ||
                                  usage[end] == '-')) {
      ++end;
    }
    std::string placeholder;
    if (end + 1 < usage.size() && usage[end] == ' ') {
      std::size_t stop = end + 1;
      while (stop < usage.size() && usage[stop] != ' ' && usage[stop] != ']' &&
             usage[stop] != ')' && usage[stop] != '\n') {
        ++stop;
      }
      placeholder = usage.substr(end + 1, stop - end - 1);
      // A placeholder is written in capitals or as its values (90|180|270,
      // 0-3, inch|cm); a word in small letters after a switch is prose.
      const bool value = !placeholder.empty() && placeholder != "|" &&
                         placeholder.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789|") == 0;
      if (!value) placeholder.clear();
    }
    options.emplace_back(std::string(usage.substr(at, end - at)), placeholder);
  }
  return options;
}

// Whether `text` is one number, or `parts` numbers joined by commas.
bool IsNumberList(const std::string& text, std::size_t parts) {
  std::size_t start = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    const std::size_t comma = part + 1 < parts ? text.find(',', start) : text.size();
    if (comma == std::string::npos) return false;
    const std::string number = text.substr(start, comma - start);
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    if (number.empty() || end == number.c_str() || *end != '\0') return false;
    start = comma + 1;
  }
  return true;
}

// What is wrong with the value of an option whose usage placeholder is
// `placeholder`, as far as the usage tells; empty when nothing is seen.
std::string ValueProblem(const std::string& placeholder, const std::string& value) {
  // Numbers: counts, resolutions, lengths and angles, alone or in pairs.
  static const std::vector<std::string> kNumbers = {"N",   "PPI", "DPI", "LPI", "MM", "DEG",
                                                    "PT",  "R",   "C",   "W",   "D",  "K",
                                                    "MIN", "M",   "V,H", "R,C", "V H"};
  static const std::vector<std::string> kPositive = {"PPI", "DPI", "LPI", "R", "C"};
  const bool alternatives = placeholder.find('|') != std::string::npos;
  if (alternatives && placeholder.find_first_of("0123456789") == 0) {
    for (std::size_t start = 0;;) {
      const std::size_t bar = placeholder.find('|', start);
      if (placeholder.substr(start, bar - start) == value) return {};
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    return "takes " + placeholder + ", not '" + value + "'";
  }
  if (placeholder.size() == 3 && placeholder[1] == '-' &&
      std::isdigit(static_cast<unsigned char>(placeholder[0])) != 0) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || number < placeholder[0] - '0' ||
        number > placeholder[2] - '0') {
      return "takes " + placeholder + ", not '" + value + "'";
    }
    return {};
  }
  if (std::find(kNumbers.begin(), kNumbers.end(), placeholder) == kNumbers.end()) {
    if (placeholder == "T,L,R,B" && !IsNumberList(value, 4)) {
      return "takes four numbers T,L,R,B, not '" + value + "'";
    }
    return {};
  }
  const std::size_t parts = placeholder.find(',') != std::string::npos ? 2 : 1;
  if (!IsNumberList(value, parts)) {
    return "takes " + std::string(parts == 2 ? "two numbers " : "a number ") + placeholder +
           ", not '" + value + "'";
  }
  if (std::find(kPositive.begin(), kPositive.end(), placeholder) != kPositive.end() &&
      !(std::strtod(value.c_str(), nullptr) > 0)) {
    return "takes a number above 0, not '" + value + "'";
  }
  return {};
}

// After a command refused its arguments: names the first one that its usage
// shows to be wrong (an option it does not have, a missing value, a value
// that is not what the usage names) on standard error. Says nothing when the
// usage does not show it; the command may have said its own reason.
void NameRefusedArgument(const Command& command, std::span<char* const> args) {
  const auto options = UsageOptions(command);
  for (std::size_t i = 2; i < args.size() && args[i] != nullptr; ++i) {
    const std::string arg = args[i];
    if (!arg.starts_with("--")) continue;
    const auto known = std::find_if(options.begin(), options.end(),
                                    [&](const auto& option) { return option.first == arg; });
    if (known == options.end()) {
      std::fprintf(stderr, "tivane_host: %s: unknown option '%s'\n", command.name, arg.c_str());
      return;
    }
    if (known->second.empty()) continue;
    if (i + 1 >= args.size() || args[i + 1] == nullptr) {
      std::fprintf(stderr, "tivane_host: %s: %s needs a value (%s)\n", command.name, arg.c_str(),
                   known->second.c_str());
      return;
    }
    const std::string problem = ValueProblem(known->second, args[i + 1]);
    if (!problem.empty()) {
      std::fprintf(stderr, "tivane_host: %s: %s %s\n", command.name, arg.c_str(),
                   problem.c_str());
      return;
    }
    ++i;
  }
}

// Where the commands whose output is not a job file take it: the argument at
// `position` (args[1] is the command) or the value of `option`. Such an
// output never replaces a file the command reads.
struct OutputPlace {
  const char* command;
  int position;
  const char* option;
};
constexpr OutputPlace kOutputsNotJobs[] = {
    {"header", 0, "--preview"}, {"params", 3, nullptr},     {"previews", 3, nullptr},
    {"rip", 3, nullptr},        {"render", 3, nullptr},     {"cip3", 3, nullptr},
    {"gravure", 3, nullptr},    {"thumbnail", 3, nullptr},  {"inkcov", 0, "--pdf"},
    {"ticket", 3, nullptr},     {"xmp", 3, nullptr},        {"stroke-info", 3, nullptr},
    {"mounting", 0, "--macro"}, {"compare", 4, nullptr},    {"mounting", 0, "--mountomatic"},
    {"contone", 3, nullptr},    {"maps", 0, "--export"},    {"blend", 3, nullptr},
    {"picture-list", 3, nullptr},
};

// Where in `args` the output of `place` is, 0 when the command was not
// given one there.
std::size_t OutputArgument(const OutputPlace& place, std::span<char* const> args) {
  std::size_t at = static_cast<std::size_t>(place.position);
  for (std::size_t i = 2; place.option != nullptr && i + 1 < args.size(); ++i) {
    if (std::string_view(args[i]) == place.option) at = i + 1;
  }
  return at < 2 || at >= args.size() ? 0 : at;
}

// The commands that save a job OUT made from or beside other files, and the
// job they change (`edited`, where that job is: 0 none). Saving OUT over
// the job it changes is saving that job, as the editor does; OUT never
// replaces another file the command reads (a picture it places or traces,
// a database, a profile, a warp file, the job pasted from). The commands
// that open a job by the shared opening of open-save, transform, flatten
// and the others refuse an OUT that is their job too ("give another
// name"), and `place` changes its job in place.
struct JobOutputPlace {
  OutputPlace out;
  OutputPlace edited;
};
constexpr JobOutputPlace kJobOutputs[] = {
    {{"repeat", 3, nullptr}, {"repeat", 0, nullptr}},
    {{"layout", 3, nullptr}, {"layout", 2, nullptr}},
    {{"vectorise", 3, nullptr}, {"vectorise", 0, "--into"}},
    {{"paste", 4, nullptr}, {"paste", 3, nullptr}},
    {{"fill", 5, nullptr}, {"fill", 2, nullptr}},
    {{"convert-colours", 3, nullptr}, {"convert-colours", 2, nullptr}},
    {{"warp", 3, nullptr}, {"warp", 2, nullptr}},
    {{"thin-parts", 0, "--fix"}, {"thin-parts", 2, nullptr}},
    {{"map-pictures", 3, nullptr}, {"map-pictures", 2, nullptr}},
};

// The argument of `args` that names the same file as args[at] (by any path,
// symbolic or hard link), other than args[at] itself and args[except]; 0
// when there is none.
std::size_t SameFileArgument(std::span<char* const> args, std::size_t at, std::size_t except) {
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::error_code error;
    if (i == at || i == except || !std::filesystem::equivalent(args[at], args[i], error) || error) {
      continue;
    }
    return i;
  }
  return 0;
}

// Refuses a command whose output is one of the files it reads (the same
// file by any path, symbolic or hard link), but for the job a job output
// changes: "tivane_host: COMMAND: the output OUT is the file it reads
// (FILE); it is left alone" and kHostUsage, before anything is read or
// written. 0 when every output is another file.
int RefuseOutputOverInput(const Command& command, std::span<char* const> args) {
  const auto refuse = [&](std::size_t out, std::size_t in) {
    std::fprintf(stderr,
                 "tivane_host: %s: the output %s is the file it reads (%s); it is left alone\n",
                 command.name, args[out], args[in]);
    return kHostUsage;
  };
  for (const OutputPlace& place : kOutputsNotJobs) {
    if (std::string_view(place.command) != command.name) continue;
    const std::size_t at = OutputArgument(place, args);
    if (at == 0) continue;
    if (const std::size_t in = SameFileArgument(args, at, 0)) return refuse(at, in);
  }
  for (const JobOutputPlace& place : kJobOutputs) {
    if (std::string_view(place.out.command) != command.name) continue;
    const std::size_t at = OutputArgument(place.out, args);
    if (at == 0) continue;
    if (const std::size_t in = SameFileArgument(args, at, OutputArgument(place.edited, args))) {
      return refuse(at, in);
    }
  }
  return 0;
}

// The commands whose files replace an earlier set of the same names
// together: what they write into the folder of their output (or the
// output folder itself) goes in place only when the command succeeded,
// all of it, and a failed or interrupted run leaves the earlier files as
// they were. `folder`: the output is itself a folder; `job`: where the
// command takes a job it also saves (position 0 and no option: none),
// whose folder joins the set, or is the set's one folder for a command
// with no other output or one saving the job alone (an option naming
// it); `kSecondFile` for a command whose job is its second file, by
// default one beside its first.
struct OutputSetPlace {
  const char* command;
  bool folder;
  OutputPlace job;
};
constexpr int kSecondFile = -1;
constexpr OutputSetPlace kOutputSets[] = {
    {"header", false, {}},
    {"params", false, {}},
    {"previews", true, {}},
    {"rip", true, {}},
    {"render", true, {}},
    {"cip3", false, {}},
    {"gravure", true, {}},
    {"thumbnail", false, {}},
    {"ticket", false, {}},
    {"xmp", false, {}},
    {"stroke-info", false, {}},
    {"contone", true, {}},
    {"maps", true, {}},
    {"inkcov", false, {"inkcov", 0, "--save"}},
    {"picture-list", false, {}},
    {"mounting", false, {"mounting", 3, nullptr}},
    {"compare", true, {}},
    {"map-pictures", false, {"map-pictures", 3, nullptr}},
    {"stations", false, {"stations", 3, nullptr}},
    {"open-save", false, {"open-save", kSecondFile, nullptr}},
};

// The arguments of `args` that are not options nor the values of options
// the command's usage names with a placeholder.
std::vector<std::size_t> FileArguments(const Command& command, std::span<char* const> args) {
  const auto options = UsageOptions(command);
  std::vector<std::size_t> files;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("--")) {
      files.push_back(i);
      continue;
    }
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const auto& known) { return known.first == arg; });
    if (option != options.end() && !option->second.empty()) ++i;
  }
  return files;
}

// Where in `args` the job of `set` is, 0 when the command was not given
// one there. For a job that is the command's second file and left out,
// `beside` is set to its first (the job goes beside it), else 0.
std::size_t SavedJobArgument(const OutputSetPlace& set, const Command& command,
                             std::span<char* const> args, std::size_t* beside = nullptr) {
  if (beside != nullptr) *beside = 0;
  if (set.job.position != kSecondFile) {
    return set.job.command != nullptr ? OutputArgument(set.job, args) : 0;
  }
  const std::vector<std::size_t> files = FileArguments(command, args);
  if (files.size() >= 2) return files[1];
  if (beside != nullptr && files.size() == 1) *beside = files[0];
  return 0;
}

// The folders whose outputs `command` replaces as one set, none for a
// command that writes no such set.
std::vector<std::string> OutputSetFolders(const Command& command, std::span<char* const> args) {
  std::vector<std::string> folders;
  const auto folderOf = [](const std::filesystem::path& out) {
    return out.has_parent_path() ? out.parent_path().string() : std::string(".");
  };
  for (const OutputSetPlace& set : kOutputSets) {
    if (std::string_view(set.command) != command.name) continue;
    bool otherOutputs = false;
    for (const OutputPlace& place : kOutputsNotJobs) {
      if (std::string_view(place.command) != command.name) continue;
      otherOutputs = true;
      const std::size_t at = OutputArgument(place, args);
      if (at == 0) continue;
      const std::filesystem::path out(args[at]);
      folders.push_back(set.folder ? out.string() : folderOf(out));
    }
    // A job named by an option is saved with or without the other outputs.
    if (!folders.empty() || !otherOutputs || set.job.option != nullptr) {
      std::size_t beside = 0;
      const std::size_t job = SavedJobArgument(set, command, args, &beside);
      if (job != 0 || beside != 0) folders.push_back(folderOf(args[job != 0 ? job : beside]));
    }
  }
  return folders;
}

// Names the files the command reads to the open output set, which refuses
// an output that is one of them: every argument but its outputs, a job it
// saves, the job it changes (which it may save over) and the value of an
// option naming an output ("--save OUT.job"), as a link inside an output
// folder may point at any of them.
void ProtectInputs(const Command& command, std::span<char* const> args) {
  std::vector<std::size_t> outputs;
  for (const OutputPlace& place : kOutputsNotJobs) {
    if (std::string_view(place.command) == command.name) {
      outputs.push_back(OutputArgument(place, args));
    }
  }
  for (const JobOutputPlace& place : kJobOutputs) {
    if (std::string_view(place.out.command) == command.name) {
      outputs.push_back(OutputArgument(place.out, args));
      outputs.push_back(OutputArgument(place.edited, args));
    }
  }
  for (const OutputSetPlace& set : kOutputSets) {
    if (std::string_view(set.command) == command.name) {
      outputs.push_back(SavedJobArgument(set, command, args));
    }
  }
  const auto options = UsageOptions(command);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto option = std::find_if(options.begin(), options.end(), [&](const auto& known) {
      return known.first == args[i];
    });
    if (option != options.end() && option->second.starts_with("OUT")) {
      outputs.push_back(i + 1);
    }
  }
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (std::find(outputs.begin(), outputs.end(), i) == outputs.end()) {
      QorSys::OutputSet::ProtectInput(args[i]);
    }
  }
}

// SIGINT, SIGTERM and SIGHUP end the host as they would, after removing
// its scratch files and the named temporary files of unfinished outputs
// (unnamed ones go with the process).
extern "C" void EndOnSignal(int signal) {
  // An output set being renamed into place finishes first.
  if (QorSys::HoldSignalWhileRenaming(signal)) return;
  QorSys::RemoveScratchFilesOnSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

void CleanUpOnSignals() {
  // Past a file-size limit (a shell's `ulimit -f`) a write fails with
  // EFBIG, reported as "cannot write PATH: File too large", instead of the
  // signal ending the host without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal the caller set to be ignored stays ignored.
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int PrintVersion() {
  std::printf(
      "tivane_host %s (libraries kernellib, fileinfolib, steprepeatlib %s)\n"
      "job files: reads versions %d to %d, writes version %d (older versions 17 and 18 "
      "on request, 19 for a Japanese user)\n",
      TIVANE_VERSION, TIVANE_VERSION, TIVANE_JOB_FILE_OLDEST_READ, TIVANE_JOB_FILE_VERSION,
      TIVANE_JOB_FILE_VERSION);
  return 0;
}

// The job commands' module: found by the host's run path (beside the
// libraries), else in the lib folder beside the host's own folder (a build
// folder) or in its tivane folder (an installation). The run path is not
// asked when the sanitizers' dlopen stands in between.
struct HostJobCommands {
  TivaneHostJobCommand run = nullptr;
  TivaneHostSetVerboseFunction setVerbose = nullptr;
};

HostJobCommands LoadJobCommands() {
  void* module = dlopen(kHostCommandsModule, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
      const std::filesystem::path libraries = self.parent_path().parent_path() / "lib";
      for (const std::filesystem::path& folder : {libraries, libraries / "tivane"}) {
        const std::filesystem::path candidate = folder / kHostCommandsModule;
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
      }
    }
  }
  if (module == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "tivane_host: cannot load %s: %s\n", kHostCommandsModule,
                 why != nullptr ? why : "not found");
    return {};
  }
  // The module stays loaded until the process ends: the kernel it starts
  // keeps process-wide state.
  HostJobCommands commands;
  commands.run = reinterpret_cast<TivaneHostJobCommand>(dlsym(module, kHostCommandsEntry));
  commands.setVerbose =
      reinterpret_cast<TivaneHostSetVerboseFunction>(dlsym(module, kHostSetVerboseEntry));
  if (commands.run == nullptr) {
    std::fprintf(stderr, "tivane_host: %s has no %s\n", kHostCommandsModule, kHostCommandsEntry);
  }
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  // The host's own options come before the command; --verbose is taken
  // wherever it stands.
  std::vector<char*> args;
  bool verbose = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--verbose") {
      verbose = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 2) {
    PrintList(stderr);
    return kHostUsage;
  }
  const std::string_view first = args[1];
  if (first == "--help" || first == "-h" || (first == "help" && args.size() == 2)) {
    PrintList(stdout);
    return 0;
  }
  if (first == "--version") return PrintVersion();
  if (first == "help") {
    const Command* command = FindCommand(args[2]);
    if (command == nullptr) return Refuse("command", args[2]);
    PrintCommandUsage(stdout, *command);
    return 0;
  }
  if (first.starts_with("-")) return Refuse("option", first);
  const Command* command = FindCommand(first);
  if (command == nullptr) return Refuse("command", first);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintCommandUsage(stdout, *command);
      return 0;
    }
  }

  if (command->fileInformation) {
    // It takes files only: an option is named as the other commands name
    // one they do not know, not looked for as a file.
    const bool option = std::any_of(args.begin() + 2, args.end(), [](const char* arg) {
      return std::string_view(arg).starts_with("--");
    });
    if (args.size() < 3 || option) {
      NameRefusedArgument(*command, args);
      PrintCommandUsage(stderr, *command);
      return kHostUsage;
    }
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
  if (const int refused = RefuseOutputOverInput(*command, args)) return refused;
  CleanUpOnSignals();
  // Scratch files of earlier runs that were killed.
  QorSys::RemoveDeadScratchFolders();
  const HostJobCommands commands = LoadJobCommands();
  if (commands.run == nullptr) return 1;
  if (commands.setVerbose != nullptr) commands.setVerbose(verbose ? 1 : 0);
  // The files the command line names are left to the checks above and to
  // the sets' guard of the inputs below; any other file the command reads
  // while a set is open (a placed picture, a map's picture file, a placed
  // job, a font) is one no output of the set may replace.
  for (std::size_t i = 2; i < args.size(); ++i) QorSys::OutputSet::NameArgument(args[i]);
  // Every command runs in an output set, opened before it reads anything:
  // each file it saves, into whatever folder but the process's scratch
  // folder, waits in the set, which refuses one whose name leads to a file
  // the command read (a picture or a job the job places, a map's picture),
  // and goes in place with the others only when the command succeeded. The
  // first set is the one that commits; the others add their folders, and
  // the folder of a file saved elsewhere joins as the file is saved.
  std::list<QorSys::OutputSet> outputs;
  for (const std::string& folder : OutputSetFolders(*command, args)) outputs.emplace_back(folder);
  if (!outputs.empty()) ProtectInputs(*command, args);
  if (outputs.empty()) outputs.emplace_back(".");
  QorSys::OutputSet::TakeEveryFolder();
  args.push_back(nullptr);
  int result = commands.run(static_cast<int>(args.size() - 1), args.data());
  // Whatever the commands wrote with stdio is out before the usage text.
  std::fflush(stdout);
  // A run that did all its work is also refused for an output named as a
  // file a job it read places, unless it replaces that job too.
  if (const std::string refused = QorSys::OutputSet::Refusal(result == 0); !refused.empty()) {
    // An output that is a file the command reads, or two outputs on one
    // file: nothing of the run is kept.
    std::fprintf(stderr, "tivane_host: %s: %s\n", command->name, refused.c_str());
    outputs.clear();
    return kHostUsage;
  }
  if (const std::string kind = QorSys::OutputSet::KindRefusal(); !kind.empty()) {
    // An output name that links to a file of another kind than the
    // command's, which is no file the command reads: nothing is kept.
    std::fprintf(stderr, "tivane_host: %s\n", kind.c_str());
    outputs.clear();
    return 1;
  }
  if (result == 0) {
    for (auto set = outputs.rbegin(); set != outputs.rend(); ++set) {
      if (set->Commit()) continue;
      std::fprintf(stderr, "tivane_host: %s: %s; the earlier files are as they were\n",
                   command->name, set->Error().c_str());
      result = 1;
    }
  }
  outputs.clear();
  if (result == kHostUsage) {
    NameRefusedArgument(*command, args);
    PrintCommandUsage(stderr, *command);
  }
  return result;
}
