#include <gtest/gtest.h>

#include <cstdlib>

#include "discovery/search_engine.h"

// Tests run in a namespace of their own that has only loopback, so the
// fallback is what they can see; a namespace with a real interface is
// covered by the several-cards test.
TEST(GetLocalIpText, FallsBackToLoopbackWhenThereIsNoOtherInterface) {
    std::optional<std::string> text = GetLocalIpText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "127.0.0.1");
}
