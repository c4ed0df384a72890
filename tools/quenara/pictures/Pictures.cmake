# The pictures quenara_pictures draws, by file name; the program's CMakeLists
# includes this to compile them in.
set(VELAMAR_PICTURES_DIR ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/pictures)
set(VELAMAR_PICTURE_FILES
  splash.png participacion.png logo.png
  locfed0.png locfed1.png locfed2.png locfed3.png
  tipoelec0.png tipoelec1.png tipoelec2.png tipoelec3.png tipoelec4.png tipoelec5.png
  upbtn10.png upbtn11.png upbtn14.png config.png)
set(VELAMAR_PICTURES)
foreach(f ${VELAMAR_PICTURE_FILES})
  list(APPEND VELAMAR_PICTURES ${VELAMAR_PICTURES_DIR}/${f})
  # Icons come also at twice their size, for screens scaled by two.
  if(f MATCHES "^(locfed|tipoelec|upbtn|config)")
    string(REPLACE ".png" "@2x.png" f2 ${f})
    list(APPEND VELAMAR_PICTURES ${VELAMAR_PICTURES_DIR}/${f2})
  endif()
endforeach()
