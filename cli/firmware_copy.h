#pragma once

#include <optional>
#include <string>

#include "device/batch_staging.h"

namespace lt::cli {

// The one copy of the chosen firmware file that every device of a run is
// upgraded from, as the window stages a batch: copied once, checked, and a
// hard link to it per device. The file must not change from before the
// copy to after it (size, modification and change times): a file still
// being written is refused, not sent in part.
class FirmwareCopy {
public:
    // Copies `chosen` into the staging folder; may take as long as the copy.
    explicit FirmwareCopy(const std::string& chosen);
    // Removes the copy; each device's name goes with its upgrade.
    ~FirmwareCopy();
    FirmwareCopy(const FirmwareCopy&) = delete;
    FirmwareCopy& operator=(const FirmwareCopy&) = delete;

    bool Ready() const { return m_path.has_value(); }
    // Why there is no copy ("cannot stage the file: no space left on
    // device"); empty when Ready.
    const std::string& Failure() const { return m_failure; }

    // Gives the copy the device's staged name `staged`. Any thread.
    StagingOutcome StageFor(const std::string& staged) const;

private:
    std::optional<std::string> m_path;
    std::string m_failure;
};

}  // namespace lt::cli
