# The document viewer: its own library, on the web engine, with the documents
# compiled in. The documents and their pictures come from the sample-state
# generator; the script library and its interface kit from Debian's
# libjs-jquery and libjs-jquery-ui, taken when the resources are built; the
# style sheets and the tabs script from resources/documentos.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)

set(DOCVIEWER_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/DecNavigation.cpp ${CMAKE_CURRENT_SOURCE_DIR}/DecNavigation.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ResProtocol.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ResProtocol.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ResSchemeHandler.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ResSchemeHandler.h
  ${CMAKE_CURRENT_SOURCE_DIR}/UDecBrowser.cpp ${CMAKE_CURRENT_SOURCE_DIR}/UDecBrowser.h
  ${CMAKE_CURRENT_SOURCE_DIR}/UWebBrowserWrapper.cpp ${CMAKE_CURRENT_SOURCE_DIR}/UWebBrowserWrapper.h
  ${CMAKE_CURRENT_SOURCE_DIR}/VelaDocument.cpp ${CMAKE_CURRENT_SOURCE_DIR}/VelaDocument.h)

add_library(docviewer STATIC ${DOCVIEWER_SOURCES})
target_include_directories(docviewer PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(docviewer PUBLIC storage Qt6::Widgets Qt6::WebEngineWidgets)

if(VELAMAR_GENERATE_DATA)
  set(DOC_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/resources/documentos)
  set(JS_DIR /usr/share/javascript)
  set(DOC_GENERATED)
  foreach(f HOME CONSTITUCION_MEX CONSTITUCION_QUEN CEEQUEN LJEPCEQ GOBERNADOR DIPMR2011 DIPRP2011 AYUNTAMIENTOS)
    list(APPEND DOC_GENERATED ${DOC_DIR}/HTM/${f})
  endforeach()
  list(APPEND DOC_GENERATED ${DOC_DIR}/IMG/BAR_IMG.PNG ${DOC_DIR}/IMG/GEO_IMG.PNG)
  set(DOC_OURS)
  foreach(f CSS/NORMALIZE.CSS CSS/STYLESHEET.CSS CSS/STABS.CSS JS/STABS.JS)
    list(APPEND DOC_OURS ${DOC_DIR}/${f})
  endforeach()
  # Debian's theme pictures, under the names its style sheet uses.
  set(DOC_THEME_PICTURES ui-bg_flat_0_aaaaaa_40x100.png ui-icons_444444_256x240.png
      ui-icons_555555_256x240.png ui-icons_777620_256x240.png ui-icons_777777_256x240.png
      ui-icons_cc0000_256x240.png ui-icons_ffffff_256x240.png)
  set(DOC_DEBIAN ${DOC_DIR}/JS/JQUERY.JS ${DOC_DIR}/JS/JQUERY-GIT.JS ${DOC_DIR}/JS/JQUERY-UI.JS
      ${DOC_DIR}/CSS/JQUERY-UI-CUSTOM.CSS)
  foreach(p ${DOC_THEME_PICTURES})
    string(TOUPPER ${p} P)
    list(APPEND DOC_DEBIAN ${DOC_DIR}/IMG/${P})
  endforeach()
  add_custom_command(
    OUTPUT ${DOC_OURS} ${DOC_DEBIAN}
    COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/resources/documentos -DJS=${JS_DIR}
            -DOUT=${DOC_DIR} "-DPICTURES=${DOC_THEME_PICTURES}"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/DocAssets.cmake
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/DocAssets.cmake
            ${CMAKE_SOURCE_DIR}/resources/documentos/CSS/NORMALIZE.CSS
            ${CMAKE_SOURCE_DIR}/resources/documentos/CSS/STYLESHEET.CSS
            ${CMAKE_SOURCE_DIR}/resources/documentos/CSS/STABS.CSS
            ${CMAKE_SOURCE_DIR}/resources/documentos/JS/STABS.JS
    COMMENT "Gathering the documents' style sheets and scripts" VERBATIM)
  set(DOC_FILES ${DOC_GENERATED} ${DOC_OURS} ${DOC_DEBIAN})
  set_source_files_properties(${DOC_FILES} PROPERTIES GENERATED TRUE)
  qt_add_resources(docviewer "documentos" PREFIX "/res" BASE ${DOC_DIR} FILES ${DOC_FILES})
  add_dependencies(docviewer quenara_data)
endif()

# The program carries the viewer. Its main must call RegisterResScheme()
# (ResSchemeHandler.h) before it creates the QApplication.
target_link_libraries(velamar PRIVATE docviewer)
