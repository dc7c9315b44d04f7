#pragma once
// Unicode's simple case folding of one UTF-16 unit (the generated table).
char16_t SimpleCaseFold(char16_t c);
