/*
 * Plays a device that receives a firmware file, confirms its progress and installs it. A start
 * that passes the checks opens the way for chunks: BeginChunk must accept each one before its
 * bytes go to Take, and the last byte sets off the timed installation. The receiver's own flags
 * tell whether this connection holds an upgrade, while `upgradeRunning` on the device blocks a
 * second one from elsewhere. Failures end the upgrade through End, which gives the device free
 * again.
 */
#include "devsim/upgrade_receiver.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "devsim/config_requests.h"
#include "devsim/device.h"
#include "devsim/emulator_impl.h"
#include "devsim/sdk_session.h"

namespace lt::devsim {

using namespace lt::protocol;

namespace {

// Receiving progress is confirmed at least this often (the client keeps at
// most 4 MiB unconfirmed).
constexpr uint64_t CONFIRM_EVERY = 256 * 1024;

}  // namespace

UpgradeReceiver::UpgradeReceiver(Emulator::Impl& impl, Device& device, SdkSession& session)
    : m_impl(impl), m_device(device), m_session(session), m_installTimer(impl.Loop(), session) {}

void UpgradeReceiver::Start(uint32_t requestId, const UpgradeStart& start) {
    uint8_t type = static_cast<uint8_t>(MSG_UPGRADE_START | REPLY_BIT);
    m_impl.Log(m_device, "Upgrade mode " + std::to_string(start.mode) + " size " +
                             std::to_string(start.size));
    uint32_t wantedMode = m_device.IsRecorder() ? 0 : 1;
    uint16_t refusal = ST_OK;
    // The first reason that applies is the one sent. The size test must come before the tag test,
    // so that a file too short to hold a tag is reported as a bad size.
    if (m_device.upgradeRunning) {
        refusal = ST_BUSY;
    } else if (m_device.config.faults.refuseUpgrade) {
        refusal = ST_REFUSED;
    } else if (start.mode != wantedMode) {
        refusal = ST_MODE_MISMATCH;
    } else if (start.size < FIRMWARE_TAG_SIZE) {
        refusal = ST_BAD_SIZE;
    } else if (ReadFirmwareTag(reinterpret_cast<const uint8_t*>(start.tag), FIRMWARE_TAG_SIZE) !=
               static_cast<int64_t>(m_device.config.kind)) {
        refusal = ST_KIND_MISMATCH;
    }
    if (refusal != ST_OK) {
        m_impl.Log(m_device, "Upgrade refused " + std::to_string(refusal));
        m_session.SendAndClose(type, refusal, requestId);
        return;
    }
    // Set only after the checks, so a receiver refused as busy never counts as running, and its
    // End cannot clear the flag of the upgrade that holds the device.
    m_accepted = true;
    m_requestId = requestId;
    m_size = start.size;
    m_device.upgradeRunning = true;
    m_device.upgradePercent = 0;
    m_impl.Changed();
    m_session.Send(type, ST_OK, requestId);
}

bool UpgradeReceiver::BeginChunk(uint32_t requestId, uint64_t offset, uint64_t size) {
    // Chunks must follow each other without gaps or repeats. Comparing with the remainder avoids a
    // sum that could overflow: with 2000 of 3000 bytes received, 1000 more fit and 1001 are
    // refused.
    if (offset == m_received && size <= m_size - m_received) {
        return true;
    }
    Refuse(requestId);
    return false;
}

void UpgradeReceiver::Refuse(uint32_t requestId) {
    m_impl.Log(m_device, "Upgrade failed " + std::to_string(ST_MALFORMED));
    End();
    m_session.SendAndClose(MSG_ERROR, ST_MALFORMED, requestId);
}

void UpgradeReceiver::Take(const uint8_t* data, size_t size) {
    uint64_t before = m_received;
    // The header may arrive in several pieces, so each adds its part behind what is already there;
    // later bytes of the file are only counted.
    if (before < FIRMWARE_HEADER_SIZE) {
        size_t take = static_cast<size_t>(std::min<uint64_t>(FIRMWARE_HEADER_SIZE - before, size));
        std::memcpy(m_head.data() + before, data, take);
    }
    m_received += size;
    const Faults& faults = m_device.config.faults;
    // The file's own first bytes must carry the tag the start announced.
    if (before < FIRMWARE_TAG_SIZE && m_received >= FIRMWARE_TAG_SIZE &&
        ReadFirmwareTag(m_head.data(), FIRMWARE_TAG_SIZE) !=
            static_cast<int64_t>(m_device.config.kind)) {
        Fail(ST_KIND_MISMATCH);
        return;
    }
    // Rounded down, so 2999 of 3000 bytes is 99 and only the full file gives 100. The size cannot
    // be 0, as Start refuses files shorter than the tag.
    int percent = static_cast<int>(m_received * 100 / m_size);
    m_device.upgradePercent = percent;
    // A negative setting turns the fault off. Both faults come before the confirmation, so the
    // piece that triggers one is not confirmed as received.
    if (faults.dropAtUpgradePercent >= 0 && percent >= faults.dropAtUpgradePercent) {
        m_impl.Log(m_device, "Dropped at " + std::to_string(percent) + "%");
        m_impl.DropConnections(m_device);
        return;
    }
    if (faults.failUpgradeAtPercent >= 0 && percent >= faults.failUpgradeAtPercent) {
        Fail(ST_DEVICE_FAILURE);
        return;
    }
    bool complete = m_received == m_size;
    // Counted from the last confirmation, not in fixed blocks: pieces of 100000 bytes are
    // confirmed at 300000 and then at 600000. The end of the file is confirmed whatever the
    // distance.
    if (complete || m_received - m_lastConfirmed >= CONFIRM_EVERY) {
        m_lastConfirmed = m_received;
        SendProgress(PHASE_RECEIVING, ST_OK);
    }
    if (!complete) {
        return;
    }
    std::optional<FirmwareHeader> header = ParseFirmwareHeader(
        m_head.data(), static_cast<size_t>(std::min<uint64_t>(m_size, FIRMWARE_HEADER_SIZE)));
    // The header's payload size must match the bytes behind it exactly, neither more nor less.
    if (!header || header->payloadSize != m_size - FIRMWARE_HEADER_SIZE) {
        Fail(ST_DEVICE_FAILURE);
        return;
    }
    m_version = header->version;
    m_installPercent = 0;
    SendProgress(PHASE_INSTALLING, ST_OK);
    InstallStep();
}

void UpgradeReceiver::InstallStep() {
    // Five steps of 20 percent make up the installation. An `installMs` of 2000 gives 400 ms a
    // step, while 12000 is cut to 1000 ms, so the steps add up to at most five seconds.
    uint32_t step = std::clamp<uint32_t>(m_device.config.installMs / 5, 1, 1000);
    m_installTimer.Start(std::chrono::milliseconds(step), [this] {
        m_installPercent = std::min(100, m_installPercent + 20);
        SendProgress(PHASE_INSTALLING, ST_OK);
        if (m_installPercent < 100) {
            InstallStep();
            return;
        }
        // From here on End does nothing, so a closing connection cannot mark the finished upgrade
        // as failed.
        m_ended = true;
        m_device.upgradeRunning = false;
        m_device.config.version = m_version;
        m_impl.Log(m_device, "Installed " + m_version);
        SendProgress(PHASE_DONE, ST_OK);
        m_impl.Reboot(m_device, RESTART_AFTER_REPLY_MS,
                      m_device.config.faults.neverReturnAfterUpgrade);
    });
}

void UpgradeReceiver::SendProgress(uint32_t phase, uint16_t status) {
    UpgradeProgress progress;
    progress.phase = phase;
    // While receiving, `confirmed` carries the progress and the percentage stays 0.
    progress.percent = static_cast<uint32_t>(phase == PHASE_RECEIVING ? 0 : m_installPercent);
    progress.confirmed = m_received;
    m_session.Send(MSG_UPGRADE_PROGRESS, status, m_requestId, EncodeUpgradeProgress(progress));
}

void UpgradeReceiver::Fail(uint16_t status) {
    if (!Running()) {
        return;
    }
    m_impl.Log(m_device, "Upgrade failed " + std::to_string(status));
    // Sent before End and the close, so that the peer learns the reason.
    SendProgress(PHASE_FAILED, status);
    End();
    m_session.CloseWhenFlushed();
}

void UpgradeReceiver::End() {
    if (!Running()) {
        return;
    }
    m_ended = true;
    // Without this a pending step would go on to install an upgrade that has ended.
    m_installTimer.Stop();
    m_device.upgradeRunning = false;
    m_device.upgradePercent = -1;
    m_impl.Changed();
}

}  // namespace lt::devsim
