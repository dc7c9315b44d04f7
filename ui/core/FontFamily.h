#pragma once
// The family name a TrueType or OpenType font file declares (its "name" table,
// name id 1, the Windows Unicode record), so that a face the texts name can be
// mapped to the family the embedded file really holds.
#include <string>
#include <string_view>

// Empty when the bytes are no font file or carry no such record.
std::u16string FontFamilyName(std::string_view font);
