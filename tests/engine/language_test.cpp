// The batch rules and the number rule of the command language.
#include "engine/batch.h"
#include "engine/number.h"

#include <gtest/gtest.h>

#include <climits>

using namespace cldb;

// Each case pairs a batch text with its word lists: one trailing space or a run of them leaves one
// empty last word, leading spaces and blank lines vanish, and only the space separates words, so a
// tab stays inside one.
TEST(BatchRules, SplitsLinesAndWords) {
    struct batch_case {
        const char* text;
        std::vector<word_list> expected;
    };
    const batch_case cases[] = {
        {"stop\n\f", {{"stop"}}},
        {"run\nstatus\n\f", {{"run"}, {"status"}}},
        {"reg A 0x10 ", {{"reg", "A", "0x10", ""}}},
        {"reg A 0x10   ", {{"reg", "A", "0x10", ""}}},
        {"   memory  read data 0   256", {{"memory", "read", "data", "0", "256"}}},
        {"\n\nstop\n\n\nrun", {{"stop"}, {"run"}}},
        {"   \nstop", {{"stop"}}},
        {"", {}},
        {"\f", {}},
        // Only a final form feed ends a batch; one inside a line is an ordinary character.
        {"st\fop\n", {{"st\fop"}}},
        {"reg\tA", {{"reg\tA"}}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(split_batch(test.text), test.expected) << "batch: \"" << test.text << "\"";
    }
}

// With base zero a leading 0x means hex and a leading 0 means octal, so "089" stops at the 8 and
// gives 0; reading ends at the first bad character, and values past the 32-bit range clamp, as
// 0x80000000 (2147483648) to INT32_MAX.
TEST(NumberRule, ReadsLikeStrtolWithBaseZeroAndSaturates) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"31", 31},
        {"037", 31},
        {"abc", 0},
        {"", 0},
        {"0x", 0},
        {"  42", 42},
        {"+7", 7},
        {"-1", -1},
        {"12abc", 12},
        {"089", 0},
        {"-0x10", -16},
        {"0x7fffffff", INT32_MAX},
        {"0x80000000", INT32_MAX},
        {"99999999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-3000000000", INT32_MIN},
    };
    for (const auto& [word, expected] : cases) {
        EXPECT_EQ(read_number(word), expected) << "word: \"" << word << "\"";
    }
}

// -1 keeps its low byte 0xFF, and 256 is 0x100, whose low byte is 0.
TEST(NumberRule, ByteArgumentsKeepTheLowEightBits) {
    EXPECT_EQ(read_byte_argument("-1"), 0xFF);
    EXPECT_EQ(read_byte_argument("0x1FF"), 0xFF);
    EXPECT_EQ(read_byte_argument("256"), 0x00);
    EXPECT_EQ(read_byte_argument("0x1B"), 0x1B);
}
