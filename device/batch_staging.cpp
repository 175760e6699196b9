#include "device/batch_staging.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "device/staged_path.h"
#include <system_error>

namespace fs = std::filesystem;

namespace {

StagingOutcome Failed(std::string what) {
    return StagingOutcome{false, std::move(what)};
}

// True when `name` is a file of exactly `size` bytes.
bool HasSize(const fs::path& name, std::uintmax_t size) {
    std::error_code error;
    const std::uintmax_t found = fs::file_size(name, error);
    // The error is checked first, because on failure file_size returns the largest possible value
    // and not a real size.
    return !error && found == size;
}

StagingOutcome CopyTo(const fs::path& chosen, const fs::path& name,
                      const std::atomic<bool>& cancelled) {
    // The one checked copy: written whole, its size compared, or removed.
    if (std::optional<std::string> failure =
            StageCopy(chosen.string(), name.string(), &cancelled)) {
        return Failed(*failure);
    }
    return StagingOutcome{true, {}};
}

}  // namespace

void StageBatch(const std::string& chosen, const std::vector<std::string>& names,
                const std::atomic<bool>& cancelled,
                const std::function<void(size_t index, const StagingOutcome& outcome)>& ready,
                const std::optional<std::string>& copied) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(chosen, error);
    const bool readable = !error;
    // The copy made beforehand, or else the first complete file of the
    // batch; the others link to it.
    fs::path shared = copied.value_or(std::string());
    for (size_t i = 0; i < names.size(); ++i) {
        if (cancelled.load()) {
            return;
        }
        if (!readable) {
            ready(i, Failed("the firmware file cannot be read"));
            continue;
        }
        const fs::path name = names[i];
        fs::create_directories(name.parent_path(), error);
        if (error) {
            ready(i, Failed("the staging folder " + name.parent_path().string() +
                            " cannot be made: " + error.message()));
            continue;
        }
        // Only an older file of this program's goes; another's stays, and
        // the copy beside it then fails with its true reason.
        if (!RemoveStagedFile(name)) {
            ready(i, Failed("an older staged file could not be removed: " +
                            std::error_code(errno, std::generic_category()).message()));
            continue;
        }
        if (!shared.empty()) {
            fs::create_hard_link(shared, name, error);
            if (!error) {
                RecordStagedFile(name.string());
            }
            if (!error && HasSize(name, size)) {
                ready(i, StagingOutcome{true, {}});
                continue;
            }
        }
        StagingOutcome outcome = CopyTo(chosen, name, cancelled);
        if (outcome.complete) {
            shared = name;
        }
        ready(i, outcome);
    }
}
