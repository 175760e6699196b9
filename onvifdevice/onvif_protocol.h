#pragma once

// ONVIF devices behind the device protocol interface: SOAP 1.2 over HTTP to
// each device's device service, a session table of its own, and a
// keep-alive that feeds CheckStatus without CheckStatus ever waiting.
//
// Threading: as CDeviceProtocol's contract says. The session table is
// guarded by one mutex, never held across an exchange; an exchange holds
// its session's endpoint by a shared pointer, so a Logout meanwhile frees
// nothing under it. One keep-alive thread, started with the first login,
// asks every session's device for its clock every `keepAliveEvery`, all at
// once, and marks a session lost when its device does not answer; it ends
// with the object.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "device/device_protocol.h"
#include "device/device_settings.h"
#include "http/http_client.h"
#include "onvif/device_operations.h"
#include "onvifdevice/firmware_transfer.h"
#include "onvifdevice/network_values.h"

namespace lt::onvifdevice {

class CServiceEndpoint;

struct OnvifTimings {
    // Each exchange with a device. A slow camera answers in a few seconds.
    http::Limits exchange{std::chrono::milliseconds(3000), std::chrono::milliseconds(8000),
                          std::chrono::seconds(0), 256 * 1024};
    std::chrono::milliseconds keepAliveEvery{3000};
    FirmwareTimings firmware;
};

// What a device told of itself at the login, beyond what the SDK's device
// information holds: for the details dialog and for firmware by model.
struct OnvifIdentity {
    onvif::DeviceInformation information;  // manufacturer, model, version, serial, hardware id
    std::string mac;                       // from the interface's HwAddress
    std::string serviceUrl;                // the device service it was logged in at
};

class COnvifProtocol final : public device::CDeviceProtocol, public device::CDeviceSettings {
public:
    explicit COnvifProtocol(OnvifTimings timings = {});
    ~COnvifProtocol() override;

    // `target.port` is the HTTP port of the device service. The device's
    // clock is read first, without a login; a ter:NotAuthorized fault or a
    // refused HTTP Digest fails with Failure::WrongLogin, no answer with
    // Failure::NoAnswer. The details carry kind IPC, the model as the name,
    // serial, firmware version, hardware id and MAC.
    device::Result<device::Session> Login(const device::LoginTarget& target) override;
    // The HTTP port of the device service.
    uint16_t LoginPort(const DeviceRecord& record) const override { return record.httpPort; }
    device::Status Logout(device::SessionId session) override;
    // Ok until a keep-alive went unanswered, or the device was told to
    // restart; never waits.
    device::Status CheckStatus(device::SessionId session) override;
    void AbandonLogins() override;

    device::Result<NetworkParams> ReadNetwork(device::SessionId session,
                                              const DeviceRecord& record) override;
    // The changed values only: gateway, DNS, HTTP port (SetNetworkProtocols),
    // then the manual IPv4 address and prefix (SetNetworkInterfaces); a
    // SystemReboot follows when the device said RebootNeeded or its port
    // changed. The session is lost afterwards.
    device::Status WriteNetwork(device::SessionId session, const DeviceRecord& record,
                                const NetworkParams& params,
                                const std::function<void()>& written) override;

    // SetSystemFactoryDefault Soft: the network settings stay, so the
    // device comes back where it was.
    device::Status RestoreDefaults(device::SessionId session, const DeviceRecord& record) override;
    device::Status Restart(device::SessionId session, const DeviceRecord& record) override;

    // StartFirmwareUpgrade, then the image as one POST to the device's
    // upload address and the wait for its return with a new firmware
    // version (firmware_transfer.h). A device that offers only the MTOM
    // UpgradeSystemFirmware is refused, saying so.
    device::Result<device::TransferId> StartUpgrade(device::SessionId session,
                                                    const DeviceRecord& record,
                                                    const char* path) override;
    device::Result<int> UpgradeProgress(device::TransferId transfer) override;
    device::Result<int> WaitUpgradeProgress(device::TransferId transfer, int seen,
                                            std::chrono::milliseconds limit,
                                            std::stop_token stop) override;
    device::Status CloseUpgrade(device::TransferId transfer) override;
    // The upload ends with the device's answer that it took the image.
    int FileTakenProgress() const override { return CFirmwareTransfer::IMAGE_TAKEN; }

    // SetSystemDateAndTime Manual with the host's UTC time (and SetNTP),
    // checked by GetSystemDateAndTime.
    device::Result<device::ClockChange> SetClock(device::SessionId session,
                                                 const std::string& ntpServer) override;
    // SetUser for the login's user, keeping its level; checked by a login
    // with the new password.
    device::Status ChangePassword(device::SessionId session, const char* newPassword) override;

    // What the device told of itself at the login.
    device::Result<OnvifIdentity> Identity(device::SessionId session);
    // The device's clock minus the host's, as last read.
    device::Result<std::chrono::milliseconds> ClockOffset(device::SessionId session);

private:
    struct Entry;
    std::shared_ptr<Entry> Find(device::SessionId session);
    void KeepAlive(std::stop_token stop);
    device::Result<OnvifNetwork> ReadAll(Entry& entry);
    void Lose(Entry& entry);
    std::shared_ptr<CFirmwareTransfer> FindTransfer(device::TransferId transfer);
    // The device's clock minus the host's, read now and kept for the tokens.
    device::Result<std::chrono::milliseconds> ReadClock(Entry& entry,
                                                        onvif::SystemDateAndTime* read);

    const OnvifTimings m_timings;
    std::mutex m_mutex;
    std::map<device::SessionId, std::shared_ptr<Entry>> m_sessions;
    device::SessionId m_next = 1;
    std::map<device::TransferId, std::shared_ptr<CFirmwareTransfer>> m_transfers;
    device::TransferId m_nextTransfer = 1;
    std::condition_variable_any m_wake;
    // Every login waits with this token; AbandonLogins requests it.
    std::stop_source m_abandon;
    std::jthread m_keepAlive;
};

// The one instance, for the whole program.
COnvifProtocol& OnvifProtocol();

}  // namespace lt::onvifdevice
