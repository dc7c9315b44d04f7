#include "FormDescription.h"
#include "Json.h"
#include "ResourceTable.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {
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
        if (c == '=')
            break;
        if (c == '\n' || c == '\r')
            continue;
        const int v = value(c);
        if (v < 0)
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return true;
}

uint32_t ParseColour(const std::string& hex)
{
    if (hex.empty())
        return 0xff000000u;
    return 0xff000000u | (static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16)) & 0x00ffffffu);
}

FontDescription ParseFont(const JsonValue& o)
{
    FontDescription f;
    f.face = o["face"].String();
    f.height = o["height"].Int(0);
    f.color = ParseColour(o["color"].String());
    f.bold = o["bold"].Bool(false);
    f.clearType = o["clearType"].Bool(false);
    return f;
}

bool ParseControl(const JsonValue& o, ControlDescription& c, std::string* error)
{
    c.name = o["name"].String();
    c.cls = o["class"].String();
    if (c.name.empty() || c.cls.empty()) {
        *error = "a control without name or class";
        return false;
    }
    c.left = o["left"].Int(0);
    c.top = o["top"].Int(0);
    c.width = o["width"].Int(0);
    c.height = o["height"].Int(0);
    c.tag = o["tag"].Int(0);
    c.visible = o["visible"].Bool(true);
    c.enabled = o["enabled"].Bool(true);
    c.autoSize = o["autoSize"].Bool(false);
    c.handCursor = o["cursor"].String() == "hand";
    c.onClick = o["onClick"].String();
    c.caption = o["caption"].String();
    c.alignRight = o["alignment"].String() == "right";
    c.font = ParseFont(o["font"]);
    c.max = static_cast<int64_t>(o["max"].Number(100));
    c.peakOffsetX = o["peakOffsetX"].Int(0);
    c.framesCount = o["framesCount"].Int(1);
    c.interval = o["interval"].Int(1000);
    for (const auto& [key, value] : o["pictures"].object) {
        std::string png;
        if (!DecodeBase64(value.String(), png) || png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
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
    if (!error)
        error = &ignored;
    JsonValue doc;
    if (!ParseJson(json, doc, error))
        return false;
    if (doc.kind != JsonValue::Kind::Object) {
        *error = "the description is not an object";
        return false;
    }
    out = FormDescription();
    out.caption = doc["caption"].String();
    out.clientWidth = doc["clientWidth"].Int(0);
    out.clientHeight = doc["clientHeight"].Int(0);
    out.font = ParseFont(doc["font"]);
    for (const JsonValue& v : doc["controls"].array) {
        ControlDescription c;
        if (!ParseControl(v, c, error))
            return false;
        out.controls.push_back(std::move(c));
    }
    return true;
}

std::string MissingControl(const FormDescription& form)
{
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
    const std::string missing = MissingControl(form);
    if (!missing.empty())
        throw std::runtime_error("Form TMAINFORM lacks the control " + missing);
    return form;
}
