// Arguments quoted for a Windows command line come back unchanged from the C
// runtime's split: blanks, quotes and the backslashes before them.
#include "CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, QuotesByTheRuntimeRules)
{
    struct Case {
        const char* argument;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\folder\\file", "C:\\folder\\file"},           // backslashes alone stay literal
        {"C:\\my folder\\", "\"C:\\my folder\\\\\""},       // doubled before the closing quote
        {"back\\\"quote", "\"back\\\\\\\"quote\""},         // 2n+1 before a quote
        {"a&b|c^d%e%", "a&b|c^d%e%"},                       // no shell reads it
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, ProgramThenArguments)
{
    EXPECT_EQ(CommandLine("C:/Program Files/game.exe", {"-x", "a b"}), "\"C:/Program Files/game.exe\" -x \"a b\"");
}
