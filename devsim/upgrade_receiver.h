#pragma once

// The device's side of one firmware upgrade on a transfer connection: checks
// the start, takes the file's bytes in order, confirms them, checks the
// image and plays the installation, then restarts the device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/owned_timer.h"
#include "sdk/protocol/messages.h"

namespace lt::devsim {

struct Device;
class SdkSession;

class UpgradeReceiver {
public:
    UpgradeReceiver(Emulator::Impl& impl, Device& device, SdkSession& session);

    // An upgrade was accepted and is neither done nor failed.
    bool Running() const { return m_accepted && !m_ended; }
    bool Accepted() const { return m_accepted; }

    // Answers the start of an upgrade; a refusal closes the connection.
    void Start(uint32_t requestId, const protocol::UpgradeStart& start);
    // True when a chunk at `offset` with `size` bytes continues the file;
    // otherwise the upgrade fails and the connection closes.
    bool BeginChunk(uint32_t requestId, uint64_t offset, uint64_t size);
    // Fails the upgrade for a chunk that does not decode or fit, and
    // closes the connection.
    void Refuse(uint32_t requestId);
    // The next bytes of the file, after BeginChunk accepted their chunk.
    void Take(const uint8_t* data, size_t size);
    // Ends a running upgrade without a word to the peer (connection gone).
    void End();

private:
    void SendProgress(uint32_t phase, uint16_t status);
    void Fail(uint16_t status);
    void InstallStep();

    Emulator::Impl& m_impl;
    Device& m_device;
    SdkSession& m_session;
    OwnedTimer m_installTimer;

    bool m_accepted = false;
    bool m_ended = false;  // done or failed
    uint32_t m_requestId = 0;
    uint64_t m_size = 0;
    uint64_t m_received = 0;
    uint64_t m_lastConfirmed = 0;
    std::array<uint8_t, FIRMWARE_HEADER_SIZE> m_head{};
    int m_installPercent = 0;
    std::string m_version;
};

}  // namespace lt::devsim
