#pragma once

// The in-process device emulator: one object hosts any number of emulated
// IP cameras and recorders, each with its own address, ports, credentials and
// fault knobs. It answers the LAN discovery protocol on UDP and serves the
// device SDK protocol on TCP, all from one event thread of its own, so tests
// and the `devsim` program use exactly the same code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "discovery/device_record.h"

namespace lt::devsim {

// Misbehaviour a device can be told to show; every knob can be changed while
// the emulator runs (SetFaults) and takes effect at the next event it affects.
struct Faults {
    // The login reply is held back this long.
    uint32_t loginDelayMs = 0;
    // Control logins are held before their answer for as long as this is
    // set, and answered as they would have been once it is cleared: a test
    // chooses the moment a login completes (DeviceSnapshot::heldLogins
    // shows when one is held).
    bool holdLogins = false;
    // Every login is refused as if the credentials were wrong.
    bool rejectCredentials = false;
    // Every connection is dropped this long after its login (0: never).
    uint32_t dropAfterLoginMs = 0;
    // Every connection is dropped when an upgrade reaches this percentage
    // (-1: never).
    int dropAtUpgradePercent = -1;
    // Upgrades are refused at their start.
    bool refuseUpgrade = false;
    // An upgrade fails when the transfer reaches this percentage (-1: never).
    int failUpgradeAtPercent = -1;
    // After a finished upgrade the device reboots and never comes back.
    bool neverReturnAfterUpgrade = false;
    // Bytes per second the device takes from each connection (0: unlimited).
    uint32_t linkBytesPerSecond = 0;
    // The device answers no search (its MAC is found by no search).
    bool silentToSearch = false;
    // This many network change frames for the device are dropped unseen,
    // as a lost broadcast would be; counts down with each one dropped.
    uint32_t dropNetworkChanges = 0;
    // Connections are still accepted and stay open, and every request is
    // taken, but nothing is answered any more (logins and heartbeats
    // included): a device that hangs.
    bool stopAnswering = false;
    // Configuration changes, the configuration bracket and the restore and
    // restart commands are answered with a refusal, and nothing changes;
    // logins, reads, status polls and upgrades go on: a device that
    // declines to be configured.
    bool refuseCommands = false;
    // ONVIF: every device-service answer is held back this long.
    uint32_t onvifDelayMs = 0;
    // ONVIF: an address change (SetNetworkInterfaces, or the HTTP port by
    // SetNetworkProtocols) is normally answered with RebootNeeded and taken
    // at the next SystemReboot. With this knob it is answered without
    // RebootNeeded and the device reboots by itself right after, coming back
    // at the new address.
    bool onvifRebootOnNetworkChange = false;
    // ONVIF: an address change is answered as taken, the device reboots by
    // itself and comes back at its old address: the change was refused.
    bool onvifRefuseNetworkChange = false;
    // ONVIF firmware: the image is taken, the device reboots and comes back
    // with its old version (the image was refused).
    bool onvifRefuseImage = false;
    // ONVIF firmware: the upload's connection is cut when this percentage of
    // the image has arrived (-1: never).
    int onvifCutUploadAtPercent = -1;
    // ONVIF: SetUser is answered as done but the password stays.
    bool onvifIgnoreSetUser = false;
    // ONVIF firmware: StartFirmwareUpgrade is not offered (ActionNotSupported),
    // as on a device that takes images only as an MTOM attachment.
    bool onvifMtomUpgradeOnly = false;
    // neverReturnAfterUpgrade also holds for an ONVIF firmware upload.
};

// Which protocols a device speaks.
enum class Protocols {
    Native,  // the search and the SDK protocol
    Onvif,   // WS-Discovery and the ONVIF device service
    Both,
};

// How an ONVIF device checks a login.
enum class OnvifAuth {
    UsernameToken,  // WS-Security PasswordDigest in the SOAP header
    HttpDigest,     // HTTP Digest after a 401 challenge
};

struct OnvifConfig {
    OnvifAuth auth = OnvifAuth::UsernameToken;
    // The device's clock runs this far from the host's.
    int64_t clockOffsetSeconds = 0;
    // Scopes: onvif://www.onvif.org/name/..., /hardware/..., /location/...
    std::string name;  // empty: "Camera <index>"
    std::string hardware = "TC100";
    std::string location = "Site";
    std::string manufacturer = "Trevisk Labs";
    std::string serial;  // empty: the device id
};

// One device as it is configured at start, which is also its factory state.
struct DeviceConfig {
    uint32_t kind = DEV_TYPE_IPC;  // DEV_TYPE_* or any other code
    std::string mac;               // empty: made from the seed
    // The mac may be one an earlier device has already, as on a cloned
    // device: both answer with it and both take a change frame sent to it.
    bool cloneMac = false;
    std::string ip = "127.0.0.1";  // the address the device binds to
    uint16_t dataPort = 0;         // 0 picks a free port; read it back
    uint16_t httpPort = 80;
    std::string deviceId;  // empty: made from the seed
    std::string version = "V1.0.0";
    std::string mask = "255.255.255.0";
    std::string gateway;  // empty: the first address of the ip's /24
    std::string dns = "8.8.8.8";
    std::string user = "admin";
    std::string password;
    // Seeds the stable pseudo-random content of every byte the system does
    // not interpret (reserved record bytes, uninterpreted configuration bytes,
    // reply headers). 0: made from the mac text.
    uint64_t seed = 0;
    // How long a reboot keeps the device silent.
    uint32_t rebootMs = 2000;
    // How long the install phase of an upgrade takes.
    uint32_t installMs = 500;
    Protocols protocols = Protocols::Native;
    OnvifConfig onvif;
    Faults faults;

    bool SpeaksNative() const { return protocols != Protocols::Onvif; }
    bool SpeaksOnvif() const { return protocols != Protocols::Native; }
};

enum class ReplyMode {
    // Replies go to 255.255.255.255:replyPort. Only inside a network
    // namespace that has no physical interface.
    Broadcast,
    // Replies go back to the address and port the request came from.
    Unicast,
};

struct DiscoveryOptions {
    bool enabled = true;
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 18152;  // 0 picks one; read it back with DiscoveryPort()
    ReplyMode replyMode = ReplyMode::Broadcast;
    uint16_t replyPort = 18153;  // destination port of broadcast replies
};

// The WS-Discovery side of the ONVIF devices: one socket for all of them.
struct OnvifDiscoveryOptions {
    bool enabled = true;
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 3702;  // 0 picks one; read it back with OnvifDiscoveryPort()
    // Where Hello and Bye go. Multicast only where a broadcast could go
    // (a namespace without a physical interface); a loopback address
    // always.
    std::string announceAddress = "239.255.255.250";
    uint16_t announcePort = 3702;
};

struct EmulatorOptions {
    DiscoveryOptions discovery;
    OnvifDiscoveryOptions onvifDiscovery;
    // When the process may change addresses (root in its own namespace), a
    // device that is given an address that is not local adds it to the
    // interface that holds its old address, so it can be reached there.
    bool manageAddresses = false;
};

enum class DeviceStatus {
    Running,    // answering discovery and SDK connections
    Rebooting,  // silent until the reboot time has passed
    Gone,       // never comes back (a fault knob), or its address cannot be bound
};

// A copy of one device's state at one moment.
struct DeviceSnapshot {
    DeviceConfig config;  // current values: ip, ports, version, credentials...
    DeviceStatus status = DeviceStatus::Running;
    uint16_t boundDataPort = 0;
    uint16_t boundHttpPort = 0;  // the ONVIF device service, 0 when none
    std::string onvifEndpoint;   // urn:uuid of WS-Discovery
    int64_t clockOffsetSeconds = 0;  // the device's clock against the host's, now
    int sessions = 0;        // logged-in SDK sessions
    int heldLogins = 0;      // control logins held by Faults::holdLogins
    int rebootCount = 0;     // finished and started reboots
    int upgradePercent = 0;  // bytes received of the running or last upgrade; -1 failed
    bool upgradeRunning = false;
    uint64_t statusPolls = 0;              // status requests answered
    size_t operationCount = 0;             // lines in Operations()
    size_t largestOutputBacklog = 0;       // most bytes queued for one peer so far
    DeviceRecord record{};                 // what a search reply carries
    std::vector<uint8_t> ipcNetworkBlock;  // 1412 bytes, as a read returns it
    std::vector<uint8_t> portReply;        // 44 bytes (12-byte header + item)
    std::vector<uint8_t> addressReply;     // 308 bytes (12-byte header + item)
};

class Emulator {
public:
    explicit Emulator(EmulatorOptions options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Binds the discovery socket and starts the event thread. Devices may be
    // added before or after. False (with a reason) when a socket cannot be
    // bound.
    bool Start(std::string* error = nullptr);
    // Closes every socket and joins the event thread; final. Also done by
    // the destructor.
    void Stop();

    // Adds a device and binds its data port at once. Returns its index, or -1
    // (with a reason) when the address or port cannot be bound.
    int AddDevice(const DeviceConfig& config, std::string* error = nullptr);
    int DeviceCount() const;
    // The bound port of the discovery socket, once started.
    uint16_t DiscoveryPort() const;
    // The data port a device listens on now (0 while it is not running).
    uint16_t DataPort(int device) const;
    // The bound port of the ONVIF WS-Discovery socket, once started.
    uint16_t OnvifDiscoveryPort() const;
    // The port of a device's ONVIF device service (0 while it is not running).
    uint16_t HttpPort(int device) const;
    // The index of the device whose mac text equals `mac`, or -1.
    int FindByMac(const std::string& mac) const;

    DeviceSnapshot Snapshot(int device) const;
    Faults GetFaults(int device) const;
    void SetFaults(int device, const Faults& faults);
    void SetCredentials(int device, const std::string& user, const std::string& password);

    // Closes every connection of a device at once, as a cable pull would.
    void DropConnections(int device);
    // Reboots a device: connections dropped, silent for its reboot time.
    void Reboot(int device);

    // The SDK operations the device received, in order, one line each, e.g.
    // "Login admin", "SetIPCConfig 0x5331 size 0", "EnterDVRConfig"; ONVIF
    // ones as "ONVIF GetDeviceInformation" (see docs/devsim.md).
    std::vector<std::string> Operations(int device) const;
    void ClearOperations(int device);

    // Waits until `condition` holds for the device's state, re-checked at
    // every change; false when `timeout` passes first.
    bool WaitFor(int device, const std::function<bool(const DeviceSnapshot&)>& condition,
                 std::chrono::milliseconds timeout) const;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lt::devsim
