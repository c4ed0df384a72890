/*
 * Writes the start of an XML Spreadsheet 2003 workbook: the XML declaration, the document
 * properties taken from Autor, Compania and Version, then one Style element for each style that
 * GetStyle returns. Styles live in the Styles list as "name=content" lines and are filled lazily
 * by EnsureStyles on the first GetStyle call, so an InitStyles overridden in a subclass is the one
 * that runs. GetHeaderLine, GetNombreHoja and GetStyle are virtual hooks that exporters override.
 */
#include "storage/ExcelExport.h"

#include "storage/XMLUtils.h"

std::string ExcelXmlEscape(const std::string& text, bool attribute) {
    return XmlEscape(text, attribute);
}

void WriteText(TStream& stream, const std::string& text) {
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// The list is filled on first use, not here: a constructor would only ever
// reach this class's InitStyles, never a subclass's.
TExcelProperties::TExcelProperties() = default;

// The flag is set before InitStyles runs, so the list is built at most once per object. A list the
// caller has already filled is left untouched.
void TExcelProperties::EnsureStyles() {
    if (!FStylesReady) {
        FStylesReady = true;
        if (Styles.empty()) InitStyles();
    }
}

// Builds three styles, sTitle, sHead and sBody, each as a "name=content" line. The header and body
// styles share the same border and centred-alignment fragments.
void TExcelProperties::InitStyles() {
    const std::string borders =
        "<Borders><Border ss:Position=\"Bottom\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Left\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Right\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>"
        "<Border ss:Position=\"Top\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/></Borders>";
    const std::string centred =
        "<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Center\" ss:WrapText=\"1\"/>";
    Styles.push_back("sTitle=" + centred +
                     "<Font ss:Size=\"16\" ss:Bold=\"1\"/>"
                     "<Interior ss:Color=\"#C0C0C0\" ss:Pattern=\"Solid\"/>");
    Styles.push_back("sHead=" + centred +
                     "<Font ss:Size=\"8\" ss:Bold=\"1\"/><Interior ss:Color=\"#FFFFFF\" "
                     "ss:Pattern=\"ThinReverseDiagStripe\" ss:PatternColor=\"#C0C0C0\"/>" +
                     borders);
    Styles.push_back("sBody=" + centred + "<Font ss:Size=\"8\"/>" + borders);
}

void TExcelProperties::OutputExcelXMLHeader(TStream& stream) {
    std::string s = "<?xml version=\"1.0\"?>"
                    "<?mso-application progid=\"Excel.Sheet\"?>"
                    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
                    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
                    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
                    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\""
                    " xmlns:html=\"http://www.w3.org/TR/REC-html40\">"
                    " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">";
    s += "  <Author>" + ExcelXmlEscape(Autor) + "</Author>";
    s += "  <Company>" + ExcelXmlEscape(Compania) + "</Company>";
    s += "  <Version>" + ExcelXmlEscape(Version) + "</Version>";
    s += " </DocumentProperties>"
         " <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"/>"
         " <Styles>";
    // Stops at the first index whose content is empty. With the default list that happens at index
    // 3. An entry with nothing after '=', or with no '=' at all, also ends the list at that point.
    for (int i = 0;; ++i) {
        std::string name;
        const std::string content = GetStyle(i, name);
        if (content.empty()) break;
        // Only the name is escaped, as an attribute value so that quotes are escaped too. The
        // content is inserted as it stands because it is markup.
        s += "<Style ss:ID=\"" + ExcelXmlEscape(name, true) + "\">" + content + "</Style>";
    }
    s += " </Styles>";
    WriteText(stream, s);
}

// By default there are no title rows: index 0 already returns empty.
std::string TExcelProperties::GetHeaderLine(int) {
    return {};
}

// The index is used as given, so index 1 gives "Hoja 1".
std::string TExcelProperties::GetNombreHoja(int index) {
    return "Hoja " + std::to_string(index);
}

std::string TExcelProperties::GetStyle(int index, std::string& name) {
    EnsureStyles();
    if (index < 0 || index >= static_cast<int>(Styles.size())) {
        name.clear();
        return {};
    }
    const std::string& line = Styles[static_cast<size_t>(index)];
    const size_t eq = line.find('=');
    // Splits at the first '='. For example, "sBody=<Alignment .../>" gives the name "sBody" and
    // the rest as content. A line without '=' gives the whole line as the name and empty content.
    name = line.substr(0, eq);
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}
