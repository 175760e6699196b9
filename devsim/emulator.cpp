/*
 * Hosts emulated devices whose listeners are bound when they are added and served by one event
 * thread. Start, Stop and AddDevice of Impl take m_mutex themselves; its helpers, such as Reboot,
 * Boot and Announce, expect the caller to hold it, as the public Emulator methods do. A reboot
 * closes a device, applies its pending address and version, and sets a timer that leads to Boot,
 * which opens the listeners again and announces the device. Maps in Impl own the sessions,
 * listeners and ONVIF servers, which refer back to their Device and go to the loop for deletion
 * instead of being freed on the spot.
 */
#include "devsim/emulator.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "devsim/data_listener.h"
#include "devsim/discovery_service.h"
#include "devsim/emulator_impl.h"
#include "devsim/filler.h"
#include "devsim/local_address.h"
#include "devsim/onvif_http_server.h"
#include "devsim/onvif_identity.h"
#include "devsim/sdk_session.h"
#include "devsim/ws_discovery_responder.h"

namespace lt::devsim {

namespace {

// Hosting a thousand devices with their connections needs more descriptors
// than the usual soft limit.
void RaiseDescriptorLimit() {
    // Raising the soft limit up to the hard one needs no privilege. A failure is ignored, and the
    // emulator then runs with the limit it already had.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A listening TCP socket on ip:port (port 0 picks one), or -1 with errno.
int Listen(const std::string& ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Text that is no dotted IPv4 address is reported as EINVAL, which OpenListener words as "bad
    // address". Host names are not resolved.
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return -1;
    }
    // Non-blocking, so that an accept with no connection waiting cannot stall the one thread that
    // serves every device.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    // Lets a rebooted device bind its old port again while connections of its previous run are
    // still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 512) != 0) {
        // close() may overwrite errno, and the callers build their message from it, so the code of
        // the failed bind or listen is kept across it.
        int code = errno;
        close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// Asks the kernel for the port in host byte order, since a socket bound with port 0 gets one the
// caller did not choose. If getsockname fails, the zeroed address makes the result 0.
uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace

// The limit is raised here and not in Start because AddDevice already opens listeners before the
// emulator is started.
Emulator::Impl::Impl(EmulatorOptions options) : m_options(std::move(options)) {
    RaiseDescriptorLimit();
}

Emulator::Impl::~Impl() {
    Stop();
}

// Opens the discovery sockets, announces the devices added so far and starts the thread. A second
// call while running returns true and changes nothing; after Stop it fails, because m_stopping is
// not reset. A failure drops the discovery service and leaves m_started false, so Start can be
// called again.
bool Emulator::Impl::Start(std::string* error) {
    std::unique_lock lock(m_mutex);
    if (m_started) {
        return true;
    }
    if (m_stopping) {
        if (error != nullptr) {
            *error = "the emulator was stopped";
        }
        return false;
    }
    if (!m_loop.IsOpen()) {
        if (error != nullptr) {
            *error = "cannot create the event loop";
        }
        return false;
    }
    if (m_options.discovery.enabled) {
        m_discovery = std::make_unique<DiscoveryService>(*this);
        if (!m_discovery->Open(error)) {
            m_discovery.reset();
            return false;
        }
    }
    // The WS-Discovery socket is opened only if a device speaks ONVIF. The first such device opens
    // it, and for the others OpenOnvifDiscovery returns true at once.
    for (auto& device : m_devices) {
        if (device->config.SpeaksOnvif() && !OpenOnvifDiscovery(error)) {
            m_discovery.reset();
            return false;
        }
    }
    m_started = true;
    for (auto& device : m_devices) {
        Announce(*device);
    }
    // The lock is still held here, so Run blocks on m_mutex until Start returns and finds the
    // state complete.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Returns true without a socket when ONVIF discovery is disabled, so true does not mean that
// m_onvifDiscovery is set; its users check the pointer. The responder is stored only once it is
// open, so a failed attempt can be repeated.
bool Emulator::Impl::OpenOnvifDiscovery(std::string* error) {
    if (m_onvifDiscovery || !m_options.onvifDiscovery.enabled) {
        return true;
    }
    auto responder = std::make_unique<WsDiscoveryResponder>(*this);
    if (!responder->Open(error)) {
        return false;
    }
    m_onvifDiscovery = std::move(responder);
    return true;
}

// Called wherever a device may have become reachable: from Start, from AddDevice on a started
// emulator and from Boot. The group is joined for the device's current address before the Hello
// goes out.
void Emulator::Impl::Announce(Device& device) {
    if (!m_onvifDiscovery || !device.config.SpeaksOnvif() || device.status != DeviceStatus::Running) {
        return;
    }
    m_onvifDiscovery->Join(device.config.ip);
    m_onvifDiscovery->Hello(device);
}

// Applies an address change that was put off until the reboot. It must run after the listeners are
// closed and before Boot, which binds config.ip.
void Emulator::Impl::TakePendingAddress(Device& device) {
    OnvifState& onvif = device.onvif;
    if (onvif.pendingIp.empty()) {
        return;
    }
    if (device.config.faults.onvifRefuseNetworkChange) {
        Log(device, "ONVIF address change refused");
    } else {
        device.config.ip = onvif.pendingIp;
        device.config.mask = onvif.pendingMask;
        if (onvif.pendingHttpPort != 0) {
            device.config.httpPort = onvif.pendingHttpPort;
        }
    }
    // Cleared after a refusal too; otherwise the refused change would come up again at the next
    // reboot.
    onvif.pendingIp.clear();
    onvif.pendingMask.clear();
    onvif.pendingHttpPort = 0;
}

// An empty pendingVersion means that no new version waits. The version in config, which snapshots
// show, therefore changes at the reboot and not when the new one is recorded.
void Emulator::Impl::TakePendingVersion(Device& device) {
    if (!device.onvif.pendingVersion.empty()) {
        device.config.version = device.onvif.pendingVersion;
        device.onvif.pendingVersion.clear();
    }
}

// Ends the thread first and then takes the devices down. It must not be called on the event
// thread, which would join itself, nor with m_mutex held. A repeated call, as from ~Emulator and
// then ~Impl, finds the devices Gone and their listeners closed, so no second Bye is sent.
void Emulator::Impl::Stop() {
    bool join = false;
    {
        std::unique_lock lock(m_mutex);
        join = m_started;
        m_stopping = true;
        m_loop.Wake();
    }
    // Joined without the lock, because Run needs m_mutex to see m_stopping and leave its loop.
    if (join && m_thread.joinable()) {
        m_thread.join();
    }
    // Also for devices added to an emulator that never started: their
    // listeners are open from AddDevice on.
    std::unique_lock lock(m_mutex);
    for (auto& device : m_devices) {
        if (m_onvifDiscovery && device->status == DeviceStatus::Running) {
            m_onvifDiscovery->Bye(*device);
        }
        DropConnections(*device);
        CloseListener(*device);
        // The timer's callback refers to the device and would boot it again, so it is cancelled
        // before the device is marked Gone.
        if (device->bootTimer != 0) {
            m_loop.CancelTimer(device->bootTimer);
            device->bootTimer = 0;
        }
        device->status = DeviceStatus::Gone;
    }
    // The loop was given a plain pointer to the service, so it has to forget that pointer before
    // the object is destroyed. The same holds for the ONVIF responder below.
    if (m_discovery) {
        m_loop.Unwatch(m_discovery->Fd(), m_discovery.get());
        m_discovery.reset();
    }
    if (m_onvifDiscovery) {
        m_loop.Unwatch(m_onvifDiscovery->Fd(), m_onvifDiscovery.get());
        m_onvifDiscovery.reset();
    }
    m_started = false;
    // The upload servers let go of above stop their threads now, not when
    // the emulator is freed.
    m_loop.FreeUnlocked(lock);
    Changed();
}

// Body of the event thread. RunOnce gets the lock along with the longest wait, and handlers run
// under m_mutex like the rest of Impl. Changed() after each pass lets WaitFor look again at what
// the handlers did, even where they did not report it themselves.
void Emulator::Impl::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_loop.RunOnce(lock, std::chrono::milliseconds(1000));
        Changed();
    }
}

// The device is built and bound completely before it enters m_byMac and m_devices. A failure thus
// uses up no index: if the third device cannot bind, the next one added gets index 2 again.
int Emulator::Impl::AddDevice(const DeviceConfig& config, std::string* error) {
    std::unique_lock lock(m_mutex);
    int index = static_cast<int>(m_devices.size());
    auto device = std::make_unique<Device>();
    device->index = index;
    device->config = CompleteConfig(config, index);
    // Checked on the completed config, so a mac made from the seed is compared as well. With
    // cloneMac set, the same mac is entered a second time.
    if (m_byMac.count(device->config.mac) != 0 && !config.cloneMac) {
        if (error != nullptr) {
            *error = "mac " + device->config.mac + " is taken";
        }
        return -1;
    }
    device->onvif.endpoint = OnvifEndpoint(device->config.seed);
    if (device->config.onvif.name.empty()) {
        device->config.onvif.name = "Camera " + std::to_string(index + 1);
    }
    // Before Start this is skipped, since Start opens the socket itself for the devices it finds.
    if (device->config.SpeaksOnvif() && m_started && !OpenOnvifDiscovery(error)) {
        return -1;
    }
    device->content = MakeBlockContent(device->config.seed);
    device->factoryContent = device->content;
    // The changed seed keeps these bytes from being drawn with the same seed as the block content,
    // while the same device seed still gives the same record each time.
    Filler(device->config.seed ^ 0x7265636F7264ull)
        .Fill(reinterpret_cast<uint8_t*>(&device->recordBase), sizeof device->recordBase);
    if (!OpenListener(*device, error)) {
        return -1;
    }
    // The factory state carries the port actually bound, so that a restore
    // brings the device back where it was found.
    device->config.dataPort = device->boundPort;
    if (device->onvif.boundHttpPort != 0) {
        device->config.httpPort = device->onvif.boundHttpPort;
    }
    device->factory = device->config;
    // Takes the top 24 bits of the seed and sets the lowest bit, so the first id is never 0. A
    // seed of 0x0000120000000000 gives 0x12, which becomes 0x13; a seed with those bits clear
    // gives 1.
    device->nextSessionId = static_cast<uint32_t>(device->config.seed >> 40) | 1u;
    m_byMac.emplace(device->config.mac, index);
    // The reference stays valid after the move, because the Device lives on the heap and only its
    // owning pointer goes into the vector. Listeners, sessions and timer callbacks rely on the
    // same fixed address.
    Device& added = *device;
    m_devices.push_back(std::move(device));
    if (m_started) {
        Announce(added);
    }
    Changed();
    return index;
}

uint16_t Emulator::Impl::DiscoveryPortLocked() const {
    return m_discovery ? m_discovery->Port() : 0;
}

uint16_t Emulator::Impl::OnvifDiscoveryPortLocked() const {
    return m_onvifDiscovery ? m_onvifDiscovery->Port() : 0;
}

// An index is the device's position in m_devices. Any value outside that range gives null, which
// the public methods turn into 0, -1, an empty value or no action.
Device* Emulator::Impl::GetDevice(int index) const {
    if (index < 0 || index >= static_cast<int>(m_devices.size())) {
        return nullptr;
    }
    return m_devices[static_cast<size_t>(index)].get();
}

// When cloned devices share a mac, the one with the lowest index is returned, since AllByMac sorts
// by index.
Device* Emulator::Impl::FindByMac(const std::string& mac) const {
    const std::vector<Device*> all = AllByMac(mac);
    return all.empty() ? nullptr : all.front();
}

// The mac is matched as text, exactly as it stands in the config. The result is empty for an
// unknown mac and has several entries for cloned ones.
std::vector<Device*> Emulator::Impl::AllByMac(const std::string& mac) const {
    std::vector<Device*> all;
    const auto [begin, end] = m_byMac.equal_range(mac);
    for (auto it = begin; it != end; ++it) {
        all.push_back(GetDevice(it->second));
    }
    std::sort(all.begin(), all.end(),
              [](const Device* a, const Device* b) { return a->index < b->index; });
    return all;
}

// Binds what the device's protocols call for at its current config address: the data port, the
// HTTP port or both. Used for a new device and again at each boot, and it expects the previous
// listeners to be closed.
bool Emulator::Impl::OpenListener(Device& device, std::string* error) {
    const DeviceConfig& config = device.config;
    // boundIp still holds the address the device last ran at, which tells AddLocalAddress where
    // the new one belongs; a new device has none and passes its own. A failure is only printed,
    // because the bind below decides whether the address can be used.
    if (m_options.manageAddresses && !IsLocalAddress(config.ip)) {
        std::string why;
        if (!AddLocalAddress(config.ip, config.mask,
                             device.boundIp.empty() ? config.ip : device.boundIp, &why)) {
            std::fprintf(stderr, "devsim: %s\n", why.c_str());
        }
    }
    if (config.SpeaksNative()) {
        int fd = Listen(config.ip, config.dataPort);
        if (fd < 0) {
            if (error != nullptr) {
                *error = std::string(errno == EINVAL ? "bad address " : "bind ") + config.ip + ":" +
                         std::to_string(config.dataPort) + ": " + std::strerror(errno);
            }
            return false;
        }
        device.listenFd = fd;
        device.boundPort = BoundPort(fd);
        auto listener = std::make_unique<DataListener>(*this, device);
        device.listener = listener.get();
        m_loop.Watch(fd, EPOLLIN, listener.get());
        m_listeners[&device] = std::move(listener);
    }
    device.boundIp = config.ip;
    // A device that speaks both protocols comes up with both ports or with none: if the HTTP side
    // fails, the data listener opened above is closed again.
    if (config.SpeaksOnvif() && !OpenOnvifServer(device, error)) {
        CloseListener(device);
        return false;
    }
    return true;
}

bool Emulator::Impl::OpenOnvifServer(Device& device, std::string* error) {
    const DeviceConfig& config = device.config;
    int fd = Listen(config.ip, config.httpPort);
    if (fd < 0) {
        if (error != nullptr) {
            *error = "bind http " + config.ip + ":" + std::to_string(config.httpPort) + ": " +
                     std::strerror(errno);
        }
        return false;
    }
    uint16_t port = BoundPort(fd);
    auto server = std::make_unique<OnvifHttpServer>(*this, device);
    // The descriptor passes to the server only when Open succeeds. After a failure it is closed
    // here; after a success CloseListener leaves it to the server's Close().
    if (!server->Open(fd, error)) {
        close(fd);
        return false;
    }
    device.onvif.server = server.get();
    device.onvif.boundHttpPort = port;
    m_onvifServers[&device] = std::move(server);
    return true;
}

// Closes whichever of the two listeners is open and does nothing for one that is not, so it may be
// called after a partial OpenListener or a second time. The objects go to the loop for later
// deletion, since the call may come from code of theirs that is still running.
void Emulator::Impl::CloseListener(Device& device) {
    if (auto server = m_onvifServers.find(&device); server != m_onvifServers.end()) {
        server->second->Close();
        m_loop.DeleteLater(std::move(server->second));
        m_onvifServers.erase(server);
        device.onvif.server = nullptr;
        device.onvif.boundHttpPort = 0;
    }
    // Reached with no data listener by a device that speaks only ONVIF; its server has been dealt
    // with above.
    if (device.listenFd < 0) {
        return;
    }
    auto it = m_listeners.find(&device);
    // Unwatched before the close, because the kernel may give the same descriptor number to the
    // next socket opened.
    m_loop.Unwatch(device.listenFd, device.listener);
    close(device.listenFd);
    device.listenFd = -1;
    device.boundPort = 0;
    device.listener = nullptr;
    if (it != m_listeners.end()) {
        m_loop.DeleteLater(std::move(it->second));
        m_listeners.erase(it);
    }
}

// Works in up to three steps. With afterMs 200 and rebootMs 2000, the device runs on for 200 ms,
// closes, and boots 2000 ms later, about 2.2 s after the call. With gone set it closes and does
// not come back. A device that is not Running is left alone, so a reboot in progress is neither
// restarted nor counted twice.
void Emulator::Impl::Reboot(Device& device, uint32_t afterMs, bool gone) {
    if (device.status != DeviceStatus::Running) {
        return;
    }
    if (afterMs > 0) {
        // The device still runs meanwhile, so its last reply gets out.
        if (device.bootTimer != 0) {
            m_loop.CancelTimer(device.bootTimer);
        }
        // A later delayed reboot replaces an earlier one, so at most one timer is pending per
        // device. The callback zeroes bootTimer first, because its own timer has already fired and
        // must not be cancelled.
        device.bootTimer =
            m_loop.AddTimer(std::chrono::milliseconds(afterMs), [this, &device, gone] {
                device.bootTimer = 0;
                Reboot(device, 0, gone);
            });
        return;
    }
    if (device.bootTimer != 0) {
        m_loop.CancelTimer(device.bootTimer);
        device.bootTimer = 0;
    }
    // The Bye goes out before the pending address is taken, while config.ip is still the address
    // the device has been running at.
    if (m_onvifDiscovery) {
        m_onvifDiscovery->Bye(device);
    }
    DropConnections(device);
    CloseListener(device);
    TakePendingAddress(device);
    TakePendingVersion(device);
    device.upgradeRunning = false;
    ++device.rebootCount;
    device.restartPending = false;
    if (gone) {
        device.status = DeviceStatus::Gone;
        Changed();
        return;
    }
    device.status = DeviceStatus::Rebooting;
    device.bootTimer =
        m_loop.AddTimer(std::chrono::milliseconds(device.config.rebootMs), [this, &device] {
            device.bootTimer = 0;
            Boot(device);
        });
    Changed();
}

// Brings the device up after its reboot time. Until the listeners are open the status stays
// Rebooting, and a failed attempt is repeated every 1000 ms with no limit on the number of tries.
void Emulator::Impl::Boot(Device& device) {
    std::string error;
    if (!OpenListener(device, &error)) {
        // The new address may not exist yet; the device keeps trying, as a
        // real one would keep its address and wait for the network.
        std::fprintf(stderr, "devsim: device %d: %s\n", device.index, error.c_str());
        device.bootTimer = m_loop.AddTimer(std::chrono::milliseconds(1000), [this, &device] {
            device.bootTimer = 0;
            Boot(device);
        });
        return;
    }
    // Keeps the bound ports in config, so that a device set to port 0 returns to the same port at
    // its next boot instead of being given another.
    device.config.dataPort = device.boundPort;
    if (device.onvif.boundHttpPort != 0) {
        device.config.httpPort = device.onvif.boundHttpPort;
    }
    device.status = DeviceStatus::Running;
    device.bootedAt = EventLoop::Clock::now();
    Announce(device);
    Changed();
}

void Emulator::Impl::DropConnections(Device& device) {
    // The loop walks a copy, so it stays valid even if Close() takes the session out of
    // device.connections.
    std::vector<SdkSession*> sessions(device.connections.begin(), device.connections.end());
    for (SdkSession* session : sessions) {
        session->Close();
    }
}

void Emulator::Impl::Log(Device& device, std::string operation) {
    // Bounded: a long benchmark run must not grow the log without end.
    if (device.operations.size() >= 10000) {
        device.operations.erase(device.operations.begin(), device.operations.begin() + 5000);
    }
    device.operations.push_back(std::move(operation));
    Changed();
}

// The session is entered in m_sessions and in the device's connections before Begin(), so that it
// can already be found and released if it ends during that call.
void Emulator::Impl::Adopt(Device& device, int fd) {
    auto session = std::make_unique<SdkSession>(*this, device, fd);
    SdkSession* raw = session.get();
    m_sessions.emplace(raw, std::move(session));
    device.connections.insert(raw);
    raw->Begin();
}

// Gives the session to the loop instead of destroying it, so a session can be released from within
// its own code. One that is no longer in the map is ignored.
void Emulator::Impl::Release(SdkSession* session) {
    auto it = m_sessions.find(session);
    if (it == m_sessions.end()) {
        return;
    }
    m_loop.DeleteLater(std::move(it->second));
    m_sessions.erase(it);
}

// --- the public face ---

Emulator::Emulator(EmulatorOptions options) : m_impl(std::make_unique<Impl>(std::move(options))) {}

Emulator::~Emulator() {
    m_impl->Stop();
}

bool Emulator::Start(std::string* error) {
    return m_impl->Start(error);
}

void Emulator::Stop() {
    m_impl->Stop();
}

int Emulator::AddDevice(const DeviceConfig& config, std::string* error) {
    return m_impl->AddDevice(config, error);
}

int Emulator::DeviceCount() const {
    std::unique_lock lock(m_impl->m_mutex);
    return static_cast<int>(m_impl->Devices().size());
}

uint16_t Emulator::DiscoveryPort() const {
    std::unique_lock lock(m_impl->m_mutex);
    return m_impl->DiscoveryPortLocked();
}

// The port comes from the listener and not from config, so it is 0 while the device reboots, and
// also for an unknown index.
uint16_t Emulator::DataPort(int index) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->GetDevice(index);
    return device != nullptr ? device->boundPort : 0;
}

uint16_t Emulator::OnvifDiscoveryPort() const {
    std::unique_lock lock(m_impl->m_mutex);
    return m_impl->OnvifDiscoveryPortLocked();
}

uint16_t Emulator::HttpPort(int index) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->GetDevice(index);
    return device != nullptr ? device->onvif.boundHttpPort : 0;
}

int Emulator::FindByMac(const std::string& mac) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->FindByMac(mac);
    return device != nullptr ? device->index : -1;
}

namespace {

// Copies the state while the caller holds m_mutex, so its values belong to one moment. The three
// reply blocks are built from the same content and settings and therefore agree with each other.
DeviceSnapshot MakeSnapshot(const Device& device) {
    DeviceSnapshot snapshot;
    snapshot.config = device.config;
    snapshot.status = device.status;
    snapshot.boundDataPort = device.boundPort;
    snapshot.boundHttpPort = device.onvif.boundHttpPort;
    snapshot.onvifEndpoint = device.onvif.endpoint;
    snapshot.clockOffsetSeconds = device.config.onvif.clockOffsetSeconds;
    snapshot.sessions = device.sessions;
    snapshot.heldLogins = device.heldLogins;
    snapshot.rebootCount = device.rebootCount;
    snapshot.upgradePercent = device.upgradePercent;
    snapshot.upgradeRunning = device.upgradeRunning;
    snapshot.statusPolls = device.statusPolls;
    snapshot.operationCount = device.operations.size();
    snapshot.largestOutputBacklog = device.largestOutputBacklog;
    snapshot.record = MakeRecord(device);
    NetworkSettings settings = device.Settings();
    auto ipc = BuildIpcBlock(device.content, settings);
    snapshot.ipcNetworkBlock.assign(ipc.begin(), ipc.end());
    auto ports = BuildPortReply(device.content, settings);
    snapshot.portReply.assign(ports.begin(), ports.end());
    auto address = BuildAddressReply(device.content, settings);
    snapshot.addressReply.assign(address.begin(), address.end());
    return snapshot;
}

}  // namespace

DeviceSnapshot Emulator::Snapshot(int index) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->GetDevice(index);
    return device != nullptr ? MakeSnapshot(*device) : DeviceSnapshot{};
}

Faults Emulator::GetFaults(int index) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->GetDevice(index);
    return device != nullptr ? device->config.faults : Faults{};
}

void Emulator::SetFaults(int index, const Faults& faults) {
    std::unique_lock lock(m_impl->m_mutex);
    if (Device* device = m_impl->GetDevice(index)) {
        device->config.faults = faults;
        // Wakes the loop so that a changed fault, such as holdLogins being cleared, is noticed
        // without waiting for other traffic.
        m_impl->Loop().Wake();
    }
}

// Changes the current config only: the factory copy keeps its credentials, and open connections
// are not closed.
void Emulator::SetCredentials(int index, const std::string& user, const std::string& password) {
    std::unique_lock lock(m_impl->m_mutex);
    if (Device* device = m_impl->GetDevice(index)) {
        device->config.user = user;
        device->config.password = password;
    }
}

void Emulator::DropConnections(int index) {
    std::unique_lock lock(m_impl->m_mutex);
    if (Device* device = m_impl->GetDevice(index)) {
        m_impl->DropConnections(*device);
        m_impl->Loop().Wake();
        m_impl->Changed();
    }
}

// The device is taken down on the calling thread before this returns. The loop is then woken,
// because the boot timer was added from outside it and may be due before its present wait ends.
void Emulator::Reboot(int index) {
    std::unique_lock lock(m_impl->m_mutex);
    if (Device* device = m_impl->GetDevice(index)) {
        m_impl->Reboot(*device);
        m_impl->Loop().Wake();
    }
}

std::vector<std::string> Emulator::Operations(int index) const {
    std::unique_lock lock(m_impl->m_mutex);
    Device* device = m_impl->GetDevice(index);
    return device != nullptr ? device->operations : std::vector<std::string>{};
}

void Emulator::ClearOperations(int index) {
    std::unique_lock lock(m_impl->m_mutex);
    if (Device* device = m_impl->GetDevice(index)) {
        device->operations.clear();
    }
}

// Tests the condition before the first wait, so a state that already holds returns true even with
// a zero timeout. The condition runs with m_mutex held and should work only on the snapshot it
// gets. An index with no device yet counts as not fulfilled, and the wait goes on in case the
// device is added.
bool Emulator::WaitFor(int index, const std::function<bool(const DeviceSnapshot&)>& condition,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->m_mutex);
    // The deadline is fixed once, so frequent changes do not extend the total wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Device* device = m_impl->GetDevice(index);
        if (device != nullptr && condition(MakeSnapshot(*device))) {
            return true;
        }
        if (m_impl->m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The condition gets a last look after the timeout, since the state may have changed
            // just as the wait ran out. The device is looked up again because the lock was
            // released during the wait.
            device = m_impl->GetDevice(index);
            return device != nullptr && condition(MakeSnapshot(*device));
        }
    }
}

}  // namespace lt::devsim
