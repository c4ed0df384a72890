# Installation layout and the Debian package (scripts/package.sh runs cpack).
# The executables live together in lib/velamar, their data (catalogue,
# results files, resources) in share/velamar; the commands on the PATH are
# links to the executables. Each program resolves its link, and finds the data
# beside itself or at the installed data folder's fixed place relative to it
# (src/app/DataFolder.h), so an unpacked or relocated tree works as well.
include_guard(GLOBAL)

set(VELAMAR_PROGRAM_DIR lib/velamar)
set(VELAMAR_DATA_DIR share/velamar)
file(RELATIVE_PATH VELAMAR_DATA_FROM_PROGRAM /usr/${VELAMAR_PROGRAM_DIR} /usr/${VELAMAR_DATA_DIR})
foreach(target app cli_lib)
  if(TARGET ${target})
    get_target_property(dir ${target} SOURCE_DIR)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/DataFolder.cpp DIRECTORY ${dir} APPEND PROPERTY
                 COMPILE_DEFINITIONS "VELAMAR_INSTALLED_DATA=\"${VELAMAR_DATA_FROM_PROGRAM}\"")
  endif()
endforeach()

# The package needs the program, the tool and the generated sample state.
if(NOT TARGET velamar OR NOT TARGET velamar-data OR NOT TARGET velamar_icons OR NOT VELAMAR_GENERATE_DATA)
  return()
endif()

set(PKG_DIR ${CMAKE_BINARY_DIR}/packaging)
set(BIN_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_CONTACT "KORVA <velamar@example.org>")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian's changelog wants an RFC 5322 date; SOURCE_DATE_EPOCH, when set, makes it reproducible.
string(TIMESTAMP VELAMAR_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
string(TIMESTAMP VELAMAR_RELEASE_DATE "%Y-%m-%d" UTC)

# Executables, and the commands on the PATH as relative links to them.
install(TARGETS velamar velamar-data RUNTIME DESTINATION ${VELAMAR_PROGRAM_DIR})
file(MAKE_DIRECTORY ${PKG_DIR}/bin)
foreach(program velamar velamar-data)
  file(CREATE_LINK ../${VELAMAR_PROGRAM_DIR}/${program} ${PKG_DIR}/bin/${program} SYMBOLIC)
  install(FILES ${PKG_DIR}/bin/${program} DESTINATION bin)
endforeach()

# The sample state's data. The documents are compiled into the program and
# nothing reads them from the folder, so resources/documentos stays out (it
# would also carry a second copy of Debian's script libraries).
install(FILES ${BIN_DIR}/config.xml DESTINATION ${VELAMAR_DATA_DIR})
install(DIRECTORY ${BIN_DIR}/db DESTINATION ${VELAMAR_DATA_DIR})
install(DIRECTORY ${BIN_DIR}/resources DESTINATION ${VELAMAR_DATA_DIR} PATTERN documentos EXCLUDE)

# Desktop integration: menu entry, AppStream metadata, the icon drawn from the state outline.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/mx.quenara.Velamar.desktop DESTINATION share/applications)
configure_file(${CMAKE_SOURCE_DIR}/packaging/mx.quenara.Velamar.metainfo.xml.in
               ${PKG_DIR}/mx.quenara.Velamar.metainfo.xml @ONLY)
install(FILES ${PKG_DIR}/mx.quenara.Velamar.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${VELAMAR_ICON_DIR}/hicolor DESTINATION share/icons)

# Manual pages (velamar-data's from its --help), changelog and copyright, compressed as Debian wants.
add_executable(velamar-manpage ${CMAKE_SOURCE_DIR}/packaging/ManPage.cpp)
set_target_properties(velamar-manpage PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PKG_DIR} AUTOMOC OFF)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${PKG_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${PKG_DIR}/velamar-data.1.gz ${PKG_DIR}/velamar.1.gz ${PKG_DIR}/changelog.gz
  COMMAND velamar-manpage $<TARGET_FILE:velamar-data> ${PROJECT_VERSION} ${PKG_DIR}/velamar-data.1
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/velamar.1 ${PKG_DIR}/velamar.1
  COMMAND gzip -9nf ${PKG_DIR}/velamar-data.1 ${PKG_DIR}/velamar.1
  COMMAND gzip -9nc ${PKG_DIR}/changelog > ${PKG_DIR}/changelog.gz
  DEPENDS velamar-manpage velamar-data ${CMAKE_SOURCE_DIR}/packaging/velamar.1 ${PKG_DIR}/changelog
  COMMENT "Writing the manual pages and the changelog")
add_custom_target(velamar_docs ALL DEPENDS ${PKG_DIR}/velamar-data.1.gz ${PKG_DIR}/velamar.1.gz ${PKG_DIR}/changelog.gz)
install(FILES ${PKG_DIR}/velamar.1.gz ${PKG_DIR}/velamar-data.1.gz DESTINATION share/man/man1)
install(FILES ${PKG_DIR}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/velamar)

# The package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velamar)
set(CPACK_PACKAGE_VENDOR KORVA)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries (and the web engine's helper process) from dpkg-shlibdeps; beyond
# them, what is only loaded at run time: the fonts the windows and printouts
# name, Qt's platform plugins and Qt's Spanish translations.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-liberation, fonts-dejavu-core, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[historical election statistics of Quenara / estadística electoral
Velamar (KORVA) is a desktop information system for the historical election
statistics of the state of Quenara: the elections catalogue from 1977 on,
drill-down results tables, thematic maps, bar charts, printing and export.
The command velamar-data inspects, converts and exports its files. The
sample state and all of its data are invented.

Velamar (KORVA) es un sistema de información de escritorio para la
estadística electoral histórica del estado de Quenara: el catálogo de
elecciones desde 1977, tablas de resultados desplegables, mapas temáticos,
gráficas de barras, impresión y exportación. La orden velamar-data examina,
convierte y exporta sus archivos. El estado de muestra y todos sus datos son
inventados.]=])
include(CPack)
