# What `cmake --install` lays down and the Debian package CPack makes of it.

# gzip -9n: no name or time stamp inside, so the same text gives the same bytes.
function(pendrolo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(generated_doc ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${generated_doc})
pendrolo_gzip(${PROJECT_SOURCE_DIR}/share/pendrolo.1 ${generated_doc}/pendrolo.1.gz)
pendrolo_gzip(${PROJECT_SOURCE_DIR}/share/changelog ${generated_doc}/changelog.gz)
add_custom_target(pendrolo_docs ALL DEPENDS ${generated_doc}/pendrolo.1.gz ${generated_doc}/changelog.gz)

# The README as installed: without the parts for people working on the source (the
# scripts and benchmarks a package does not ship).
include(cmake/readme.cmake)
pendrolo_readme(installed_readme source)
file(WRITE ${generated_doc}/README.md "${installed_readme}")

install(TARGETS pendrolo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's version notes.
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
                    "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/pendrolo")
  endif()
]])
install(FILES ${generated_doc}/README.md ${generated_doc}/changelog.gz share/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/performance.md docs/cores.png docs/peers.png docs/peers-large.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES share/pendrolo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES share/pendrolo.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES share/invalid.pendrolo.pendrolo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# "Center with Pendrolo" on selected JPEG files, where each file manager looks for
# such an action: none of them makes Pendrolo what opens JPEG files.
install(FILES share/actions/pendrolo.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
install(FILES share/actions/pendrolo-servicemenu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        RENAME pendrolo.desktop)
install(FILES share/actions/pendrolo-sendto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto
        RENAME pendrolo.desktop)
install(FILES share/actions/pendrolo-action.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions
        RENAME pendrolo.desktop)
install(FILES share/actions/pendrolo-nautilus.py DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions
        RENAME pendrolo.py)
install(FILES ${generated_doc}/pendrolo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES share/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME pendrolo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pendrolo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Pendrolo developers <maintainers@pendrolo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "center JPEG pictures on a common white canvas")
set(CPACK_PACKAGE_DESCRIPTION
    "Pendrolo places each JPEG picture it is given, unscaled, in the middle of a\nwhite canvas as large as the largest picture of the set, and saves it beside\nthe original as NAME-center.jpg.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends as dpkg-shlibdeps finds them in the executable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What shows the usage window when the program is started without files, and what
# runs the actions of Nautilus and Caja.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "zenity | kdialog | x11-utils, python3-nautilus, caja-actions, libfm-modules")
set(CPACK_STRIP_FILES ON)
include(CPack)
