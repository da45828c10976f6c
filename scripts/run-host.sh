#!/usr/bin/env bash
# Sets up, builds and runs the sample host, which drives the libraries.
#   scripts/run-host.sh                  open and save the sample job (tools/samples/sample.job)
#   scripts/run-host.sh FILE [OUT] [--version N]
#                                        open a job file, print its summary, save it to OUT
#                                        (default FILE-saved beside it), optionally in version N
#                                        (17 or 18, 19 for a Japanese user: a flattened copy,
#                                        pictures beside OUT)
#   scripts/run-host.sh flatten FILE OUT [--undo]
#                                        flatten transparency onto the layer "LAYER FLATTENED"
#                                        (pictures beside OUT) as one undo step, print the
#                                        regions, save to OUT (--undo: undone before the save)
#   scripts/run-host.sh flatten FILE OUT --picture CRITERION
#                                        flatten what `select CRITERION` chooses into one picture
#   scripts/run-host.sh transform FILE OUT (--move V,H | --rotate 90|180|270 | --scale S | --verso)
#                        [--copies N]    transform everything in a job file, print the artwork's
#                                        box before and after, save it to OUT and open it again
#   scripts/run-host.sh separate FILE OUT [--whole] [--per-row N] [--gap V,H]
#                                        one copy per used separation in a grid, save to OUT
#   scripts/run-host.sh stroke FILE OUT --width W [--dash D,G]
#                                        stroke (dashes D long, gaps G) every path of a job file,
#                                        save it to OUT, open it again and print the strokes
#   scripts/run-host.sh thin-parts FILE [--width MM] [--only-between] [--fix OUT]
#                                        print the parts of every object thinner than MM (0.167),
#                                        with --fix stroke their centre lines into fixes, save OUT
#   scripts/run-host.sh split FILE OUT [--object N] [--separation NAME]
#                                        replace object N (tree order; default the topmost) by its
#                                        regions over the objects beneath it (painting on NAME),
#                                        print each region's paint beneath and area, save to OUT
#   scripts/run-host.sh compare JOB1 JOB2 DIR [--mode M] [--resolution PPI] [--box K]
#                       [--align V,H] [--keep-matching] [--no-job]
#                                        compare the separations of the same name of two jobs into
#                                        DIR: NN-NAME-dif.tif per pair (mode 0), difference.tif
#                                        (modes 1, 2) or difference.log (mode 3), NAME_dif.job
#   scripts/run-host.sh marks FILE OUT [--crop] [--centred] [--no-text]
#                                        put registration targets (and crop marks) and a text line
#                                        round the border of a job file and save it to OUT
#   scripts/run-host.sh select FILE CRITERION
#                                        count what a selection by CRITERION selects (read only)
#   scripts/run-host.sh pick FILE V,H    print the object under V,H (mm from the border's top-left
#                                        corner) for each select-by-point variant (read only)
#   scripts/run-host.sh make-sample OUT [--paths N] [--separations N] [--paint KIND] [--mapped N]
#                        [--parameters]
#                                        write a sample job to OUT (--mapped: N objects over the
#                                        maps of a picture written beside it, half internal;
#                                        --paint softmask: paths under luminosity soft masks;
#                                        knockout: knockout groups of two 50 % copies;
#                                        pattern: 2 mm squares every 4 mm;
#                                        --parameters: texts and a box bound to user parameters)
#   scripts/run-host.sh demo [FILE]      write a demo job to FILE and read it back
#   scripts/run-host.sh outline FILE     print the blocks of a job file (read only)
#   scripts/run-host.sh tree FILE        print the layers and objects of a job file, the station-
#                                        number text and the nested station numbers, trim, bleed
#                                        and flaps of placed job files (read only)
#   scripts/run-host.sh paints FILE      print the paints of a job file (read only)
#   scripts/run-host.sh blend FILE DIR ENTRY...
#                                        combine a paint-stack sequence of the job's paints as
#                                        the flattener does; a rasterised result goes into DIR
#   scripts/run-host.sh colour-spaces FILE [--part-size P] [--add-cmyk] [--pick-first]
#                                        print the output colour spaces of the flat paints of a
#                                        job file and their union in parts (read only)
#   scripts/run-host.sh notes FILE [--add TEXT V,H OUT]
#                                        print the notes and the contone file of a job file
#   scripts/run-host.sh archive FILE     print the files a job file depends on (reads only)
#   scripts/run-host.sh header FILE [--preview OUT.ppm]
#                                        print the header part of a job file (a line per
#                                        separation) and write its preview (reads only FILE)
#   scripts/run-host.sh paste FROM INTO OUT
#                                        paste the objects of FROM into INTO, save to OUT
#   scripts/run-host.sh place JOB PICTURE [--page N] [--at V,H] [--force]
#                                        place PICTURE on the layer "Pictures" of JOB (V, H mm
#                                        from the border's corner), save JOB in place (over a
#                                        job file that opened damaged only with --force)
#   scripts/run-host.sh fileinfo FILE    print the file information of a file (read only)
#   scripts/run-host.sh ticket FILE OUT.xml [--distortion V H]
#                                        write the job ticket of a job file with its DTD
#   scripts/run-host.sh xmp FILE OUT.xmp [--copy-links]
#                                        write the XMP packet of a job file
#   scripts/run-host.sh params FILE OUT.xml
#                                        write the parameters of a job file as XML
#   scripts/run-host.sh screens FILE     print the screens of a job file (extended ones with their
#                                        settings per separation), the screen log, the used screens
#                                        per separation and the screening parameters (read only)
#   scripts/run-host.sh screen-set FILE OUT --family F [--shape S] [--ruling LPI] [--resolution DPI]
#                        [--angle SEP=DEG]... [--hybrid H] [--plate-cell PATTERN,SIZE]
#                                        add an extended screen set from the screening database,
#                                        give it to every object, save OUT and print the screens
#   scripts/run-host.sh devices          print the output devices, "INDEX NAME: R1 R2 ..."
#   scripts/run-host.sh device JOB [OUT --name NAME --resolution DPI]
#                                        print the job's device and resolution; with OUT choose
#                                        the device, snap the resolution to it and save OUT
#   scripts/run-host.sh stroke-info JOB OUT.ps [--type 0-3]
#                                        write the stroke operators of every stroke that can be
#                                        output as a stroke
#   scripts/run-host.sh mounting JOB OUT (--macro FILE | --mountomatic FILE --job-number N
#                        [--cylinder-width W] [--cylinder-repeat R] [--shrink S])
#                                        select the register marks, write the plate-mounting
#                                        file and save OUT with its hole-marker layer
#   scripts/run-host.sh server-link JOB OUT [--url http://127.0.0.1:PORT]
#                                        open JOB with the workflow-server link (default address
#                                        ZR_SERVER), print its server parameters and barcodes, save
#   scripts/run-host.sh fill FILE DATABASE RECORD OUT
#                                        apply one record of a text database to the job's
#                                        parameters and save the job to OUT
#   scripts/run-host.sh convert-colours FILE OUT --from A.icc --to B.icc [--fold-spots]
#                                        [--pictures none|convert] [--keep-black]
#                                        convert the process colours and raster pictures of
#                                        a job from A to B
#   scripts/run-host.sh colour-book FILE print a colour book or ink table (read only)
#   scripts/run-host.sh text FILE OUT "TEXT" [--font NAME] [--size PT] [--paint N]
#                        [--station-number [--trim T,L,R,B] [--bleed MM]]
#                                        add a UTF-8 text (paint 1 unless asked), print the
#                                        texts' fonts, outlines and paints, save, open again
#                                        and print them again; --station-number: the text is
#                                        the job's station number (trim and bleed in mm)
#   scripts/run-host.sh pixels FILE [--mode M] read a raster picture's header, channels and rows
#   scripts/run-host.sh warp JOB OUT --grid FILE [--type 0|1|2] [--reverse] [--flip] [--counter]
#                       [--sleeve] [--expand] [--ppi N] [--oversample] [--replace]
#   scripts/run-host.sh vectorise FILE OUT [--into JOB] [--precision 0|1|2] [--colour N] [--align]
#                                        trace Handshake LW or one-bit TIFF line work into shapes; save
#   scripts/run-host.sh map-pictures FILE OUT [--skip-linked]
#                                        map the placed TIFF and JPEG pictures into maps; save
#   scripts/run-host.sh maps FILE [--export DIR]
#                                        print the maps; --export their pixels as TIFFs
#   scripts/run-host.sh contone FILE OUTDIR [--all | --composite] [--resolution PPI] [--downsample]
#                                        the contone output of the mapped pictures as TIFFs
#   scripts/run-host.sh render FILE OUTDIR [--resolution PPI] [--no-preview] [--rip-placed N]
#                                        render the job's border rectangle into one TIFF per
#                                        separation in OUTDIR (and preview.png unless
#                                        --no-preview); beyond 4 GiB or 100,000 pixels a side
#                                        it is refused; --rip-placed: rip placed job files at
#                                        oversampling N
#   scripts/run-host.sh cip3 JOB OUT.ppf [--resolution R] [--oversampling N] [--cut-data]
#                                        write the job's CIP3 PPF file (previews per used
#                                        separation, cut blocks of placed files)
#   scripts/run-host.sh gravure JOB OUTDIR [--resolution N] [--cm] [--layout separations|interleaved|combined]
#                       [--compress] [--packbits] [--one-bit] [--blank-rows MIN] [--noise P]
#                                        export the job as gravure TIFFs: NN-name.tif per
#                                        separation (and NN-name.txt blank-row runs) or job.tif
#   scripts/run-host.sh engrave JOB FOLDER [--unit inch|cm] [--resolution N] [--oversample N]
#                       [--check-count] [--testcut N V1,H1,V2,H2]...
#                                        export the job against the engraving tickets of
#                                        FOLDER: one engraving TIFF per separation beside its
#                                        ticket, and the tickets updated
#   scripts/run-host.sh make-ticket OUT --axial MM --circumference MM [--revision N] [--line K=V]...
#                                        write an engraving ticket as an engraving system does
#   scripts/run-host.sh thumbnail FILE OUT [--box N] [--resolution PPI] [--noise P] [--jpeg 1|2|3] [--eps]
#                                        write the job's box N as an LZW TIFF thumbnail, a JPEG
#                                        (--jpeg: quality 99, 75, 50) or an EPS (--eps)
#   scripts/run-host.sh open-save FILE OUT --preview PPI [--separated] [--oversampling]
#                                        save with the composite preview (and one separated
#                                        preview per separation) in the job file, and the
#                                        platform preview OUT.png (coverage as alpha)
#   scripts/run-host.sh previews FILE DIR
#                                        read the saved previews into DIR/preview.png and
#                                        DIR/NN-name.tif (read only)
#   scripts/run-host.sh inkcov FILE [--resolution PPI] [--box K] [--pdf OUT.pdf] [--save OUT.job]
#                                        print the ink coverage report; PDF report; save the job
#   scripts/run-host.sh density FILE [--resolution PPI]
#                                        print per separation its name and mean ink byte
#                                        over the job's border rectangle
#   scripts/run-host.sh rip FILE OUTDIR [--resolution PPI] [--oversampling N] [--noise P]
#                                        rip the job's border per separation with the scan-line
#                                        ripper into OUTDIR/NN-name.tif; prints rows and mean ink
#   scripts/run-host.sh repeat FILE OUT --rows R --columns C [--step V,H] [--gap V,H] [--bleed MM]
#                        [--rotation DEG] [--pattern NAME] [--box NAME]
#                                        repeat a placeable file into a new job (mm; step: cell
#                                        + gap; turns of 0, 90, 180, 270), print its extent and
#                                        counts, save it to OUT (nothing when no copy was made)
#   scripts/run-host.sh stations JOB OUT [--columns] [--corner N] [--serpentine] [--prefix P]
#                                        number the placed pictures in reading order, print the
#                                        numbers, save to OUT
#   scripts/run-host.sh layout JOB|new OUT --grid FILE | --generate R,C --files A,B,... |
#                        --pictures LIST [options]
#                                        lay out a grid layout file, a generated grid or a
#                                        picture list in JOB or a new job, save to OUT
#   scripts/run-host.sh picture-list JOB OUT.txt [--long] [--images]
#                                        the placed pictures of JOB as a picture list in mm
#   scripts/run-host.sh bleed FILE OUT --distance MM [--trim T,L,R,B] [--nested] [--interactive]
#                        [--remove-holes]
#                                        trim (mm: top, left, right, bottom) and bleed the placed
#                                        pictures, print their sizes before and after and whether
#                                        conflicts were met, save to OUT
#   scripts/run-host.sh staggered-cut FILE OUT --line V,H;V,H;... [--round MM] [--nicks MM]
#                        [--cut-to-edge] [--blank] [--centre] [--gap MM] [--repeat MM]
#   scripts/run-host.sh staggered-cut FILE OUT --edit
#                                        make the staggered cut of a line (mm from the border's
#                                        corner) or make the job's cut again from its line; print
#                                        offset, media, strip, cut paths and side lines, save to OUT
#   scripts/run-host.sh help COMMAND     the usage of one command (also: COMMAND --help)
#   scripts/run-host.sh --version        the libraries' version and the job-file versions
#   scripts/run-host.sh --verbose ...    also print the libraries' start-up and shutdown
# Lengths are in job units of 1/1000 mm unless the usage says MM (millimetres);
# a pair V,H is vertical first.
# The first run installs the packages of scripts/debian-packages.txt (their
# size is in the README) and builds the libraries and the host in build/host
# with the test command's library settings and compiler (clang, which that
# list brings), so that either run fills the compiler cache for the other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
"$root/scripts/setup.sh" host
# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
dir="$root/build/host"
tivane_forget_other_compiler "$dir"
cmake -S "$root" -B "$dir" -G Ninja "${tivane_cache_flags[@]}" "${tivane_library_flags[@]}" \
  "${tivane_compiler_flags[@]}" -DCMAKE_BUILD_TYPE=Release -DTIVANE_BUILD_TESTS=OFF
env "${tivane_build_env[@]}" cmake --build "$dir" -j "$(nproc)" --target tivane_host
verbose=()
if [ "${1:-}" = --verbose ]; then
  verbose=(--verbose)
  shift
fi
if [ $# -eq 0 ]; then
  set -- open-save "$root/tools/samples/sample.job" "$dir/sample-saved.job"
else
  case "$1" in
    help|-*) ;;
    demo|outline|tree|paints|colour-spaces|ticket|colour-book|convert-colours|fileinfo|info|open-save|make-sample|transform|separate|render|inkcov|stroke|text|notes|params|fill|pixels|marks|select|xmp|repeat|stations|layout|picture-list|archive|paste|place|header|density|thumbnail|cip3|gravure|previews|pick|rip|screens|screen-set|bleed|blend|split|compare|devices|device|stroke-info|mounting|server-link|flatten|map-pictures|maps|contone|vectorise|staggered-cut|warp|engrave|make-ticket|thin-parts) ;;
    *) set -- open-save "$@" ;;
  esac
fi
"$dir/bin/tivane_host" "${verbose[@]}" "$@"
