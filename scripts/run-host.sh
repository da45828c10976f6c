#!/usr/bin/env bash
# Sets up, builds and runs the sample host, which drives the libraries.
#   scripts/run-host.sh                  open and save the sample job (tools/samples/sample.job)
#   scripts/run-host.sh FILE [OUT] [--version N]
#                                        open a job file, print its summary, save it to OUT
#                                        (default FILE-saved beside it), optionally in version N
#   scripts/run-host.sh transform FILE OUT (--move V,H | --rotate 90|180|270 | --scale S | --verso)
#                        [--copies N]    transform everything in a job file, print the artwork's
#                                        box before and after, save it to OUT and open it again
#   scripts/run-host.sh stroke FILE OUT --width W [--dash D,G]
#                                        stroke (dashes D long, gaps G) every path of a job file,
#                                        save it to OUT, open it again and print the strokes
#   scripts/run-host.sh marks FILE OUT [--crop] [--centred] [--no-text]
#                                        put registration targets (and crop marks) and a text line
#                                        round the border of a job file and save it to OUT
#   scripts/run-host.sh select FILE CRITERION
#                                        count what a selection by CRITERION selects (read only)
#   scripts/run-host.sh make-sample OUT [--paths N] [--separations N] [--paint KIND] [--mapped N]
#                        [--parameters]
#                                        write a sample job to OUT (--mapped: N objects over the
#                                        maps of a picture written beside it, half internal;
#                                        --paint softmask: paths under luminosity soft masks;
#                                        --parameters: texts and a box bound to user parameters)
#   scripts/run-host.sh demo [FILE]      write a demo job to FILE and read it back
#   scripts/run-host.sh outline FILE     print the blocks of a job file (read only)
#   scripts/run-host.sh tree FILE        print the layers and objects of a job file (read only)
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
#   scripts/run-host.sh fill FILE DATABASE RECORD OUT
#                                        apply one record of a text database to the job's
#                                        parameters and save the job to OUT
#   scripts/run-host.sh convert-colours FILE OUT --from A.icc --to B.icc [--fold-spots]
#                                        [--pictures none|convert] [--keep-black]
#                                        convert the process colours and raster pictures of
#                                        a job from A to B
#   scripts/run-host.sh colour-book FILE print a colour book or ink table (read only)
#   scripts/run-host.sh text FILE OUT "TEXT" [--font NAME] [--size PT] [--paint N]
#                                        add a UTF-8 text (paint 1 unless asked), print the
#                                        texts' fonts, outlines and paints, save, open again
#                                        and print them again
#   scripts/run-host.sh pixels FILE [--mode M] read a raster picture's header, channels and rows
#   scripts/run-host.sh render FILE OUTDIR [--resolution PPI] [--no-preview]
#                                        render the job's border rectangle into one TIFF per
#                                        separation in OUTDIR (and preview.png unless
#                                        --no-preview); beyond 4 GiB or 100,000 pixels a side
#                                        it is refused
#   scripts/run-host.sh repeat FILE OUT --rows R --columns C [--step V,H] [--gap V,H] [--bleed MM]
#                        [--rotation DEG] [--pattern NAME] [--box NAME]
#                                        repeat a placeable file into a new job (mm; step: cell
#                                        + gap; turns of 0, 90, 180, 270), print its extent and
#                                        counts, save it to OUT (nothing when no copy was made)
#   scripts/run-host.sh stations JOB OUT [--columns] [--corner N] [--serpentine] [--prefix P]
#                                        number the placed pictures in reading order, print the
#                                        numbers, save to OUT
#   scripts/run-host.sh help COMMAND     the usage of one command (also: COMMAND --help)
#   scripts/run-host.sh --version        the libraries' version and the job-file versions
#   scripts/run-host.sh --verbose ...    also print the libraries' start-up and shutdown
# Lengths are in job units of 1/1000 mm unless the usage says MM (millimetres);
# a pair V,H is vertical first.
# The first run installs the packages of scripts/debian-packages.txt (about
# 0.5 GB) and builds the libraries and the host in build/host with the test
# command's library settings, so that either run fills the compiler cache for
# the other.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;;
esac
"$root/scripts/setup.sh" host
# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
dir="$root/build/host"
cmake -S "$root" -B "$dir" -G Ninja "${tivane_cache_flags[@]}" "${tivane_library_flags[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DTIVANE_BUILD_TESTS=OFF
cmake --build "$dir" -j "$(nproc)" --target tivane_host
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
    demo|outline|tree|paints|blend|colour-spaces|ticket|colour-book|convert-colours|fileinfo|info|open-save|make-sample|transform|render|stroke|text|notes|params|fill|pixels|marks|select|xmp|repeat|stations|archive|paste|place|header) ;;
    *) set -- open-save "$@" ;;
  esac
fi
"$dir/bin/tivane_host" "${verbose[@]}" "$@"
