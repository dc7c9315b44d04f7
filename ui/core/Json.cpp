/*
 * Reads JSON by recursive descent into a tree of JsonValue. ParseJson runs one Reader over the
 * text; Value looks at the next byte and hands over to the method for that kind, and Array and
 * Object call Value again for what they contain. All of them share the position at_, which only
 * moves forward and on success stands just past what was read. A failure returns false through all
 * callers, while the reason stays in error.
 */
#include "Json.h"

#include <cstdlib>

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    // One shared null value, so a reference to it stays valid and lookups can be chained:
    // v["a"]["b"] is null when "a" is missing.
    static const JsonValue none;
    if (kind != Kind::Object)
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : it->second;
}

const std::string& JsonValue::String() const
{
    static const std::string none;
    return kind == Kind::String ? string : none;
}

namespace {
class Reader {
public:
    // The view does not own the text, which must outlive the reader.
    explicit Reader(std::string_view t) : t_(t) {}

    bool Document(JsonValue& out)
    {
        if (!Value(out, 0))
            return false;
        Space();
        // Blanks may follow the value, but nothing else: "{} x" fails at byte 3.
        return at_ == t_.size() || Fail("text after the document");
    }
    std::string error;

private:
    bool Fail(const char* why)
    {
        // The first reason is kept, as it lies nearest the cause; callers further up may fail
        // again with a vaguer one. The constant false lets them write "return Fail(...)" or "test
        // || Fail(...)".
        if (error.empty())
            error = std::string(why) + " at byte " + std::to_string(at_);
        return false;
    }
    void Space()
    {
        while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\r' || t_[at_] == '\t'))
            ++at_;
    }
    bool Literal(std::string_view word)
    {
        // Compares no further than the word itself, so "truex" passes here and the caller then
        // refuses the x.
        if (t_.substr(at_, word.size()) != word)
            return Fail("unknown word");
        at_ += word.size();
        return true;
    }
    bool Value(JsonValue& v, int depth)
    {
        // The document has depth 0 and each array or object adds one. The limit bounds the
        // recursion, and with it the stack that a deeply nested text could use.
        if (depth > 64)
            return Fail("nested too deeply");
        Space();
        if (at_ >= t_.size())
            return Fail("unexpected end");
        switch (t_[at_]) {
        case '{': return Object(v, depth);
        case '[': return Array(v, depth);
        case '"': v.kind = JsonValue::Kind::String; return String(v.string);
        case 't': v.kind = JsonValue::Kind::Bool; v.boolean = true; return Literal("true");
        case 'f': v.kind = JsonValue::Kind::Bool; v.boolean = false; return Literal("false");
        case 'n': v.kind = JsonValue::Kind::Null; return Literal("null");
        default: return Number(v);
        }
    }
    bool Number(JsonValue& v)
    {
        const size_t start = at_;
        while (at_ < t_.size() && (std::string_view("+-.eE0123456789").find(t_[at_]) != std::string_view::npos))
            ++at_;
        if (at_ == start)
            return Fail("unexpected character");
        // Copied because strtod needs a terminating zero, which a view does not promise.
        const std::string digits(t_.substr(start, at_ - start));
        char* end = nullptr;
        v.kind = JsonValue::Kind::Number;
        v.number = std::strtod(digits.c_str(), &end);
        // strtod must use up all the collected characters: "1-2" is gathered whole, but conversion
        // stops at the minus, so it is refused.
        return end == digits.c_str() + digits.size() || Fail("bad number");
    }
    bool Hex4(uint32_t& u)
    {
        // Checked once here so that the loop can read four bytes without testing the end. "00e9"
        // gives 233.
        if (at_ + 4 > t_.size())
            return Fail("short \\u escape");
        u = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = t_[at_++];
            u <<= 4;
            if (c >= '0' && c <= '9') u |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') u |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') u |= static_cast<uint32_t>(c - 'A' + 10);
            else return Fail("bad \\u escape");
        }
        return true;
    }
    // Appends one code point as one to four bytes, with the high bits first. 0xe9 becomes 0xc3
    // 0xa9: 0xe9 >> 6 is 3, and the low six bits are 0x29.
    static void Utf8(std::string& s, uint32_t u)
    {
        if (u < 0x80) {
            s += static_cast<char>(u);
        } else if (u < 0x800) {
            s += static_cast<char>(0xc0 | (u >> 6));
            s += static_cast<char>(0x80 | (u & 0x3f));
        } else if (u < 0x10000) {
            s += static_cast<char>(0xe0 | (u >> 12));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (u & 0x3f));
        } else {
            s += static_cast<char>(0xf0 | (u >> 18));
            s += static_cast<char>(0x80 | ((u >> 12) & 0x3f));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            s += static_cast<char>(0x80 | (u & 0x3f));
        }
    }
    // Expects at_ on the opening quote and serves both values and member names. Bytes from 0x80 up
    // are copied unchanged.
    bool String(std::string& s)
    {
        ++at_; // the opening quote
        s.clear();
        while (at_ < t_.size()) {
            const char c = t_[at_++];
            if (c == '"')
                return true;
            // Without the cast, UTF-8 bytes would be negative where char is signed and would be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                s += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (at_ >= t_.size())
                break;
            const char e = t_[at_++];
            switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                uint32_t u = 0;
                if (!Hex4(u))
                    return false;
                if (u >= 0xd800 && u < 0xdc00) {
                    uint32_t low = 0;
                    if (t_.substr(at_, 2) != "\\u" || (at_ += 2, !Hex4(low)) || low < 0xdc00 || low >= 0xe000)
                        return Fail("lone surrogate");
                    u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
                } else if (u >= 0xdc00 && u < 0xe000) {
                    return Fail("lone surrogate");
                }
                Utf8(s, u);
                break;
            }
            default: return Fail("unknown escape");
            }
        }
        return Fail("unterminated string");
    }
    bool Array(JsonValue& v, int depth)
    {
        ++at_;
        v.kind = JsonValue::Kind::Array;
        Space();
        if (at_ < t_.size() && t_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The element is added first and filled in place. After a comma a value must follow,
            // so "[1,]" fails at the bracket.
            v.array.emplace_back();
            if (!Value(v.array.back(), depth + 1))
                return false;
            Space();
            if (at_ < t_.size() && t_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < t_.size() && t_[at_] == ']') {
                ++at_;
                return true;
            }
            return Fail("expected , or ]");
        }
    }
    bool Object(JsonValue& v, int depth)
    {
        ++at_;
        v.kind = JsonValue::Kind::Object;
        Space();
        if (at_ < t_.size() && t_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            Space();
            // Also reached after a comma, so a comma before the closing brace is refused.
            if (at_ >= t_.size() || t_[at_] != '"')
                return Fail("expected a member name");
            std::string key;
            if (!String(key))
                return false;
            Space();
            if (at_ >= t_.size() || t_[at_] != ':')
                return Fail("expected :");
            ++at_;
            // A repeated name is read into the same entry: {"a":1,"a":2} gives 2.
            if (!Value(v.object[key], depth + 1))
                return false;
            Space();
            if (at_ < t_.size() && t_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < t_.size() && t_[at_] == '}') {
                ++at_;
                return true;
            }
            return Fail("expected , or }");
        }
    }

    std::string_view t_;
    size_t at_ = 0;
};
} // namespace

bool ParseJson(std::string_view text, JsonValue& out, std::string* error)
{
    Reader reader(text);
    // Drops what the caller had there before. After a failure out may hold the part read so far,
    // so use it only when the result is true.
    out = JsonValue();
    if (reader.Document(out))
        return true;
    if (error)
        *error = reader.error;
    return false;
}
