// A small JSON writer for the tool's --json output: keys keep the order in
// which they are written, texts are escaped, doubles print as numbers or null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TJsonWriter {
public:
    TJsonWriter& BeginObject(const std::string& key = "") { return Open(key, '{'); }
    TJsonWriter& EndObject() { return Close('}'); }
    TJsonWriter& BeginArray(const std::string& key = "") { return Open(key, '['); }
    TJsonWriter& EndArray() { return Close(']'); }
    TJsonWriter& Value(const std::string& key, const std::string& value);
    TJsonWriter& Value(const std::string& key, const char* value);
    TJsonWriter& Value(const std::string& key, int64_t value);
    TJsonWriter& Value(const std::string& key, double value);
    TJsonWriter& Value(const std::string& key, bool value);
    TJsonWriter& Null(const std::string& key);
    // Array elements (no key).
    TJsonWriter& Element(const std::string& value) { return Value("", value); }
    TJsonWriter& Element(double value) { return Value("", value); }
    TJsonWriter& Element(int64_t value) { return Value("", value); }

    const std::string& Text() const { return FText; }
    static std::string Quote(const std::string& text);

private:
    void Key(const std::string& key);
    TJsonWriter& Open(const std::string& key, char bracket);
    TJsonWriter& Close(char bracket);
    std::string FText;
    std::vector<bool> FFirst; // one per open container: nothing written yet
};
