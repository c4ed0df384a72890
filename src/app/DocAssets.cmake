# Gathers the documents' supporting files into OUT: ours from SRC, the script
# library and its interface kit from the installed Debian packages under JS.
# The kit's style sheet names its pictures "images/..."; among the resources
# they are pictures of type IMG beside the CSS type, hence "../img/...".
foreach(f CSS/NORMALIZE.CSS CSS/STYLESHEET.CSS CSS/STABS.CSS JS/STABS.JS)
  configure_file(${SRC}/${f} ${OUT}/${f} COPYONLY)
endforeach()
foreach(pair "jquery/jquery.min.js|JS/JQUERY.JS" "jquery/jquery.js|JS/JQUERY-GIT.JS"
             "jquery-ui/jquery-ui.min.js|JS/JQUERY-UI.JS")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS ${JS}/${from})
    message(FATAL_ERROR "${JS}/${from} is missing: install libjs-jquery and libjs-jquery-ui")
  endif()
  configure_file(${JS}/${from} ${OUT}/${to} COPYONLY)
endforeach()
file(READ ${JS}/jquery-ui/themes/base/jquery-ui.min.css css)
string(REPLACE "url(\"images/" "url(\"../img/" css "${css}")
string(REPLACE "url(images/" "url(../img/" css "${css}")
file(WRITE ${OUT}/CSS/JQUERY-UI-CUSTOM.CSS "${css}")
foreach(p ${PICTURES})
  string(TOUPPER ${p} P)
  configure_file(${JS}/jquery-ui/themes/base/images/${p} ${OUT}/IMG/${P} COPYONLY)
endforeach()
