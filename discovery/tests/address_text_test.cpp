/*
 * Runs the IPv4 text helpers over literal inputs: rewriting a dotted quad in place, checking a run
 * of characters for digits, recognizing a subnet mask and converting between text and a 32-bit
 * value. The tests share no state. Table rows are checked with EXPECT macros, so a failing row is
 * reported and the rows after it still run.
 */
#include "discovery/address_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(NormalizeDottedQuad, AcceptsAndRewritesOrRejectsUnchanged) {
    struct {
        const char* name;
        const char* text;
        bool valid;
        const char* after;
    } cases[] = {
        {"leading zeros", "010.001.002.030", true, "10.1.2.30"},
        {"leading blank", " 10.0.0.1", true, "10.0.0.1"},
        {"plus sign", "+10.0.0.1", true, "10.0.0.1"},
        {"blank after a dot", "1. 2.3.4", true, "1.2.3.4"},
        {"trailing letters", "1.2.3.4abc", true, "1.2.3.4"},
        {"fifth number", "1.2.3.4.5", true, "1.2.3.4"},
        {"broadcast", "255.255.255.255", true, "255.255.255.255"},
        {"zero", "0.0.0.0", true, "0.0.0.0"},
        {"minus zero", "-0.0.0.0", true, "0.0.0.0"},
        {"three numbers", "1.2.3", false, "1.2.3"},
        {"empty", "", false, ""},
        {"letters", "a.b.c.d", false, "a.b.c.d"},
        {"blank before a dot", "1 .2.3.4", false, "1 .2.3.4"},
        {"too large", "256.1.1.1", false, "256.1.1.1"},
        {"negative", "-1.2.3.4", false, "-1.2.3.4"},
        {"beyond 32 bits", "4294967297.1.1.1", false, "4294967297.1.1.1"},
        {"last too large", "1.2.3.256", false, "1.2.3.256"},
        {"dot missing number", "1..2.3", false, "1..2.3"},
        {"sign without digits", "1.2.3.+", false, "1.2.3.+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[32] = {};
        // The call edits its argument in place, so a row needs a writable copy. The longest text,
        // "4294967297.1.1.1", takes 17 bytes with its NUL.
        std::strcpy(buffer, c.text);
        EXPECT_EQ(NormalizeDottedQuad(buffer), c.valid);
        EXPECT_STREQ(buffer, c.after);
    }
}

TEST(IsAllDigits, ChecksOnlyTheGivenLength) {
    struct {
        const char* text;
        size_t length;
        bool expected;
    } cases[] = {
        {"5000", 4, true}, {"50a0", 4, false}, {"-1", 2, false},
        {"", 0, true},     {"12x", 2, true},   {" 1", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // "12x" with length 2 passes because the x lies outside the range, and length 0 passes
        // because no character fails.
        EXPECT_EQ(IsAllDigits(c.text, c.length), c.expected);
    }
}

TEST(IsSubnetMask, OnesFromTheTopThenZeros) {
    struct Case {
        const char* text;
        bool mask;
    } cases[] = {
        {"255.255.255.0", true},   {"255.255.0.0", true},    {"255.0.0.0", true},
        {"128.0.0.0", true},       {"255.255.255.252", true}, {"255.255.255.254", true},
        {"255.255.254.0", true},   {"0.0.0.0", false},       {"255.255.255.255", false},
        {"255.0.255.0", false},    {"0.255.255.255", false}, {"255.255.255.1", false},
        {"254.255.255.0", false},  {"192.168.1.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSubnetMask(c.text), c.mask) << c.text;
    }
}

TEST(Ipv4Conversions, FirstOctetIsTheLeastSignificantByte) {
    // The sum is 0x0302010A: 10 in the low byte, 3 in the high one.
    uint32_t value = 10u | (1u << 8) | (2u << 16) | (3u << 24);
    // The returned temporary lives until the statement ends, so the pointer from data() is valid
    // for the comparison.
    EXPECT_STREQ(Ipv4ToText(value).data(), "10.1.2.3");
    EXPECT_EQ(TextToIpv4("10.1.2.3"), value);
    EXPECT_STREQ(Ipv4ToText(0).data(), "0.0.0.0");
    EXPECT_STREQ(Ipv4ToText(0xFFFFFFFF).data(), "255.255.255.255");
    EXPECT_EQ(TextToIpv4("255.255.255.255"), 0xFFFFFFFFu);
    // Numbers that cannot be read count as 0.
    EXPECT_EQ(TextToIpv4("7.8"), 7u | (8u << 8));
}
