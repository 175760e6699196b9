#include "device/firmware_version.h"

#include <cctype>
#include <optional>
#include <vector>

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The numbers of the first run "N.N[.N...]" in `text`, as text, with the
// place it starts and ends; none without one.
struct Run {
    size_t begin;
    size_t end;
};

std::optional<Run> FirstNumberRun(std::string_view text) {
    for (size_t start = 0; start < text.size(); ++start) {
        if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1]))) {
            continue;
        }
        size_t at = start;
        int parts = 0;
        size_t end = start;
        while (at < text.size() && IsDigit(text[at])) {
            while (at < text.size() && IsDigit(text[at])) {
                ++at;
            }
            ++parts;
            end = at;
            if (at + 1 < text.size() && text[at] == '.' && IsDigit(text[at + 1])) {
                ++at;
            } else {
                break;
            }
        }
        if (parts >= 2) {
            return Run{start, end};
        }
    }
    return std::nullopt;
}

std::vector<unsigned long> Numbers(std::string_view run) {
    std::vector<unsigned long> numbers;
    unsigned long value = 0;
    for (char c : run) {
        if (c == '.') {
            numbers.push_back(value);
            value = 0;
        } else if (value < 100000000UL) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
    }
    numbers.push_back(value);
    return numbers;
}

}  // namespace

std::string FileNameVersion(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::optional<Run> run = FirstNumberRun(name);
    return run ? std::string(name.substr(run->begin, run->end - run->begin)) : std::string();
}

bool IsSameVersion(std::string_view deviceVersion, std::string_view fileVersion) {
    const std::optional<Run> device = FirstNumberRun(deviceVersion);
    const std::optional<Run> file = FirstNumberRun(fileVersion);
    if (!device || !file) {
        return false;
    }
    return Numbers(deviceVersion.substr(device->begin, device->end - device->begin)) ==
           Numbers(fileVersion.substr(file->begin, file->end - file->begin));
}
