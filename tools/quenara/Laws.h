// The state's invented laws on elections, as marked-up text: "# " opens a
// título, "## " a capítulo, "- " adds a fraction to the last article, any
// other line is a new article; "[art N]" links to article N of the same law,
// "[CEEQUEN N]" to article N of the electoral code.
#pragma once

#include <string>

struct TLawText {
    const char* Name;     // resource name
    const char* Title;    // the law's full title
    const char* Preamble; // one paragraph before the articles
    const char* Body;
};

const TLawText& ConstitucionQuenara();
const TLawText& CodigoElectoral();
const TLawText& LeyJusticiaElectoral();
