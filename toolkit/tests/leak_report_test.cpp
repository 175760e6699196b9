// The leak checker of the sanitizer build, with the project's suppressions,
// reports memory lost from inside Qt's event loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(LeakReport, MemoryLostFromTheEventLoopIsReported) {
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=1:exitcode=23 ") +
                          "LSAN_OPTIONS=suppressions=" LT_LSAN_SUPPRESSIONS " " LT_LEAKY_PROGRAM +
                          " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    EXPECT_NE(output.find("LeakSanitizer: detected memory leaks"), std::string::npos) << output;
    EXPECT_NE(status, 0);
}

}  // namespace
