#include "cli/firmware_copy.h"

#include <atomic>
#include <chrono>

#include "device/prepared_firmware.h"
#include "device/staged_path.h"

namespace lt::cli {

FirmwareCopy::FirmwareCopy(const std::string& chosen) {
    const std::optional<PreparedFirmware::Identity> first = PreparedFirmware::IdentityOf(chosen);
    if (!first) {
        m_failure = "cannot read " + chosen;
        return;
    }
    const std::optional<std::string> copyPath = StagedCopyPath(StagingFolder(), "cli");
    if (!copyPath) {
        m_failure = "cannot stage the file: " + StagingFolderProblem();
        return;
    }
    // The copy waits for a file changed a moment ago to settle, and then
    // holds only if the file stayed as it was while it was copied.
    PreparedFirmware prepared(chosen, *copyPath);
    prepared.Prepare();
    m_path = prepared.Take(chosen);
    // Changed since the run began, while it settled or was copied: still
    // being written, and complete only by chance if at all.
    if (PreparedFirmware::IdentityOf(chosen) != first) {
        if (m_path) {
            (void)RemoveStagedFile(*m_path);
            m_path.reset();
        }
        m_failure = chosen + " is still being written; upgrade once it is complete";
        return;
    }
    if (!m_path) {
        m_failure = prepared.Failure();
        if (m_failure.empty()) {
            m_failure = "cannot stage the file";
        }
    }
}

FirmwareCopy::~FirmwareCopy() {
    if (m_path) {
        (void)RemoveStagedFile(*m_path);
    }
}

StagingOutcome FirmwareCopy::StageFor(const std::string& staged) const {
    if (!m_path) {
        return StagingOutcome{false, m_failure};
    }
    StagingOutcome outcome;
    const std::atomic<bool> cancelled{false};
    // Linked to the checked copy; where no link can be made, copied from it,
    // never again from the chosen file.
    StageBatch(
        *m_path, {staged}, cancelled,
        [&](size_t, const StagingOutcome& staging) { outcome = staging; }, m_path);
    return outcome;
}

}  // namespace lt::cli
