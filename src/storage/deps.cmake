# The datapacket reader parses the XML form with pugixml.
find_package(pugixml REQUIRED)
target_link_libraries(storage PUBLIC pugixml::pugixml)
