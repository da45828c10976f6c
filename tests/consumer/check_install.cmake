# The installed libraries as a host project meets them.
#   cmake -DSTEP=install  -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
#       installs the build into PREFIX (emptied first): staged with DESTDIR
#       first, where every file and folder it writes must lie in PREFIX, then
#       moved into place
#   cmake -DSTEP=listing  -DPREFIX=... -P check_install.cmake
#       checks what PREFIX holds: the package files, the three libraries with
#       their version, the layers under lib/tivane, headers without private
#       ones, the resources under share/tivane, no test, benchmark or fuzz
#       program
#   cmake -DSTEP=consumer -DPREFIX=... -DSOURCE_DIR=... -DWORK_DIR=...
#         [-DCXX_COMPILER=...] [-DLAUNCHER=A|B|...] [-DCXX_FLAGS=...] [-DLINK_FLAGS=...]
#         -P check_install.cmake
#       configures, builds and runs tests/consumer against PREFIX (it sets an
#       extended screen from the installed screening database; its editing
#       example opens, moves, saves and reopens SAMPLE into WORK_DIR), then runs
#       the host of a copy of PREFIX elsewhere: it finds its libraries and
#       resources in the copy
#   cmake -DSTEP=headers -DPREFIX=... -DCXX_COMPILER=... -P check_install.cmake
#       finds every file each installed header includes, with nothing but the
#       flags the package's pkg-config files give, and compiles them all together
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
  set(errors "${err}" PARENT_SCOPE)
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  # Staged: a destination that is absolute where it should lie in the prefix
  # (an install folder read before GNUInstallDirs set it) lands beside the
  # prefix in the stage instead of at the root of the file system.
  get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)
  set(stage ${PREFIX}.stage)
  file(REMOVE_RECURSE ${stage})
  set(ENV{DESTDIR} ${stage})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
  unset(ENV{DESTDIR})
  file(GLOB_RECURSE written LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
  string(REGEX REPLACE "^/" "" inside "${PREFIX}")
  set(outside)
  foreach(entry IN LISTS written)
    # The prefix, what it holds, and the folders that lead to it.
    string(FIND "${inside}/" "${entry}/" leading)
    if(NOT entry STREQUAL inside AND NOT entry MATCHES "^${inside}/" AND NOT leading EQUAL 0)
      list(APPEND outside "/${entry}")
    endif()
  endforeach()
  if(outside)
    file(REMOVE_RECURSE ${stage})
    list(JOIN outside "\n  " text)
    message(FATAL_ERROR "the install writes outside its prefix ${PREFIX}:\n  ${text}")
  endif()
  if(NOT IS_DIRECTORY ${stage}/${inside})
    message(FATAL_ERROR "the staged install wrote nothing into ${stage}/${inside}")
  endif()
  get_filename_component(parent ${PREFIX} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(RENAME ${stage}/${inside} ${PREFIX})
  file(REMOVE_RECURSE ${stage})
  message(STATUS "installed into ${PREFIX}")
elseif(STEP STREQUAL "listing")
  file(GLOB_RECURSE everything LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
  list(SORT everything)
  list(LENGTH everything count)
  message(STATUS "${count} files in ${PREFIX}")
  set(problems)
  foreach(file IN LISTS everything)
    if(file MATCHES "_p\\.h$")
      list(APPEND problems "private header ${file}")
    endif()
    if(file MATCHES "(_test|_bench|_fuzzer|tivane_test_pch)$" OR file MATCHES "^include/.*\\.(cpp|cmake)$")
      list(APPEND problems "not for a host: ${file}")
    endif()
    if(file MATCHES "^lib/lib(objectdb|syslib|genlib|sysio|appcore)\\.so")
      list(APPEND problems "layer outside lib/tivane: ${file}")
    endif()
  endforeach()
  foreach(wanted
      lib/cmake/Tivane/TivaneConfig.cmake lib/cmake/Tivane/TivaneConfigVersion.cmake
      lib/cmake/Tivane/TivaneTargets.cmake
      lib/pkgconfig/tivane-kernellib.pc lib/pkgconfig/tivane-fileinfolib.pc
      lib/pkgconfig/tivane-steprepeatlib.pc
      lib/libkernellib.so lib/libfileinfolib.so lib/libsteprepeatlib.so
      lib/tivane/libsyslib.so lib/tivane/libobjectdb.so lib/tivane/libfileinfo_pdfpreview.so
      lib/tivane/libtivane_host_commands.so
      include/tivane/kernel/job/startup.h include/tivane/objectdb/objectdb.h
      include/tivane/tivane/version.h bin/tivane_host
      share/tivane/Screens.db share/tivane/Screen8.db share/tivane/screens.dtd)
    if(NOT wanted IN_LIST everything)
      list(APPEND problems "missing ${wanted}")
    endif()
  endforeach()
  # Each library carries its version: the link name points at the file of
  # the ABI version.
  foreach(library lib/libkernellib.so lib/tivane/libsyslib.so)
    file(READ_SYMLINK ${PREFIX}/${library} target)
    if(NOT target MATCHES "^lib[a-z]+\\.so\\.[0-9]+")
      list(APPEND problems "${library} is not a link to a versioned file (${target})")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "the install prefix is wrong:\n  ${text}")
  endif()
elseif(STEP STREQUAL "consumer")
  file(REMOVE_RECURSE ${WORK_DIR})
  set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
                -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${PREFIX})
  if(CXX_COMPILER)
    list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  endif()
  if(LAUNCHER)
    # The launcher's list (env;CCACHE_BASEDIR=...;ccache), given with | between
    # its items, reaches the configure through the environment: a -D value
    # keeps only its first item.
    string(REPLACE "|" ";" launcher "${LAUNCHER}")
    set(ENV{CMAKE_CXX_COMPILER_LAUNCHER} "${launcher}")
  endif()
  if(CXX_FLAGS)
    list(APPEND configure "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  endif()
  if(LINK_FLAGS)
    list(APPEND configure "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
  endif()
  run(${configure})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  # The program finds the libraries by its run path alone.
  unset(ENV{LD_LIBRARY_PATH})
  run(${WORK_DIR}/build/tivane_consumer ${WORK_DIR}/consumer.job)
  message(STATUS "${output}")
  if(NOT output MATCHES "reopened: result 0, version 20, [^\n]*, extended screen family Conventional")
    message(FATAL_ERROR "the consumer did not read back its job and its screen:\n${output}\n${errors}")
  endif()
  if(NOT output MATCHES "dash trace: level 0, no file")
    message(FATAL_ERROR "the consumer did not reach the exported dash trace settings:\n${output}")
  endif()
  # The installed libraries find their resource folder in the prefix.
  if(errors MATCHES "resource folder")
    message(FATAL_ERROR "the installed libraries miss their resources:\n${errors}")
  endif()
  # The example of docs/using-the-libraries.md edits the sample job (only
  # reading it) and checks what it saved.
  if(NOT SAMPLE)
    message(FATAL_ERROR "SAMPLE (a job file) is not set")
  endif()
  run(${WORK_DIR}/build/tivane_edit_job ${SAMPLE} ${WORK_DIR}/edited.job)
  message(STATUS "${output}")
  if(NOT output MATCHES "open [^\n]*: result 0, 3 layers\n.*undo gives the job back, redo moves it again\nsave [^\n]*edited.job: result 0\nopen [^\n]*edited.job: result 0, 3 layers\n.*the saved job holds the move")
    message(FATAL_ERROR "the editing example failed:\n${output}\n${errors}")
  endif()
  # The installed host finds its job commands and the libraries by its run
  # path: its demo writes and reads back a job.
  run(${PREFIX}/bin/tivane_host --version)
  if(NOT output MATCHES "^tivane_host [0-9]")
    message(FATAL_ERROR "the installed host does not say its version:\n${output}")
  endif()
  run(${PREFIX}/bin/tivane_host demo ${WORK_DIR}/demo.job)
  if(NOT output MATCHES "result 0, version 20" OR errors MATCHES "resource folder")
    message(FATAL_ERROR "the installed host's demo failed:\n${output}\n${errors}")
  endif()
  # The libraries it ran are the installed ones, never those of the build.
  run(ldd ${WORK_DIR}/build/tivane_consumer)
  string(REGEX MATCHALL "lib(kernellib|syslib|objectdb)\\.so[^\n]*" found "${output}")
  foreach(line IN LISTS found)
    if(NOT line MATCHES "${PREFIX}/")
      message(FATAL_ERROR "the consumer loads a library from outside the prefix: ${line}")
    endif()
  endforeach()
  # A copy of the prefix elsewhere works on its own: its host finds the
  # libraries and the screening database in the copy (the environment names
  # no resource folder), sets an extended screen and saves; without the
  # copy's database it names the copy's file.
  unset(ENV{TIVANE_RESOURCES})
  unset(ENV{TIVANE_APP_FOLDER})
  set(moved ${WORK_DIR}/moved)
  file(REMOVE_RECURSE ${moved})
  file(MAKE_DIRECTORY ${moved})
  file(COPY ${PREFIX}/ DESTINATION ${moved})
  if(NOT SAMPLE)
    message(FATAL_ERROR "SAMPLE (a job file) is not set")
  endif()
  run(${moved}/bin/tivane_host screen-set ${SAMPLE} ${WORK_DIR}/screened.job --family Conventional)
  if(NOT output MATCHES "saved to [^\n]*screened.job \\(result 0\\)" OR NOT output MATCHES "Conventional")
    message(FATAL_ERROR "the moved host did not set the screen:\n${output}\n${errors}")
  endif()
  run(ldd ${moved}/bin/tivane_host)
  string(REGEX MATCHALL "lib(fileinfolib|imagelib|syslib)\\.so[^\n]*" found "${output}")
  list(LENGTH found count)
  if(count LESS 3)
    message(FATAL_ERROR "ldd lists too few of the moved host's libraries:\n${output}")
  endif()
  foreach(line IN LISTS found)
    if(NOT line MATCHES "${moved}/")
      message(FATAL_ERROR "the moved host loads a library from outside its prefix: ${line}")
    endif()
  endforeach()
  file(RENAME ${moved}/share/tivane/Screens.db ${moved}/Screens.db.away)
  execute_process(COMMAND ${moved}/bin/tivane_host screen-set ${SAMPLE} ${WORK_DIR}/refused.job
                          --family Conventional
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(RENAME ${moved}/Screens.db.away ${moved}/share/tivane/Screens.db)
  if(result EQUAL 0 OR NOT "${out}${err}" MATCHES "${moved}/share/tivane/Screens.db\" was not found"
     OR EXISTS ${WORK_DIR}/refused.job)
    message(FATAL_ERROR "the moved host without its database did not name it:\n${out}\n${err}")
  endif()
elseif(STEP STREQUAL "headers")
  set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
  run(pkg-config --cflags tivane-kernellib tivane-fileinfolib tivane-steprepeatlib)
  string(STRIP "${output}" cflags)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  file(GLOB_RECURSE headers LIST_DIRECTORIES false RELATIVE ${PREFIX}/include/tivane
       ${PREFIX}/include/tivane/*.h)
  list(LENGTH headers count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no header in ${PREFIX}/include/tivane")
  endif()
  set(work ${PREFIX}/../headers)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  set(flags -std=c++20 -Wno-pragma-once-outside-header ${cflags})
  # Each header alone, with nothing but the package's flags: every file it
  # includes is found (a header that needs an include folder the package does
  # not give fails here). The include lines are resolved as the preprocessor
  # resolves them (a quoted name beside the header first, then the package's
  # folders, then the compiler's own), without preprocessing each header: that
  # took a core some minutes for the library headers of the standard library
  # that every header pulls in, while the answer depends only on the lines.
  # The headers the compiler searches by itself, as it lists them:
  execute_process(COMMAND ${CXX_COMPILER} -std=c++20 -x c++ -E -v -
                  INPUT_FILE /dev/null RESULT_VARIABLE result
                  OUTPUT_QUIET ERROR_VARIABLE verbose)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CXX_COMPILER} does not list its include folders:\n${verbose}")
  endif()
  string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list"
         searchList "${verbose}")
  string(REPLACE "\n" ";" compilerDirs "${CMAKE_MATCH_1}")
  set(searchDirs)
  foreach(flag IN LISTS cflags)
    if(flag MATCHES "^-I(.+)$")
      list(APPEND searchDirs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(dir IN LISTS compilerDirs)
    string(STRIP "${dir}" dir)
    string(REGEX REPLACE " \\(framework directory\\)$" "" dir "${dir}")
    if(dir)
      list(APPEND searchDirs "${dir}")
    endif()
  endforeach()
  if(NOT compilerDirs)
    message(FATAL_ERROR "no include folder of ${CXX_COMPILER} found in:\n${verbose}")
  endif()
  set(problems)
  set(includeCount 0)
  foreach(header IN LISTS headers)
    set(path ${PREFIX}/include/tivane/${header})
    get_filename_component(headerDir ${path} DIRECTORY)
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        string(APPEND problems "${header}: an include line that names no file: ${line}\n")
        continue()
      endif()
      set(name "${CMAKE_MATCH_2}")
      set(candidates ${searchDirs})
      if(CMAKE_MATCH_1 STREQUAL "\"")
        list(PREPEND candidates ${headerDir})
      endif()
      set(found FALSE)
      foreach(dir IN LISTS candidates)
        if(EXISTS "${dir}/${name}" AND NOT IS_DIRECTORY "${dir}/${name}")
          set(found TRUE)
          break()
        endif()
      endforeach()
      math(EXPR includeCount "${includeCount} + 1")
      if(NOT found)
        string(APPEND problems "${header}: ${name} is in none of ${candidates}\n")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "installed headers whose includes the package's flags do not find:\n${problems}")
  endif()
  # And all of them compile, as a host that includes them would (one
  # translation unit; each library's own sources include their header first,
  # which shows each compiles on its own).
  set(text)
  foreach(header IN LISTS headers)
    string(APPEND text "#include <${header}>\n")
  endforeach()
  file(WRITE ${work}/all_headers.cpp "${text}")
  execute_process(COMMAND ${CXX_COMPILER} ${flags} -fsyntax-only ${work}/all_headers.cpp
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed headers do not compile together:\n${out}${err}")
  endif()
  message(STATUS "${count} installed headers find their ${includeCount} includes; all compile")
else()
  message(FATAL_ERROR "STEP must be install, listing, consumer or headers")
endif()
