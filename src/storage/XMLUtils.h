// A small tag locator over raw XML text, used by the schema edits to cut and
// insert FIELD elements in a datapacket without parsing it into a tree (the
// rest of the text, rows included, stays byte for byte as it was).
#pragma once

#include "storage/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>

// Text for an XML or HTML document: & < > always, the double quote too when
// quotes is set (attribute values).
std::string XmlEscape(std::string_view text, bool quotes);

// A span of the text: 1-based first character and length.
struct TLocation {
    int32_t From = 0;
    int32_t Leng = 0;
    int32_t Last() const { return From + Leng - 1; }
};

struct TXMLTagData {
    TLocation TagLoc; // the whole element, "<" to the end of its closing tag
    TLocation CntLoc; // between the start tag and the closing tag
    TLocation AtrLoc; // attribute text of the start tag
};

class EXMLParserError : public Exception {
    using Exception::Exception;
};

class TCustomXMLParser {
public:
    explicit TCustomXMLParser(std::string xml = {});
    virtual ~TCustomXMLParser() = default;

    const std::string& XML() const { return fXML; }
    void SetXML(std::string xml);
    const TXMLTagData& Selection() const { return fSelection; }
    // The selected element, its content and its attribute text.
    std::string TagText() const { return Span(fSelection.TagLoc); }
    std::string ContentText() const { return Span(fSelection.CntLoc); }
    std::string AttrText() const { return Span(fSelection.AtrLoc); }

    // The selection covers the whole text, as tag and as content.
    void Reset();
    // Selects the first child element named tagName within the current content
    // whose attribute text holds attrFragment, or, without a fragment, the
    // occurrence-th one. Not found: false, selection unchanged.
    bool FindTag(const std::string& tagName, const std::string& attrFragment = {},
                 int occurrence = 1);
    void DeleteTag();
    void InsertAfter(const std::string& text);
    void InsertBefore(const std::string& text);
    // Makes the selected tag end at the given 1-based character.
    void MoveTagEnd(int32_t lastChar);

protected:
    std::string Span(const TLocation& loc) const;

    std::string fXML;
    TXMLTagData fSelection;
};

// The tag locator for datapackets: FIELD elements by "/"-separated paths.
class TCDSXMLParser : public TCustomXMLParser {
public:
    explicit TCDSXMLParser(std::string xml) : TCustomXMLParser(std::move(xml)) {}

    bool LocateFieldTag(const std::string& path);
    void DeleteFieldTag(const std::string& fieldName);
    // Inserts a FIELD element for a field type name ("ftBlob" ...) after the
    // named field, or as the first field when afterField is empty. A type
    // without a template inserts nothing.
    void InsertFieldTag(const std::string& fieldName, const std::string& typeName, int size,
                        const std::string& afterField);
    // The template text of a type name ("attrname=\"%s\" ..."), empty when none.
    static std::string FieldTemplate(const std::string& typeName);

private:
    void SelectFirstFields();
};
