#pragma once

// One ONVIF firmware upgrade after StartFirmwareUpgrade answered: the wait
// for UploadDelay, the image as one HTTP POST streamed from the staged
// file, then the wait for the device to come back and tell a firmware
// version other than the one it had. Only that is a success: a device can
// take an image, reboot and still run its old firmware.
//
// Progress: 0 until the upload starts, 1..95 as its bytes go, 96 once the
// device took the image, 97 once it went away, 98 once it answers again,
// 100 once it told a new version; failed with a reason otherwise.
//
// Threading: one worker thread per transfer, started by the constructor
// and ended (stopped, woken and joined) by the destructor; Progress and
// Wait may be called from any thread meanwhile.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "device/device_protocol.h"
#include "onvif/device_operations.h"

namespace lt::onvifdevice {

struct FirmwareTimings {
    // How long beyond the device's ExpectedDownTime it may take to come back.
    std::chrono::milliseconds returnBound{std::chrono::minutes(5)};
    // How often a device that is away is asked again.
    std::chrono::milliseconds returnPoll{1000};
    // An upload that moves no byte for this long is given up.
    std::chrono::seconds uploadStall{30};
};

class CFirmwareTransfer {
public:
    // The progress once the upload's answer says the image was taken.
    static constexpr int IMAGE_TAKEN = 96;

    // Logs in again and reads the device's firmware version: no answer is
    // Failure::NoAnswer. Runs on the worker; returns soon after `stop`.
    using ReadVersion = std::function<device::Result<std::string>(std::stop_token stop)>;

    CFirmwareTransfer(onvif::FirmwareUpload upload, std::string path, std::string versionBefore,
                      ReadVersion readVersion, FirmwareTimings timings);
    ~CFirmwareTransfer();
    CFirmwareTransfer(const CFirmwareTransfer&) = delete;
    CFirmwareTransfer& operator=(const CFirmwareTransfer&) = delete;

    device::Result<int> Progress() const;
    // As CDeviceProtocol::WaitUpgradeProgress.
    device::Result<int> Wait(int seen, std::chrono::milliseconds limit, std::stop_token stop) const;

private:
    void Run(std::stop_token stop);
    // True once the device took the whole image.
    bool Upload(std::stop_token stop);
    void AwaitReturn(std::stop_token stop);
    void Advance(int progress);
    void Fail(std::string reason);

    const onvif::FirmwareUpload m_upload;
    const std::string m_path;
    const std::string m_versionBefore;
    const ReadVersion m_readVersion;
    const FirmwareTimings m_timings;

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    int m_progress = 0;
    bool m_failed = false;
    bool m_ended = false;
    std::string m_reason;
    // Last, so that it starts once everything above stands.
    std::jthread m_worker;
};

}  // namespace lt::onvifdevice
