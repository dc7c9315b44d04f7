/*
 * Checks the reader that turns a form's JSON into a FormDescription with its controls and decoded
 * pictures. ParseFormDescription returns false and fills in a reason when the document is refused,
 * while absent members and members of the wrong kind take their defaults. MissingControl then
 * looks through the finished form for a control it needs.
 */
#include "FormDescription.h"

#include <gtest/gtest.h>

namespace {

// A one-pixel PNG, base64.
const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

TEST(FormDescription, ReadsTheFormItsControlsAndTheirPictures)
{
    // The raw string is closed and opened again around kPng, since a raw literal cannot take in a
    // constant.
    const std::string json = std::string(R"({"caption": "Aurelion", "clientWidth": 930, "clientHeight": 843,
        "font": {"face": "Tahoma", "height": -11},
        "controls": [
          {"name": "lblStatus", "class": "TLabel", "left": 216, "top": 509, "width": 434, "height": 19, "tag": 1,
           "caption": "Loading...\u00e9\ud83d\ude00", "font": {"face": "Cambria", "height": -12, "color": "7A6C5F", "bold": true}},
          {"name": "Percentage", "class": "TLabel", "alignment": "right", "mirror": false},
          {"name": "StartBtn", "class": "TImgBtn", "enabled": false, "framesCount": 90, "interval": 30,
           "visible": true, "pictures": {"UpPict": ")") + kPng + R"("}}
        ]})";
    FormDescription form;
    std::string error;
    ASSERT_TRUE(ParseFormDescription(json, form, &error)) << error;
    EXPECT_EQ(form.caption, "Aurelion");
    EXPECT_EQ(form.clientWidth, 930);
    EXPECT_EQ(form.font.height, -11);
    ASSERT_EQ(form.controls.size(), 3u);
    const ControlDescription& label = form.controls[0];
    // Captions are kept as UTF-8. The first escape becomes two bytes, and the surrogate pair after
    // it is joined into one character of four bytes.
    EXPECT_EQ(label.caption, "Loading...\xc3\xa9\xf0\x9f\x98\x80");
    // The six digits are red, green and blue in that order, and full alpha is put in front.
    EXPECT_EQ(label.font.color, 0xff7a6c5fu);
    EXPECT_TRUE(label.font.bold);
    EXPECT_EQ(label.tag, 1);
    EXPECT_TRUE(label.mirror) << "a form made before the entry existed mirrors";
    EXPECT_FALSE(form.controls[1].mirror);
    EXPECT_TRUE(form.controls[1].alignRight);
    const ControlDescription& start = form.controls[2];
    EXPECT_FALSE(start.enabled);
    EXPECT_EQ(start.framesCount, 90);
    // The picture is stored as decoded bytes. A PNG begins with a byte that is no letter, so the
    // comparison starts at the second one.
    EXPECT_EQ(start.pictures.at("UpPict").substr(1, 3), "PNG");
    // StartBtn is present in this form, but no control is called background.
    EXPECT_EQ(MissingControl(form), "background");
}

TEST(FormDescription, RefusesWhatIsNoDescription)
{
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"", "unexpected end"},
        {"[1, 2]", "not an object"},
        {R"({"controls": [{"class": "TLabel"}]})", "without name"},
        {R"({"controls": [{"name": "a", "class": "TImgBtn", "pictures": {"UpPict": "aGVsbG8="}}]})", "not a PNG"},
        {R"({"caption": "x" "y"})", "expected , or }"},
        {R"({"caption": "\ud800"})", "lone surrogate"},
        {R"({"caption": "x"} trailing)", "text after"},
    };
    for (const auto& c : cases) {
        FormDescription form;
        std::string error;
        EXPECT_FALSE(ParseFormDescription(c.json, form, &error)) << c.json;
        // Only a part of the message is compared, so the reader is free to add details such as a
        // position.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << ": " << error;
    }
}

// Members of another kind than expected read as their defaults; what the JSON
// library refuses (a number beyond double, bytes that are no UTF-8, nesting as
// deep as it goes) is refused with its reason, never thrown.
TEST(FormDescription, OddDocumentsNeverThrow)
{
    FormDescription form;
    std::string error;
    // Each member here has the wrong kind, yet the document is valid JSON, so parsing succeeds and
    // leaves the defaults.
    ASSERT_TRUE(ParseFormDescription(R"({"caption": 5, "clientWidth": "wide", "font": [], "controls": {"a": 1}})", form,
                                     &error))
        << error;
    EXPECT_EQ(form.caption, "");
    EXPECT_EQ(form.clientWidth, 0);
    EXPECT_TRUE(form.controls.empty());
    // The number is beyond the largest double, about 1.8e308, and the byte 0xff never occurs in
    // UTF-8. The x after the brackets makes the last document invalid even where the nesting
    // itself is accepted.
    for (const std::string& bad : {std::string(R"({"max": 1e999})"), std::string("{\"caption\": \"\xff\"}"),
                                  std::string(100000, '[') + std::string(100000, ']') + "x"}) {
        // The string is shared by all rounds, so without this a reason left from the round before
        // would pass for a new one.
        error.clear();
        EXPECT_FALSE(ParseFormDescription(bad, form, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
