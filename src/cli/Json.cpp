/*
 * Builds JSON text by appending to FText as calls arrive, so keys come out in call order. FFirst
 * holds one flag for each container that is still open. Key uses that flag to put ", " before
 * every item except the first in its container, and writes the quoted key unless it is empty, as
 * it is for array elements. Open pushes a flag and Close pops one, so every Begin must be matched
 * by an End before Text holds a whole document.
 */
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string TJsonWriter::Quote(const std::string& text) {
    std::string out = "\"";
    // Bytes are taken as unsigned, so the control-character test works and bytes of 0x80 and
    // above, such as UTF-8 sequences, are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void TJsonWriter::Key(const std::string& key) {
    // With nothing open (a top-level value) there is no flag, and so no separator.
    if (!FFirst.empty()) {
        if (!FFirst.back()) FText += ", ";
        FFirst.back() = false;
    }
    // An empty key writes a bare value, as array elements and top-level containers need.
    if (!key.empty()) FText += Quote(key) + ": ";
}

TJsonWriter& TJsonWriter::Open(const std::string& key, char bracket) {
    Key(key);
    FText += bracket;
    FFirst.push_back(true);
    return *this;
}

TJsonWriter& TJsonWriter::Close(char bracket) {
    FText += bracket;
    FFirst.pop_back();
    return *this;
}

TJsonWriter& TJsonWriter::Value(const std::string& key, const std::string& value) {
    Key(key);
    FText += Quote(value);
    return *this;
}

TJsonWriter& TJsonWriter::Value(const std::string& key, const char* value) {
    return Value(key, std::string(value));
}

TJsonWriter& TJsonWriter::Value(const std::string& key, int64_t value) {
    Key(key);
    FText += std::to_string(value);
    return *this;
}

TJsonWriter& TJsonWriter::Value(const std::string& key, double value) {
    Key(key);
    // NaN and the infinities have no JSON number form, so they are written as null.
    if (!std::isfinite(value)) {
        FText += "null";
    } else {
        // Shortest text that reads back as the same double.
        char buf[32];
        const auto result = std::to_chars(buf, buf + sizeof buf, value);
        FText.append(buf, result.ptr);
    }
    return *this;
}

TJsonWriter& TJsonWriter::Value(const std::string& key, bool value) {
    Key(key);
    FText += value ? "true" : "false";
    return *this;
}

TJsonWriter& TJsonWriter::Null(const std::string& key) {
    Key(key);
    FText += "null";
    return *this;
}
