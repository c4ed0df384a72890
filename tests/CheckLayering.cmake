# The dependency direction, kept by a test: nothing under the Qt-free modules
# includes a Qt header, and only the program's own folder includes from
# src/app. Run as: cmake -DSOURCE_DIR=<tree> -P CheckLayering.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering.cmake needs -DSOURCE_DIR=<tree>")
endif()

set(include_line "^[ \t]*#[ \t]*include[ \t]*")
set(violations "")

# files_under(out dirs...): the C++ sources and headers below those folders.
function(files_under out)
  set(globs "")
  foreach(dir ${ARGN})
    list(APPEND globs ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp)
  endforeach()
  file(GLOB_RECURSE files ${globs})
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# check(what regex files...): every include line matching regex is a violation.
function(check what regex)
  foreach(file ${ARGN})
    file(STRINGS ${file} hits REGEX "${include_line}${regex}")
    foreach(hit ${hits})
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
      string(STRIP "${hit}" hit)
      list(APPEND violations "${rel}: ${what}: ${hit}")
    endforeach()
  endforeach()
  set(violations ${violations} PARENT_SCOPE)
endfunction()

files_under(qt_free src/storage src/results src/carto src/datamodule)
check("a Qt header in a Qt-free module" "[<\"]Q[A-Za-z]" ${qt_free})

# The fuzz targets, like the tests, may reach into any module, the program's
# parsers included.
files_under(everything src tools bench)
set(outside_app "")
foreach(file ${everything})
  string(FIND "${file}" "${SOURCE_DIR}/src/app/" at)
  if(NOT at EQUAL 0)
    list(APPEND outside_app ${file})
  endif()
endforeach()
check("an include from src/app outside it" "[<\"]app/" ${outside_app})

if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "${text}")
endif()
