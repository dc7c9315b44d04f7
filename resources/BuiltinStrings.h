#pragma once
// The string table the build embeds: the first language at ids 0 to 17, the
// second at 100 to 117, and the controls' accessible names at 20 to 37 and 120
// to 137. The launcher reads strings from its resource table; this
// is the one definition the build writes there (and the fallback of an
// executable that carries no table).
#include <functional>
#include <string>
#include <utility>
#include <vector>

std::u16string BuiltinString(int id);
std::vector<std::pair<int, std::u16string>> BuiltinStringTable();

// The texts of the block starting at base, up to the first empty string.
std::vector<std::u16string> LanguageBlock(int base, const std::function<std::u16string(int)>& loadString);
