/*
 * Holds the launcher's texts in a compiled-in table and hands them out singly by id or as a whole.
 * LanguageBlock does not look at the table itself: it walks consecutive ids through a loader it is
 * given, so the same walk serves a resource table or BuiltinString. An empty string stands for a
 * missing id, and that is what ends the walk.
 */
#include "BuiltinStrings.h"

namespace {
// text points at a string literal, which lives as long as the program, so an entry owns nothing
// and the table can be constexpr.
struct Entry {
    int id;
    const char16_t* text;
};

// Both language blocks. Ids 18 and 118 do not exist, which ends each block.
// The controls' names for assistive technology lie beyond that end, at 20 to
// 37 of each block, so that the worker's text list stays as it was; a table
// that lacks them (an operator's own) is read with these as its fallback.
constexpr Entry kStrings[] = {
    {0, u"Cambria|Cambria"},
    {1, u"Checking files, please wait..."},
    {2, u"Checking "},
    {3, u"Could not update files"},
    {4, u"Downloading "},
    {5, u"Extracting "},
    {6, u"Download complete, You may start the game"},
    {7, u"All files are up to date, You may start the game"},
    {8, u"Downloading updates list"},
    {9, u"Update Failed"},
    {10, u"Loading..."},
    {11, u"File Progress"},
    {12, u"Total Progress"},
    {13, u"Login"},
    {14, u"Password"},
    {15, u"Remember me"},
    {16, u"FILE IN USE!\n\nYour game is running or file is being used by a different application. Please close the game first and try again!"},
    {17, u"Path is case-sensitive - try to correct it."},
    {20, u"Start the game"},
    {21, u"Check all files"},
    {22, u"Close"},
    {23, u"Minimise"},
    {24, u"Website"},
    {25, u"Community"},
    {26, u"Donate"},
    {27, u"Create an account"},
    {28, u"Forum"},
    {29, u"English"},
    {30, u"Arabic"},
    {31, u"Status"},
    {32, u"Downloaded"},
    {33, u"Speed and time left"},
    {34, u"Percent complete"},
    {35, u"File progress"},
    {36, u"Total progress"},
    {37, u"Launcher"},
    {100, u"Cambria|Cambria"},
    {101, u"فحص الملفات"},
    {102, u"جاري التحقق %s"},
    {103, u"لم يتم تحديث الملفات"},
    {104, u"تحميل %s"},
    {105, u"إستخراج %s"},
    {106, u"يمكنك أن تبدأ اللعبة"},
    {107, u"جميع الملفات محدثة"},
    {108, u"تحميل قائمة التحديثات"},
    {109, u"فشل التحديث"},
    {110, u"جاري التحميل..."},
    {111, u"حميل"},
    {112, u"جاري ال"},
    {113, u"e-فات"},
    {114, u"تحقق"},
    {115, u"للعبة"},
    {116, u"FILE IN USE!\n\nYour game is running or file is being used by a different application. Please close the game first and try again!"},
    {117, u"Path is case-sensitive - try to correct it."},
    {120, u"ابدأ اللعبة"},
    {121, u"فحص جميع الملفات"},
    {122, u"إغلاق"},
    {123, u"تصغير"},
    {124, u"الموقع"},
    {125, u"المجتمع"},
    {126, u"تبرع"},
    {127, u"إنشاء حساب"},
    {128, u"المنتدى"},
    {129, u"English"},
    {130, u"العربية"},
    {131, u"الحالة"},
    {132, u"تم التنزيل"},
    {133, u"السرعة والوقت المتبقي"},
    {134, u"نسبة الإكمال"},
    {135, u"تقدم الملف"},
    {136, u"التقدم الكلي"},
    {137, u"المشغل"},
};
} // namespace

// Scans the table from the front. An unknown id such as 18 is no error but gives an empty string,
// which LanguageBlock needs to find the end of a block.
std::u16string BuiltinString(int id)
{
    for (const Entry& e : kStrings)
        if (e.id == id)
            return e.text;
    return {};
}

// Copies the texts, gaps in the ids included as gaps: 17 is followed by 20, so a position in the
// result is not an id.
std::vector<std::pair<int, std::u16string>> BuiltinStringTable()
{
    std::vector<std::pair<int, std::u16string>> all;
    for (const Entry& e : kStrings)
        all.emplace_back(e.id, e.text);
    return all;
}

// With BuiltinString and base 100 this asks for 100 to 118, gets nothing for 118 and returns 18
// texts, the text of id 100 + i at index i. There is no upper bound, so loadString must give an
// empty string at some id.
std::vector<std::u16string> LanguageBlock(int base, const std::function<std::u16string(int)>& loadString)
{
    std::vector<std::u16string> texts;
    for (int id = base;; ++id) {
        std::u16string s = loadString(id);
        // An empty text in the middle of a block would hide the texts after it.
        if (s.empty())
            break;
        texts.push_back(std::move(s));
    }
    return texts;
}
