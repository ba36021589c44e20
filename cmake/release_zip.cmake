# The Windows release: pendrolo-VERSION-win64.zip with the program, the README as
# text, and the notices of the JPEG library linked into it.
set(PENDROLO_JPEG_NOTICES "" CACHE PATH "Folder with the JPEG library's LICENSE.md and README.ijg")

# The README as text, lines ending CR LF as Windows editors expect.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/NOTICE.txt
  "Pendrolo ${PROJECT_VERSION}\r\n\r\n"
  "This software is based in part on the work of the Independent JPEG Group.\r\n\r\n"
  "pendrolo.exe contains the libjpeg-turbo library, under the IJG License, the\r\n"
  "Modified (3-clause) BSD License and the zlib License; their texts are in\r\n"
  "libjpeg-turbo-LICENSE.md and libjpeg-turbo-README.ijg.\r\n")

install(TARGETS pendrolo RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/NOTICE.txt DESTINATION .)
if(PENDROLO_JPEG_NOTICES)
  install(FILES ${PENDROLO_JPEG_NOTICES}/LICENSE.md DESTINATION . RENAME libjpeg-turbo-LICENSE.md)
  install(FILES ${PENDROLO_JPEG_NOTICES}/README.ijg DESTINATION . RENAME libjpeg-turbo-README.ijg)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pendrolo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "pendrolo-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
