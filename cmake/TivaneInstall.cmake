# What `cmake --install` puts into the prefix, and the package a host project
# finds there:
#   lib/                 libkernellib, libfileinfolib, libsteprepeatlib
#   lib/tivane/          the platform layers and the modules the libraries and
#                        the sample host load; found through the run path of
#                        what needs them, so they never meet a system library
#                        of the same name
#   include/tivane/      the public headers of the three libraries and of the
#                        layers those headers include (no private *_p.h)
#   lib/cmake/Tivane/    TivaneConfig.cmake, its version file and the
#                        exported targets Tivane::kernellib, ...
#   lib/pkgconfig/       tivane-kernellib.pc, tivane-fileinfolib.pc,
#                        tivane-steprepeatlib.pc
#   bin/                 the sample host
#   share/tivane/        the resources the libraries read at run time
# No test, benchmark or fuzz target has an install rule.
include(GNUInstallDirs)  # also at the top of the project, before any folder
include(CMakePackageConfigHelpers)

set(TIVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tivane)
set(TIVANE_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tivane)
set(TIVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tivane)
set(TIVANE_MAIN_LIBRARIES kernellib fileinfolib steprepeatlib)

# The shared libraries that a user of the three libraries links or includes
# through them: the three and everything their public link interface names,
# transitively. Their headers are installed and their targets exported.
set(tivanePublic)
set(pending ${TIVANE_MAIN_LIBRARIES})
set(tivaneOutside)
while(pending)
  list(POP_FRONT pending current)
  if(current IN_LIST tivanePublic)
    continue()
  endif()
  list(APPEND tivanePublic ${current})
  get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
  foreach(dependency IN LISTS interface)
    if(NOT TARGET ${dependency})
      continue()
    endif()
    get_target_property(imported ${dependency} IMPORTED)
    if(imported)
      list(APPEND tivaneOutside ${dependency})
    else()
      list(APPEND pending ${dependency})
    endif()
  endforeach()
endwhile()
list(REMOVE_DUPLICATES tivaneOutside)
# TivaneConfig.cmake finds each outside target of the public interface; a new
# one needs its find_dependency there.
foreach(outside IN LISTS tivaneOutside)
  if(NOT outside MATCHES "^Boost::")
    message(FATAL_ERROR "${outside} is in the public interface of the libraries: "
                        "add its find_dependency to cmake/TivaneConfig.cmake.in")
  endif()
endforeach()

# The relative run paths: the three libraries find each other beside them and
# the layers in tivane/, a layer finds the others beside itself (and the three one
# folder up), the host finds both from bin/.
file(RELATIVE_PATH binToLib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(mainRunPath "$ORIGIN" "$ORIGIN/tivane")
set(privateRunPath "$ORIGIN" "$ORIGIN/..")
set(hostRunPath "$ORIGIN/${binToLib}" "$ORIGIN/${binToLib}/tivane")

get_property(tivaneShared GLOBAL PROPERTY TIVANE_SHARED_LIBRARIES)
foreach(library IN LISTS tivaneShared)
  if(library IN_LIST TIVANE_MAIN_LIBRARIES)
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "${mainRunPath}")
  else()
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "${privateRunPath}")
  endif()
  if(library IN_LIST tivanePublic)
    # The installed headers are all under one folder.
    target_include_directories(${library} PUBLIC
      $<INSTALL_INTERFACE:${TIVANE_INSTALL_INCLUDEDIR}>)
    get_target_property(sourceDir ${library} SOURCE_DIR)
    # Private headers (*_p.h) and the kernel's service headers (*_services.h:
    # what one subsystem offers the others, not the host) stay in the build,
    # and so does the set-operation layer's Clipper interface
    # (setoplib/clipper_areas.h: Clipper's own types, for our layers, tools and
    # tests; a host needs neither it nor Clipper's include folder).
    install(DIRECTORY ${sourceDir}/include/ DESTINATION ${TIVANE_INSTALL_INCLUDEDIR}
            COMPONENT development
            FILES_MATCHING PATTERN "*.h" PATTERN "*_p.h" EXCLUDE PATTERN "*_services.h" EXCLUDE
            PATTERN "clipper_areas.h" EXCLUDE)
  endif()
endforeach()

# Every layer is exported too: the exported libraries name the layers they
# link, privately or not. A layer outside the public interface has no
# installed headers, so its own interface (its outside libraries, such as
# qpdf for the PDF layer) stays in the build.
foreach(library IN LISTS tivaneShared)
  if(library IN_LIST TIVANE_MAIN_LIBRARIES)
    set(destination ${CMAKE_INSTALL_LIBDIR})
  else()
    set(destination ${TIVANE_INSTALL_PRIVATE_LIBDIR})
  endif()
  if(NOT library IN_LIST tivanePublic)
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    if(interface)
      set_target_properties(${library} PROPERTIES
        INTERFACE_LINK_LIBRARIES "$<BUILD_INTERFACE:${interface}>")
    endif()
  endif()
  install(TARGETS ${library} EXPORT TivaneTargets
          LIBRARY DESTINATION ${destination} COMPONENT runtime NAMELINK_COMPONENT development)
endforeach()

# The modules loaded at run time: the PDF preview module of the file
# information library and the sample host's job commands.
set_target_properties(fileinfo_pdfpreview PROPERTIES INSTALL_RPATH "${privateRunPath}")
set_target_properties(tivane_host_commands PROPERTIES INSTALL_RPATH "${privateRunPath}")
set_target_properties(tivane_host PROPERTIES INSTALL_RPATH "${hostRunPath}")
install(TARGETS fileinfo_pdfpreview tivane_host_commands
        LIBRARY DESTINATION ${TIVANE_INSTALL_PRIVATE_LIBDIR} COMPONENT runtime)
install(TARGETS tivane_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# The version header, generated, installed with the public headers.
install(FILES ${TIVANE_VERSION_HEADER} DESTINATION ${TIVANE_INSTALL_INCLUDEDIR}/tivane
        COMPONENT development)

# Resources the libraries read at run time (screening catalogues, ink-book
# mapping, colour guides): share/tivane/, found from the installed libraries
# (see QorSys::FileSupport::GetAppPackageFolder). The folders below add their
# files to TIVANE_RESOURCE_FILES (the screening database); the folder is made
# even without them, so that a site can put its own there.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/tivane COMPONENT runtime)
get_property(tivaneResources GLOBAL PROPERTY TIVANE_RESOURCE_FILES)
install(FILES ${tivaneResources} DESTINATION ${CMAKE_INSTALL_DATADIR}/tivane COMPONENT runtime)

# The CMake package.
install(EXPORT TivaneTargets NAMESPACE Tivane:: DESTINATION ${TIVANE_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TivaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TivaneConfig.cmake
  INSTALL_DESTINATION ${TIVANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TivaneConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TivaneConfig.cmake ${PROJECT_BINARY_DIR}/TivaneConfigVersion.cmake
        DESTINATION ${TIVANE_INSTALL_CMAKEDIR} COMPONENT development)

# A pkg-config file per library. Its link line names the library and the
# layers of its public interface (their headers call into them); the layers'
# folder goes onto the program's run path, as it is a folder of our own.
function(_tivane_pkg_config library description)
  set(requires)
  set(pending ${library})
  set(closure)
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${current})
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(dependency IN LISTS interface)
      if(dependency IN_LIST tivanePublic)
        list(APPEND pending ${dependency})
      endif()
    endforeach()
  endwhile()
  set(libs "-L\${libdir}")
  set(privateLibs "-L\${libdir}/tivane -Wl,-rpath,\${libdir}/tivane")
  foreach(item IN LISTS closure)
    if(item IN_LIST TIVANE_MAIN_LIBRARIES)
      string(APPEND libs " -l${item}")
    else()
      string(APPEND privateLibs " -l${item}")
    endif()
  endforeach()
  set(TIVANE_PC_NAME ${library})
  set(TIVANE_PC_DESCRIPTION ${description})
  set(TIVANE_PC_LIBS "${libs} ${privateLibs}")
  file(RELATIVE_PATH TIVANE_PC_PREFIX_FROM_PC ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
       ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TIVANE_PC_PREFIX_FROM_PC "${TIVANE_PC_PREFIX_FROM_PC}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tivane.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/tivane-${library}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tivane-${library}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()
_tivane_pkg_config(kernellib "The processing kernel of the artwork editor")
_tivane_pkg_config(fileinfolib "File information from PDF, PostScript, EPS, JPEG, PSD, TIFF and job files")
_tivane_pkg_config(steprepeatlib "Step and repeat of the artwork editor")
