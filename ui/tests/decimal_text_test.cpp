// The two readings of port texts: atoi's (the info dialog's store and the
// network dialog's comparison) and the all-digits value of an apply.
#include <gtest/gtest.h>

#include "ui/decimal_text.h"

namespace {

TEST(DecimalText, LeadingDecimalReadsAsAtoiWithoutOverflow) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"8000", 8000},
        {"  42", 42},
        {"\t+7x", 7},
        {"-12", -12},
        {"80a", 80},
        {"a80", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"2147483647", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lt::ui::LeadingDecimalValue(c.text), c.value);
    }
    EXPECT_EQ(lt::ui::LeadingDecimalValue(nullptr), 0);
}

TEST(DecimalText, DigitsValueKeepsTheLow32Bits) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"65535", 65535},
        {"65617", 65617},  // a 16-bit field takes 81
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"4294967297", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lt::ui::DigitsValue(c.text), c.value);
    }
}

}  // namespace
