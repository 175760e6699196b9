// The two readings of port texts: atoi's (the info dialog's store and the
// network dialog's comparison) and the checked port of an add or an apply.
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

TEST(DecimalText, APortTextIsOneTo65535InDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"1", 1},
        {"80", 80},
        {"00080", 80},
        {"65535", 65535},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"70000", std::nullopt},        // would have wrapped to 4464
        {"99999999999", std::nullopt},  // and this to 59391
        {"4294967297", std::nullopt},   // and this to 1
        {"-80", std::nullopt},
        {"+80", std::nullopt},
        {" 80", std::nullopt},
        {"80a", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lt::ui::PortValue(c.text, true), c.port);
        EXPECT_EQ(lt::ui::PortValue(c.text, false), c.port);
    }
    EXPECT_EQ(lt::ui::PortValue("", true), std::optional<uint16_t>(0));
    EXPECT_EQ(lt::ui::PortValue("", false), std::nullopt);
}

}  // namespace
