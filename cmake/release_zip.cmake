# The Windows release: pendrolo-VERSION-win64.zip with the program, the README for
# Windows as text, Pendrolo's licence, and the notices of everything linked into the
# program. Every text file of the zip has CR LF line ends, as Windows editors expect.
set(PENDROLO_JPEG_NOTICES "" CACHE PATH "Folder with the JPEG library's LICENSE.md and README.ijg")

# Writes `text` to `output` with CR LF line ends.
function(pendrolo_windows_text output text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

include(cmake/readme.cmake)
pendrolo_readme(windows_readme source linux)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/README.txt "${windows_readme}")
file(READ ${PROJECT_SOURCE_DIR}/share/license.txt license)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/LICENSE.txt "${license}")
file(READ ${PROJECT_SOURCE_DIR}/share/notice-windows.txt notice)
string(CONFIGURE "${notice}" notice @ONLY)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/NOTICE.txt "${notice}")
set(release_texts README.txt LICENSE.txt NOTICE.txt)
if(PENDROLO_JPEG_NOTICES)
  foreach(pair "LICENSE.md;libjpeg-turbo-LICENSE.md" "README.ijg;libjpeg-turbo-README.ijg")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(READ ${PENDROLO_JPEG_NOTICES}/${from} text)
    pendrolo_windows_text(${CMAKE_BINARY_DIR}/${to} "${text}")
    list(APPEND release_texts ${to})
  endforeach()
endif()
list(TRANSFORM release_texts PREPEND ${CMAKE_BINARY_DIR}/)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/share/license.txt ${PROJECT_SOURCE_DIR}/share/notice-windows.txt)

install(TARGETS pendrolo RUNTIME DESTINATION .)
install(FILES ${release_texts} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pendrolo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "pendrolo-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
