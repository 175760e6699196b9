/*
 * Checks the result against the running test binary, which has to be named platform_tests.
 */
#include "platform/module_directory.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(ModuleDirectory, IsTheFolderOfTheTestBinary) {
    std::string dir = lt::ModuleDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::exists(dir + "/platform_tests"));
}
