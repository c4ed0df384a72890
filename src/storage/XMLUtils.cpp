/*
 * Edits a datapacket's XML as plain text, finding elements by string search instead of building a
 * tree. TCustomXMLParser holds the text and a selection of three 1-based spans: the whole element,
 * its content and its attribute text. FindTag narrows that selection to an element inside the
 * current content, and DeleteTag, InsertAfter, InsertBefore and MoveTagEnd act on it.
 * TCDSXMLParser chains FindTag calls through nested FIELDS and FIELD levels to reach a field by a
 * "/"-separated path, and writes new FIELD elements from per-type templates. DeleteTag resets the
 * selection after cutting; insertions leave it unchanged, so spans past the insert point no longer
 * match the text.
 */
#include "storage/XMLUtils.h"
#include "storage/DataValues.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

const char* const kMalformedDataset = "Malformed ClientDataset XML";

// Only a blank, "/" or ">" may end a tag name, so a search for "<FIELD" rejects "<FIELDS", where
// the next character is 'S'.
bool IsNameEnd(char c) {
    return c == ' ' || c == '/' || c == '>';
}

// 0-based position of the next "<name" (followed by a blank, "/" or ">") at or
// after from, starting no later than lastStart; npos when none.
size_t FindStartTag(const std::string& xml, const std::string& name, size_t from,
                    size_t lastStart) {
    const std::string open = "<" + name;
    // The start position may not pass lastStart, even when a match lies further on in the text.
    for (size_t p = xml.find(open, from); p != std::string::npos && p <= lastStart;
         p = xml.find(open, p + 1)) {
        const size_t after = p + open.size();
        if (after < xml.size() && IsNameEnd(xml[after])) return p;
    }
    return std::string::npos;
}

// Each text is what follows "<FIELD " in a new element: %s takes the field name and %d the size.
struct TTemplate {
    const char* typeName;
    const char* text;
};

// Field types that can be inserted, as they appear in a datapacket's FIELDS.
const TTemplate kTemplates[] = {
    {"ftString", "attrname=\"%s\" fieldtype=\"AnsiString\" WIDTH=\"%d\" />"},
    {"ftSmallint", "attrname=\"%s\" fieldtype=\"i2\" />"},
    {"ftInteger", "attrname=\"%s\" fieldtype=\"i4\" />"},
    {"ftLargeint", "attrname=\"%s\" fieldtype=\"i8\" />"},
    {"ftWord", "attrname=\"%s\" fieldtype=\"ui2\" />"},
    {"ftFloat", "attrname=\"%s\" fieldtype=\"r8\" />"},
    {"ftCurrency", "attrname=\"%s\" fieldtype=\"r8\" SUBTYPE=\"Money\" />"},
    {"ftBoolean", "attrname=\"%s\" fieldtype=\"boolean\" />"},
    {"ftDate", "attrname=\"%s\" fieldtype=\"date\" />"},
    {"ftVarBytes", "attrname=\"%s\" fieldtype=\"bin.hex\" WIDTH=\"%d\" />"},
    {"ftBytes", "attrname=\"%s\" fieldtype=\"bin.hex\" WIDTH=\"%d\" />"},
    {"ftTime", "attrname=\"%s\" fieldtype=\"time\" />"},
    {"ftDateTime", "attrname=\"%s\" fieldtype=\"date\" />"},
    {"ftBlob", "attrname=\"%s\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />"},
    {"ftMemo", "attrname=\"%s\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />"},
    {"ftGraphic", "attrname=\"%s\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\" />"},
    {"ftDataSet", "attrname=\"%s\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"Dummy\" "
                  "fieldtype=\"i4\" /></FIELDS><PARAMS /></FIELD>"},
};

// Each "%s" becomes the name and each "%d" becomes the decimal size; any other "%" is copied
// unchanged. For example, WIDTH="%d" with size 20 becomes WIDTH="20".
std::string FillTemplate(const std::string& text, const std::string& name, int size) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out += name;
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
            out += std::to_string(size);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The result always has at least one element: "a/b" gives {"a","b"} and "" gives {""}. This is why
// LocateFieldTag can always use parts.back().
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

} // namespace

TCustomXMLParser::TCustomXMLParser(std::string xml) : fXML(std::move(xml)) {
    Reset();
}

void TCustomXMLParser::SetXML(std::string xml) {
    fXML = std::move(xml);
    Reset();
}

// For empty text, CntLoc.Leng is 0, so FindTag returns false at once.
void TCustomXMLParser::Reset() {
    const auto length = static_cast<int32_t>(fXML.size());
    fSelection.TagLoc = {1, length};
    fSelection.CntLoc = {1, length};
    fSelection.AtrLoc = {1, 0};
}

// From is 1-based; a span with zero length or no position yields an empty string.
std::string TCustomXMLParser::Span(const TLocation& loc) const {
    if (loc.Leng <= 0 || loc.From < 1) return {};
    return fXML.substr(static_cast<size_t>(loc.From - 1), static_cast<size_t>(loc.Leng));
}

bool TCustomXMLParser::FindTag(const std::string& tagName, const std::string& attrFragment,
                               int occurrence) {
    if (fSelection.CntLoc.Leng <= 0) return false;
    // 0-based bounds of the content.
    const size_t contentFirst = static_cast<size_t>(fSelection.CntLoc.From - 1);
    const size_t contentLast = static_cast<size_t>(fSelection.CntLoc.Last() - 1);
    std::string fragment = attrFragment;
    // A bare attribute name such as "attrname" becomes attrname=", so it matches only where that
    // attribute is given a value.
    if (!fragment.empty() && fragment.find("=\"") == std::string::npos) fragment += "=\"";
    const std::string closing = "</" + tagName + ">";

    int found = 0;
    size_t from = contentFirst;
    while (true) {
        const size_t lt = FindStartTag(fXML, tagName, from, contentLast);
        if (lt == std::string::npos) return false;
        const size_t gt = fXML.find('>', lt);
        if (gt == std::string::npos)
            throw EXMLParserError("Malformed XML: '>' delimiter not found");
        // The attribute text runs from after the first blank of the start tag.
        const size_t blank = fXML.find(' ', lt);
        // A self-closing element ends at its '>', has empty content (contentStart equals
        // contentEnd) and leaves the '/' out of its attributes.
        const bool selfClosing = gt > 0 && fXML[gt - 1] == '/';
        size_t attrFirst = gt, attrEnd = gt; // [attrFirst, attrEnd)
        if (blank != std::string::npos && blank < gt) {
            attrFirst = blank + 1;
            attrEnd = selfClosing ? gt - 1 : gt;
            if (attrEnd < attrFirst) attrEnd = attrFirst;
        }
        size_t elementLast = gt, contentStart = gt + 1, contentEnd = gt + 1; // content [start, end)
        if (!selfClosing) {
            // Match the closing tag, counting nested elements of the same name.
            int depth = 1;
            size_t p = gt + 1;
            while (true) {
                const size_t nextClose = fXML.find(closing, p);
                // A closing tag that is missing, or that ends past the current content, is an
                // error rather than a failed search.
                if (nextClose == std::string::npos || nextClose + closing.size() - 1 > contentLast)
                    throw EXMLParserError("Malformed XML: Tag " + tagName + " not closed");
                const size_t nextOpen = FindStartTag(fXML, tagName, p, nextClose);
                if (nextOpen != std::string::npos) {
                    const size_t openGt = fXML.find('>', nextOpen);
                    if (openGt == std::string::npos)
                        throw EXMLParserError("Malformed XML: '>' delimiter not found");
                    if (fXML[openGt - 1] != '/') ++depth;
                    p = openGt + 1;
                    continue;
                }
                if (--depth == 0) {
                    contentEnd = nextClose;
                    elementLast = nextClose + closing.size() - 1;
                    break;
                }
                p = nextClose + closing.size();
            }
        }
        // Every element with this name counts here, including ones whose attributes do not match.
        // The occurrence number is used only when no fragment is given.
        ++found;
        const std::string attrs = fXML.substr(attrFirst, attrEnd - attrFirst);
        const bool match =
            fragment.empty() ? found == occurrence : attrs.find(fragment) != std::string::npos;
        if (match) {
            // Converts from 0-based positions back to 1-based spans. The element length runs from
            // '<' through the last character of its closing tag.
            fSelection.TagLoc = {static_cast<int32_t>(lt + 1),
                                 static_cast<int32_t>(elementLast - lt + 1)};
            fSelection.CntLoc = {static_cast<int32_t>(contentStart + 1),
                                 static_cast<int32_t>(contentEnd - contentStart)};
            fSelection.AtrLoc = {static_cast<int32_t>(attrFirst + 1),
                                 static_cast<int32_t>(attrEnd - attrFirst)};
            return true;
        }
        // The next search starts after this element, so same-named elements nested inside it are
        // not searched.
        from = elementLast + 1;
        if (from > contentLast) return false;
    }
}

void TCustomXMLParser::DeleteTag() {
    const TLocation tag = fSelection.TagLoc;
    // The selected element is cut out, and Reset follows because every stored span refers to
    // positions in the old text.
    if (tag.Leng > 0) fXML.erase(static_cast<size_t>(tag.From - 1), static_cast<size_t>(tag.Leng));
    Reset();
}

void TCustomXMLParser::InsertAfter(const std::string& text) {
    // Last() is 1-based, so as a 0-based index it points just past the element. For TagLoc {5,10},
    // the text goes in at index 14.
    fXML.insert(static_cast<size_t>(fSelection.TagLoc.Last()), text);
}

void TCustomXMLParser::InsertBefore(const std::string& text) {
    fXML.insert(static_cast<size_t>(fSelection.TagLoc.From - 1), text);
}

void TCustomXMLParser::MoveTagEnd(int32_t lastChar) {
    fSelection.TagLoc.Leng = lastChar - fSelection.TagLoc.From + 1;
}

// ---------------------------------------------------------------------------

void TCDSXMLParser::SelectFirstFields() {
    Reset();
    // Every field operation needs a top-level FIELDS element; a datapacket without one raises an
    // error.
    if (!FindTag("FIELDS")) throw EXMLParserError(kMalformedDataset);
}

bool TCDSXMLParser::LocateFieldTag(const std::string& path) {
    SelectFirstFields();
    const std::vector<std::string> parts = SplitPath(path);
    // Each part except the last is a parent field whose own FIELDS holds the next level.
    // "Parent/Child" finds FIELD Parent, then its FIELDS, then FIELD Child. On failure the
    // selection is left part-way down.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!FindTag("FIELD", "attrname=\"" + parts[i] + "\"")) return false;
        if (!FindTag("FIELDS")) return false;
    }
    return FindTag("FIELD", "attrname=\"" + parts.back() + "\"");
}

void TCDSXMLParser::DeleteFieldTag(const std::string& fieldName) {
    // A path that is not found deletes nothing and raises no error.
    if (LocateFieldTag(fieldName)) DeleteTag();
}

std::string TCDSXMLParser::FieldTemplate(const std::string& typeName) {
    for (const TTemplate& t : kTemplates)
        if (dsutil::SameText(typeName, t.typeName)) return t.text;
    return {};
}

void TCDSXMLParser::InsertFieldTag(const std::string& fieldName, const std::string& typeName,
                                   int size, const std::string& afterField) {
    const std::string text = FieldTemplate(typeName);
    // An unknown type returns before the selection or the text is touched.
    if (text.empty()) return;
    Reset();
    if (afterField.empty()) {
        SelectFirstFields();
        // Keep only the start tag selected: the new element becomes the first child.
        MoveTagEnd(fSelection.CntLoc.From - 1);
    } else if (!LocateFieldTag(afterField)) {
        throw EXMLParserError("¡Field not found!");
    }
    // The template supplies the rest of the element, including "/>" or, for ftDataSet, the nested
    // FIELDS and the closing tag.
    InsertAfter("<FIELD " + FillTemplate(text, fieldName, size));
}

// Only &, <, > and, when quotes is set, the double quote are replaced. Every other byte, the
// apostrophe included, is copied unchanged.
std::string XmlEscape(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += quotes ? "&quot;" : "\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}
