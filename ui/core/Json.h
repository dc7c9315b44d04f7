#pragma once
// A small JSON reader for the form description: objects, arrays, strings
// (UTF-8, with \u escapes), numbers, true, false and null. Enough for a
// description the build writes; anything malformed is refused with a reason.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    std::map<std::string, JsonValue> object;

    // Member lookup; a null value when this is no object or lacks the member.
    const JsonValue& operator[](const std::string& key) const;
    int Int(int otherwise) const { return kind == Kind::Number ? static_cast<int>(number) : otherwise; }
    double Number(double otherwise) const { return kind == Kind::Number ? number : otherwise; }
    bool Bool(bool otherwise) const { return kind == Kind::Bool ? boolean : otherwise; }
    const std::string& String() const;
};

// Parses a whole document; false with a reason (and its byte offset) otherwise.
bool ParseJson(std::string_view text, JsonValue& out, std::string* error);
