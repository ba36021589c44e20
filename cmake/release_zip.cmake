# The Windows release: pendrolo-VERSION-win64.zip, one folder of the same name with
# the program, the README for Windows, Pendrolo's licence, and the notices of
# everything linked into the program. Every text file is a .txt with CR LF line
# ends, as Notepad expects. The zip is made by the target release_zip and is the
# same byte for byte for one source date.
set(PENDROLO_JPEG_NOTICES "" CACHE PATH "Folder with the JPEG library's LICENSE.md and README.ijg")

# Writes `text` to `output` with CR LF line ends.
function(pendrolo_windows_text output text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

file(READ ${PROJECT_SOURCE_DIR}/share/README-windows.txt windows_readme)
string(CONFIGURE "${windows_readme}" windows_readme @ONLY)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/README.txt "${windows_readme}")
file(READ ${PROJECT_SOURCE_DIR}/share/license.txt license)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/LICENSE.txt "${license}")
file(READ ${PROJECT_SOURCE_DIR}/share/notice-windows.txt notice)
string(CONFIGURE "${notice}" notice @ONLY)
pendrolo_windows_text(${CMAKE_BINARY_DIR}/NOTICE.txt "${notice}")
set(release_texts README.txt LICENSE.txt NOTICE.txt)
if(PENDROLO_JPEG_NOTICES)
  foreach(pair "LICENSE.md;libjpeg-turbo-LICENSE.txt" "README.ijg;libjpeg-turbo-README-ijg.txt")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(READ ${PENDROLO_JPEG_NOTICES}/${from} text)
    pendrolo_windows_text(${CMAKE_BINARY_DIR}/${to} "${text}")
    list(APPEND release_texts ${to})
  endforeach()
endif()
list(TRANSFORM release_texts PREPEND ${CMAKE_BINARY_DIR}/)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/share/license.txt
             ${PROJECT_SOURCE_DIR}/share/notice-windows.txt ${PROJECT_SOURCE_DIR}/share/README-windows.txt)

install(TARGETS pendrolo RUNTIME DESTINATION .)
install(FILES ${release_texts} DESTINATION .)

# The source date: SOURCE_DATE_EPOCH, else the last commit's, else 1980 (the
# earliest a zip can hold). ld takes the executable's time stamp from it.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source_date $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT source_date)
    set(source_date 315532800)
  endif()
endif()
set_property(TARGET pendrolo PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${source_date}")

set(release_name pendrolo-${PROJECT_VERSION}-win64)
add_custom_target(release_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/release
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/release/${release_name}
  COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/zip_folder.sh ${CMAKE_BINARY_DIR}/release ${release_name}
          ${CMAKE_BINARY_DIR}/${release_name}.zip ${source_date}
  DEPENDS pendrolo VERBATIM)
