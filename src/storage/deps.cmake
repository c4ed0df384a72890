# The datapacket reader parses the XML form with pugixml.
find_package(pugixml REQUIRED)
target_link_libraries(storage PUBLIC pugixml::pugixml)
# dBASE tables are read through shapelib.
pkg_check_modules(SHAPELIB_STORAGE REQUIRED IMPORTED_TARGET shapelib)
target_link_libraries(storage PUBLIC PkgConfig::SHAPELIB_STORAGE)
