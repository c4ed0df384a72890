// Text compared the way people type it: without regard to letter case or
// accents, so that "Sección", "SECCION" and "seccion" are one name.
#pragma once

#include <string>
#include <string_view>

// Lower case, accents dropped (á→a, Ñ→n, ü→u ...), blanks runs made one blank,
// the ends trimmed. Bytes outside Latin-1 pass through as they are.
std::string FoldSearchText(std::string_view utf8);
