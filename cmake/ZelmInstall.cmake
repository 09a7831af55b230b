# Install rules: each program into bin with its manual page man/NAME.1
# (gzipped) into man1, and the documents into the doc directory; on Windows
# the programs and documents side by side at the top. A further program is
# one more zelm_install_program(NAME) call.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ZelmWindows.cmake)

option(ZELM_DEBIAN_DOCS
       "Documents as a Debian package has them: copyright, changelog.gz, changelog.Debian.gz" OFF)

# `source` compressed as Debian wants it (gzip -9n: no name, no time stamp)
# into `output` below the build tree.
function(zelm_gzip source output)
  get_filename_component(directory ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

function(zelm_install_program target)
  # On Windows the program goes to the top of the installation, as it goes
  # into a Zelm directory, without a manual page.
  if(WIN32)
    zelm_windows_resources(${target})
    install(TARGETS ${target} RUNTIME DESTINATION .)
    return()
  endif()
  set(page ${PROJECT_SOURCE_DIR}/man/${target}.1)
  set(packed ${PROJECT_BINARY_DIR}/man/${target}.1.gz)
  zelm_gzip(${page} ${packed})
  add_custom_target(${target}_manual ALL DEPENDS ${packed})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# README, licence and changelog, and beside the README the user's guide in
# Russian. A Debian package carries the licence in its copyright file (made
# from LICENSE) and both changelogs compressed. The Windows zip has the
# user's texts alone, as Notepad reads them (UTF-8 with a byte order mark,
# CRLF): a README.txt in Russian of its own, a guide of its own written
# for Windows as РУКОВОДСТВО.txt, and the licence as LICENSE.txt.
function(zelm_install_documents)
  set(source ${PROJECT_SOURCE_DIR})
  set(guide ${source}/doc/ru/РУКОВОДСТВО.md)
  if(WIN32)
    set(texts ${PROJECT_BINARY_DIR}/windows)
    zelm_windows_text(${source}/packaging/windows/README.txt.in ${texts}/README.txt CONFIGURE)
    zelm_windows_text(${source}/packaging/windows/guide.txt.in ${texts}/РУКОВОДСТВО.txt CONFIGURE)
    zelm_windows_text(${source}/LICENSE ${texts}/LICENSE.txt)
    install(FILES ${texts}/README.txt ${texts}/РУКОВОДСТВО.txt ${texts}/LICENSE.txt DESTINATION .)
  elseif(ZELM_DEBIAN_DOCS)
    set(doc ${PROJECT_BINARY_DIR}/doc)
    zelm_gzip(${source}/CHANGELOG.md ${doc}/changelog.gz)
    zelm_gzip(${source}/packaging/debian/changelog ${doc}/changelog.Debian.gz)
    add_custom_target(zelm_documents ALL DEPENDS ${doc}/changelog.gz ${doc}/changelog.Debian.gz)
    file(READ ${source}/LICENSE licence)
    file(CONFIGURE OUTPUT ${doc}/copyright CONTENT "zelmconv, by the zelmconv authors.\n\n${licence}" @ONLY)
    install(FILES ${source}/README.md ${guide} ${doc}/copyright
                  ${doc}/changelog.gz ${doc}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${source}/README.md ${guide} ${source}/LICENSE ${source}/CHANGELOG.md
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endfunction()
