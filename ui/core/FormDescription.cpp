/*
 * Turns the form's JSON, held in the executable's TMAINFORM resource, into a FormDescription.
 * LoadFormDescription drives the work: it finds the resource, parses it, then looks for missing
 * controls, and throws at the first step that fails. ParseFormDescription hands the controls one
 * by one to ParseControl, which also decodes their pictures. Most missing or mistyped members fall
 * back to defaults, but broken JSON, a control without name or class, or a bad picture fails the
 * whole description.
 */
#include "FormDescription.h"
#include "Resample.h"
#include "ResourceTable.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {
using Json = nlohmann::json;

// Reading a description never throws: a member that is missing or of another
// kind reads as the default, through these.
const Json& Member(const Json& o, const char* key)
{
    // Static because a reference to it is returned. It is a null value, not an object, so a lookup
    // inside a missing member finds nothing as well: a control without "font" gets the font
    // defaults.
    static const Json none;
    if (!o.is_object())
        return none;
    const auto it = o.find(key);
    return it == o.end() ? none : *it;
}
// Accepts whole and fractional numbers alike; 12.7 is cut to 12.
int Int(const Json& v, int otherwise) { return v.is_number() ? static_cast<int>(v.get<double>()) : otherwise; }
double Number(const Json& v, double otherwise) { return v.is_number() ? v.get<double>() : otherwise; }
bool Bool(const Json& v, bool otherwise) { return v.is_boolean() ? v.get<bool>() : otherwise; }
// The reference points into v or at the static empty string, so it must not outlive the document
// it was read from.
const std::string& String(const Json& v)
{
    static const std::string none;
    return v.is_string() ? v.get_ref<const std::string&>() : none;
}

// The library's reason, led by a short name for the common ones.
std::string JsonError(const nlohmann::json::exception& e)
{
    std::string text = e.what();
    // Drops the library's prefix, such as "[json.exception.parse_error.101] ", with its closing
    // bracket and space.
    if (text.rfind("[json.exception.", 0) == 0)
        if (const size_t tag = text.find("] "); tag != std::string::npos)
            text.erase(0, tag + 2);
    // The first match wins and the order counts: "unexpected end of input" contains "expected end
    // of input", so it has to be tested first.
    static const std::pair<const char*, const char*> named[] = {
        {"unexpected end of input", "unexpected end"},
        {"expected end of input", "text after the document"},
        {"surrogate", "lone surrogate"},
        {"expected '}'", "expected , or }"},
        {"expected ']'", "expected , or ]"},
        {"missing closing quote", "unterminated string"},
        {"control character", "control character in a string"},
    };
    for (const auto& [fragment, name] : named)
        if (text.find(fragment) != std::string::npos)
            return std::string(name) + " (" + text + ")";
    return text;
}
// Standard base64; false on any character outside the alphabet.
bool DecodeBase64(const std::string& in, std::string& out)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    out.clear();
    uint32_t bits = 0;
    int count = 0;
    for (char c : in) {
        // Padding ends the data; what follows it is not looked at.
        if (c == '=')
            break;
        if (c == '\n' || c == '\r')
            continue;
        const int v = value(c);
        if (v < 0)
            return false;
        // Six bits enter per character and a byte leaves once eight are held. For "TW" the values
        // 19 and 22 make 1238; shifted right by 4 that is 77, the letter M, with four bits kept
        // for the next byte. The mask removes older bits still standing above the byte.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // Fewer than eight leftover bits are dropped, so "TQ==" gives one byte.
    return true;
}

uint32_t ParseColour(const std::string& hex)
{
    if (hex.empty())
        return 0xff000000u;
    // Hex digits without a leading sign, made opaque: "ff8000" gives 0xffff8000. Text that does
    // not start as a hex number reads as 0 and so becomes opaque black, like an empty one.
    return 0xff000000u | (static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)) & 0x00ffffffu);
}

FontDescription ParseFont(const Json& o)
{
    FontDescription f;
    f.face = String(Member(o, "face"));
    f.height = Int(Member(o, "height"), 0);
    f.color = ParseColour(String(Member(o, "color")));
    f.bold = Bool(Member(o, "bold"), false);
    f.clearType = Bool(Member(o, "clearType"), false);
    return f;
}

bool ParseControl(const Json& o, ControlDescription& c, std::string* error)
{
    c.name = String(Member(o, "name"));
    c.cls = String(Member(o, "class"));
    // Name and class are the members without a usable default, since MissingControl looks controls
    // up by them.
    if (c.name.empty() || c.cls.empty()) {
        *error = "a control without name or class";
        return false;
    }
    c.left = Int(Member(o, "left"), 0);
    c.top = Int(Member(o, "top"), 0);
    c.width = Int(Member(o, "width"), 0);
    c.height = Int(Member(o, "height"), 0);
    c.tag = Int(Member(o, "tag"), 0);
    c.visible = Bool(Member(o, "visible"), true);
    c.enabled = Bool(Member(o, "enabled"), true);
    c.autoSize = Bool(Member(o, "autoSize"), false);
    c.handCursor = String(Member(o, "cursor")) == "hand";
    c.onClick = String(Member(o, "onClick"));
    c.caption = String(Member(o, "caption"));
    c.alignRight = String(Member(o, "alignment")) == "right";
    c.mirror = Bool(Member(o, "mirror"), true);
    c.font = ParseFont(Member(o, "font"));
    c.max = static_cast<int64_t>(Number(Member(o, "max"), 100));
    c.peakOffsetX = Int(Member(o, "peakOffsetX"), 0);
    c.framesCount = Int(Member(o, "framesCount"), 1);
    c.interval = Int(Member(o, "interval"), 1000);
    const Json& pictures = Member(o, "pictures");
    if (pictures.is_object())
        for (const auto& [key, value] : pictures.items()) {
            std::string png;
            // Only the eight-byte PNG signature is checked here, not the picture behind it. A
            // value that is not a string decodes to no bytes and fails the size test, so it is
            // reported too.
            if (!DecodeBase64(String(value), png) || png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
                *error = c.name + "." + key + " is not a PNG picture";
                return false;
            }
            c.pictures[key] = std::move(png);
        }
    return true;
}
} // namespace

bool ParseFormDescription(std::string_view json, FormDescription& out, std::string* error)
{
    std::string ignored;
    // Lets the code below, ParseControl included, write its reason without testing for null.
    if (!error)
        error = &ignored;
    Json doc;
    try {
        doc = Json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        *error = JsonError(e);
        return false;
    }
    if (!doc.is_object()) {
        *error = "the description is not an object";
        return false;
    }
    // Reset only once the document is known to be an object: an earlier failure leaves out
    // untouched, a later one leaves it with the controls read so far.
    out = FormDescription();
    out.caption = String(Member(doc, "caption"));
    out.clientWidth = Int(Member(doc, "clientWidth"), 0);
    out.clientHeight = Int(Member(doc, "clientHeight"), 0);
    out.font = ParseFont(Member(doc, "font"));
    const Json& controls = Member(doc, "controls");
    // A missing or mistyped list is accepted as a form without controls; MissingControl then
    // reports "background".
    if (controls.is_array())
        for (const Json& v : controls) {
            ControlDescription c;
            if (!ParseControl(v, c, error))
                return false;
            out.controls.push_back(std::move(c));
        }
    return true;
}

std::string MissingControl(const FormDescription& form)
{
    // Listed in the order they are reported, as only the first one missing is returned. A null
    // class accepts any class, which applies to Panel1 alone; elsewhere a control of the right
    // name but another class counts as missing.
    static const std::pair<const char*, const char*> needed[] = {
        {"background", "TImage"},        {"file_progress", "TALProgressBar"}, {"total_progress", "TALProgressBar"},
        {"CloseBtn", "TImgBtn"},         {"StartBtn", "TImgBtn"},             {"FullCheckBtn", "TImgBtn"},
        {"lblStatus", "TLabel"},         {"downloadStatus", "TLabel"},        {"speedStatus", "TLabel"},
        {"Percentage", "TLabel"},        {"fileProgress", "TLabel"},          {"totalProgress", "TLabel"},
        {"Panel1", nullptr}};
    for (const auto& [name, cls] : needed) {
        const bool found = std::any_of(form.controls.begin(), form.controls.end(), [&](const ControlDescription& c) {
            return c.name == name && (!cls || c.cls == cls);
        });
        if (!found)
            return name;
    }
    return {};
}

FormDescription LoadFormDescription()
{
    const std::optional<std::string> resource = FindResource(RT_RCDATA, ResName("TMAINFORM"));
    if (!resource)
        throw std::runtime_error("Resource TMAINFORM not found");
    FormDescription form;
    std::string error;
    if (!ParseFormDescription(*resource, form, &error))
        throw std::runtime_error("Form TMAINFORM: " + error);
    // Checked after parsing, so a description can be well formed and still be refused here.
    const std::string missing = MissingControl(form);
    if (!missing.empty())
        throw std::runtime_error("Form TMAINFORM lacks the control " + missing);
    return form;
}

RgbaImage ControlPictureAtScale(const ControlDescription& c, const RgbaImage& picture, int percent)
{
    // The picture counts as a strip of stacked frames only if its height fits exactly: a control
    // 20 high with 4 frames needs a picture 80 high. With any other height it is scaled as a
    // single frame.
    const int frames = c.framesCount > 1 && picture.height == c.height * c.framesCount ? c.framesCount : 1;
    return PictureAtScale(picture, 100, percent, frames);
}
