#include "onvifdevice/onvif_protocol.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <QDateTime>
#include <QUrl>

#include <atomic>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "discovery/device_record.h"
#include "onvif/device_requests.h"
#include "onvif/device_responses.h"
#include "onvifdevice/service_endpoint.h"

namespace lt::onvifdevice {

using device::Failure;
using device::Result;
using device::SessionId;
using device::Status;
using discovery::SetFieldText;

namespace {

constexpr const char* NO_SUCH_LOGIN = "no such login";
constexpr const char* NO_SUCH_UPGRADE = "no such upgrade";
constexpr const char* MTOM_ONLY =
    "the device does not offer StartFirmwareUpgrade; an upgrade as an MTOM attachment "
    "(UpgradeSystemFirmware) is not supported";

bool IsDottedQuad(const char* text) {
    in_addr parsed{};
    return text != nullptr && inet_pton(AF_INET, text, &parsed) == 1;
}

std::string ServiceUrl(const char* ip, uint16_t port) {
    return "http://" + std::string(ip) + ":" + std::to_string(port) + "/onvif/device_service";
}

// "+1.5 s", "-420.0 s".
std::string OffsetText(std::chrono::milliseconds offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f s", static_cast<double>(offset.count()) / 1000.0);
    return text;
}

template <class T>
Status StatusOf(const Result<T>& result) {
    return result ? Status::Done() : Status::Failed(result.reason, result.failure);
}

}  // namespace

struct COnvifProtocol::Entry {
    Entry(std::string url, const char* userName, const char* password, std::string ipText,
          uint16_t httpPort)
        : endpoint(std::move(url), userName, password),
          user(userName),
          ip(std::move(ipText)),
          port(httpPort) {}

    CServiceEndpoint endpoint;
    const std::string user;
    const std::string ip;
    const uint16_t port;
    OnvifIdentity identity;  // written before the entry is in the table
    // Cleared by the keep-alive when the device does not answer, and once
    // the device was told to restart.
    std::atomic<bool> alive{true};
};

COnvifProtocol::COnvifProtocol(OnvifTimings timings) : m_timings(timings) {}

COnvifProtocol::~COnvifProtocol() {
    if (m_keepAlive.joinable()) {
        m_keepAlive.request_stop();
        m_keepAlive.join();
    }
}

std::shared_ptr<COnvifProtocol::Entry> COnvifProtocol::Find(SessionId session) {
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(session);
    return found == m_sessions.end() ? nullptr : found->second;
}

void COnvifProtocol::Lose(Entry& entry) {
    entry.alive = false;
}

Result<device::Session> COnvifProtocol::Login(const device::LoginTarget& target) {
    using SessionResult = Result<device::Session>;
    const std::stop_token abandoned = m_abandon.get_token();
    if (abandoned.stop_requested()) {
        return SessionResult::Failed("the program is ending");
    }
    if (!IsDottedQuad(target.ip) || target.port == 0 || target.user == nullptr ||
        target.password == nullptr) {
        return SessionResult::Failed("no device address and port to log in at");
    }
    auto entry = std::make_shared<Entry>(ServiceUrl(target.ip, target.port), target.user,
                                         target.password, target.ip, target.port);
    CServiceEndpoint& endpoint = entry->endpoint;
    const http::Limits& limits = m_timings.exchange;
    auto failed = [&](const auto& step) {
        if (abandoned.stop_requested()) {
            return SessionResult::Failed("the program is ending");
        }
        return SessionResult::Failed(step.reason, step.failure);
    };

    // The clock first, without a login: the token's Created must be the
    // device's time.
    auto clock = endpoint.Ask<onvif::SystemDateAndTime>(
        onvif::GetSystemDateAndTime{}, false, limits, onvif::ParseGetSystemDateAndTimeResponse,
        abandoned);
    if (!clock) {
        return failed(clock);
    }
    endpoint.TakeClock(*clock.value);
    auto information = endpoint.Ask<onvif::DeviceInformation>(
        onvif::GetDeviceInformation{}, true, limits, onvif::ParseGetDeviceInformationResponse,
        abandoned);
    if (!information) {
        return failed(information);
    }
    auto interfaces = endpoint.Ask<std::vector<onvif::NetworkInterface>>(
        onvif::GetNetworkInterfaces{}, true, limits, onvif::ParseGetNetworkInterfacesResponse,
        abandoned);
    if (!interfaces) {
        return failed(interfaces);
    }
    entry->identity.information = *information.value;
    if (auto interface = DeviceInterface(*interfaces.value, target.ip)) {
        entry->identity.mac = interface->hwAddress;
    }
    entry->identity.serviceUrl = endpoint.Url();

    device::Session session;
    _net_sdk_deviceinfo& details = session.details;
    details.deviceType = DEV_TYPE_IPC;
    const onvif::DeviceInformation& told = entry->identity.information;
    SetFieldText(details.deviceName, told.model);
    SetFieldText(details.serialNumber, told.serialNumber);
    SetFieldText(details.firmwareVersion, told.firmwareVersion);
    SetFieldText(details.hardwareVersion, told.hardwareId);
    SetFieldText(details.mac, entry->identity.mac);

    std::lock_guard lock(m_mutex);
    if (abandoned.stop_requested()) {
        return SessionResult::Failed("the program is ending");
    }
    do {
        session.id = m_next;
        m_next = m_next == INT32_MAX ? 1 : m_next + 1;
    } while (m_sessions.contains(session.id));
    m_sessions.emplace(session.id, std::move(entry));
    if (!m_keepAlive.joinable()) {
        m_keepAlive = std::jthread([this](std::stop_token stop) { KeepAlive(std::move(stop)); });
    }
    return SessionResult::Of(session);
}

Status COnvifProtocol::Logout(SessionId session) {
    std::lock_guard lock(m_mutex);
    // The endpoint, and with it the password, goes once no exchange holds
    // it any more.
    return m_sessions.erase(session) != 0 ? Status::Done() : Status::Failed(NO_SUCH_LOGIN);
}

Status COnvifProtocol::CheckStatus(SessionId session) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Status::Failed(NO_SUCH_LOGIN);
    }
    return entry->alive ? Status::Done()
                        : Status::Failed("the device does not answer", Failure::NoAnswer);
}

void COnvifProtocol::AbandonLogins() {
    m_abandon.request_stop();
}

void COnvifProtocol::KeepAlive(std::stop_token stop) {
    const std::string request = onvif::WriteDeviceRequest(onvif::GetSystemDateAndTime{});
    const std::string contentType =
        "application/soap+xml; charset=utf-8; action=\"" +
        onvif::OperationAction(onvif::GetSystemDateAndTime{}) + "\"";
    while (!stop.stop_requested()) {
        std::vector<std::shared_ptr<Entry>> asked;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, stop, m_timings.keepAliveEvery, [] { return false; });
            for (const auto& [id, entry] : m_sessions) {
                if (entry->alive) {
                    asked.push_back(entry);
                }
            }
        }
        if (stop.stop_requested() || asked.empty()) {
            continue;
        }
        std::vector<http::Request> requests;
        requests.reserve(asked.size());
        for (const auto& entry : asked) {
            requests.push_back({entry->endpoint.Url(), contentType, request});
        }
        const std::vector<http::Reply> replies = http::PostAll(requests, m_timings.exchange, stop);
        if (stop.stop_requested()) {
            return;
        }
        for (size_t i = 0; i < asked.size(); ++i) {
            // Any HTTP answer shows the device there; its clock, when
            // readable, keeps the tokens' Created right.
            if (!replies[i].Answered()) {
                Lose(*asked[i]);
                continue;
            }
            auto clock = onvif::ParseGetSystemDateAndTimeResponse(replies[i].body);
            if (clock && std::holds_alternative<onvif::SystemDateAndTime>(*clock)) {
                asked[i]->endpoint.TakeClock(std::get<onvif::SystemDateAndTime>(*clock));
            }
        }
    }
}

Result<OnvifNetwork> COnvifProtocol::ReadAll(Entry& entry) {
    using NetworkResult = Result<OnvifNetwork>;
    const CServiceEndpoint& endpoint = entry.endpoint;
    const http::Limits& limits = m_timings.exchange;
    OnvifNetwork network;
    auto interfaces = endpoint.Ask<std::vector<onvif::NetworkInterface>>(
        onvif::GetNetworkInterfaces{}, true, limits, onvif::ParseGetNetworkInterfacesResponse);
    if (!interfaces) {
        return NetworkResult::Failed(interfaces.reason, interfaces.failure);
    }
    auto interface = DeviceInterface(*interfaces.value, entry.ip);
    if (!interface) {
        return NetworkResult::Failed("the device names no IPv4 interface");
    }
    network.interface = *interface;
    auto gateways = endpoint.Ask<std::vector<std::string>>(
        onvif::GetNetworkDefaultGateway{}, true, limits,
        onvif::ParseGetNetworkDefaultGatewayResponse);
    if (!gateways) {
        return NetworkResult::Failed(gateways.reason, gateways.failure);
    }
    network.gateways = *gateways.value;
    auto dns = endpoint.Ask<onvif::DnsInformation>(onvif::GetDns{}, true, limits,
                                                   onvif::ParseGetDnsResponse);
    if (!dns) {
        return NetworkResult::Failed(dns.reason, dns.failure);
    }
    network.dns = *dns.value;
    auto protocols = endpoint.Ask<std::vector<onvif::NetworkProtocol>>(
        onvif::GetNetworkProtocols{}, true, limits, onvif::ParseGetNetworkProtocolsResponse);
    if (!protocols) {
        return NetworkResult::Failed(protocols.reason, protocols.failure);
    }
    network.protocols = *protocols.value;
    return NetworkResult::Of(std::move(network));
}

Result<NetworkParams> COnvifProtocol::ReadNetwork(SessionId session, const DeviceRecord& record) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Result<NetworkParams>::Failed(NO_SUCH_LOGIN);
    }
    Result<OnvifNetwork> network = ReadAll(*entry);
    if (!network) {
        return Result<NetworkParams>::Failed(network.reason, network.failure);
    }
    return Result<NetworkParams>::Of(
        NetworkParamsOf(*network.value, static_cast<uint16_t>(record.dataPort), entry->port));
}

Status COnvifProtocol::WriteNetwork(SessionId session, const DeviceRecord&,
                                    const NetworkParams& params,
                                    const std::function<void()>& written) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Status::Failed(NO_SUCH_LOGIN);
    }
    Result<OnvifNetwork> current = ReadAll(*entry);
    if (!current) {
        return Status::Failed(
            "the device's current network settings could not be read: " + current.reason,
            current.failure);
    }
    std::string error;
    std::optional<NetworkWrites> plan = PlanNetworkWrites(*current.value, params, &error);
    if (!plan) {
        return Status::Failed(error);
    }
    if (plan->Empty()) {
        return Status::Done();
    }
    const CServiceEndpoint& endpoint = entry->endpoint;
    const http::Limits& limits = m_timings.exchange;
    bool wrote = false;
    // A step that fails after others were taken still reports those as
    // written: the device has changed.
    auto stopAt = [&](const Status& step) {
        if (wrote) {
            Lose(*entry);
            written();
        }
        return step;
    };
    auto setDone = [&](const onvif::DeviceOperation& operation) {
        return StatusOf(endpoint.Ask<onvif::Done>(
            operation, true, limits,
            [&](std::string_view body) { return onvif::ParseDoneResponse(body, operation); }));
    };
    if (plan->gateway) {
        if (Status step = setDone(*plan->gateway); !step) return stopAt(step);
        wrote = true;
    }
    if (plan->dns) {
        if (Status step = setDone(*plan->dns); !step) return stopAt(step);
        wrote = true;
    }
    // A new HTTP port is taken at the device's next start.
    bool rebootNeeded = false;
    if (plan->protocols) {
        if (Status step = setDone(*plan->protocols); !step) return stopAt(step);
        wrote = true;
        rebootNeeded = true;
    }
    if (plan->interface) {
        auto step = endpoint.Ask<bool>(*plan->interface, true, limits,
                                       onvif::ParseSetNetworkInterfacesResponse);
        if (!step) return stopAt(StatusOf(step));
        wrote = true;
        rebootNeeded = rebootNeeded || *step.value;
    }
    if (rebootNeeded) {
        auto reboot = endpoint.Ask<std::string>(onvif::SystemReboot{}, true, limits,
                                                onvif::ParseSystemRebootResponse);
        if (!reboot) {
            return stopAt(Status::Failed(
                "the device took the new values but did not restart to apply them: " +
                    reboot.reason,
                reboot.failure));
        }
    }
    Lose(*entry);
    written();
    return Status::Done();
}

Status COnvifProtocol::RestoreDefaults(SessionId session, const DeviceRecord&) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Status::Failed(NO_SUCH_LOGIN);
    }
    const onvif::SetSystemFactoryDefault soft{false};
    Status done = StatusOf(entry->endpoint.Ask<onvif::Done>(
        soft, true, m_timings.exchange,
        [&](std::string_view body) { return onvif::ParseDoneResponse(body, soft); }));
    if (done) {
        Lose(*entry);
    }
    return done;
}

Status COnvifProtocol::Restart(SessionId session, const DeviceRecord&) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Status::Failed(NO_SUCH_LOGIN);
    }
    Status done = StatusOf(entry->endpoint.Ask<std::string>(
        onvif::SystemReboot{}, true, m_timings.exchange, onvif::ParseSystemRebootResponse));
    if (done) {
        Lose(*entry);
    }
    return done;
}

namespace {

// The device's answer to StartFirmwareUpgrade, with none for a device that
// does not know the operation.
using UploadOffer = std::optional<onvif::FirmwareUpload>;

std::optional<onvif::Reply<UploadOffer>> ParseUploadOffer(std::string_view body) {
    auto parsed = onvif::ParseStartFirmwareUpgradeResponse(body);
    if (!parsed) {
        return std::nullopt;
    }
    if (const auto* fault = std::get_if<onvif::SoapFault>(&*parsed)) {
        if (fault->Has("ActionNotSupported")) {
            return onvif::Reply<UploadOffer>(UploadOffer{});
        }
        return onvif::Reply<UploadOffer>(*fault);
    }
    return onvif::Reply<UploadOffer>(UploadOffer(std::get<onvif::FirmwareUpload>(*parsed)));
}

// The image goes only to the device itself: an upload address elsewhere
// would hand the firmware, and the device's say over where our traffic
// goes, to another host.
bool UploadsToDevice(const std::string& uri, const std::string& deviceIp) {
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    return url.isValid() && (url.scheme() == "http" || url.scheme() == "https") &&
           url.host().toStdString() == deviceIp && url.userInfo().isEmpty();
}

}  // namespace

std::shared_ptr<CFirmwareTransfer> COnvifProtocol::FindTransfer(device::TransferId transfer) {
    std::lock_guard lock(m_mutex);
    auto found = m_transfers.find(transfer);
    return found == m_transfers.end() ? nullptr : found->second;
}

Result<device::TransferId> COnvifProtocol::StartUpgrade(SessionId session, const DeviceRecord&,
                                                        const char* path) {
    using TransferResult = Result<device::TransferId>;
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return TransferResult::Failed(NO_SUCH_LOGIN);
    }
    if (path == nullptr || *path == '\0') {
        return TransferResult::Failed("no firmware file");
    }
    const http::Limits& limits = m_timings.exchange;
    // The version to compare with is the one of now, not of the login: an
    // earlier upgrade may lie between them.
    auto before = entry->endpoint.Ask<onvif::DeviceInformation>(
        onvif::GetDeviceInformation{}, true, limits, onvif::ParseGetDeviceInformationResponse);
    if (!before) {
        return TransferResult::Failed(before.reason, before.failure);
    }
    auto offer = entry->endpoint.Ask<UploadOffer>(onvif::StartFirmwareUpgrade{}, true, limits,
                                                  ParseUploadOffer);
    if (!offer) {
        return TransferResult::Failed(offer.reason, offer.failure);
    }
    if (!*offer.value) {
        return TransferResult::Failed(MTOM_ONLY);
    }
    const onvif::FirmwareUpload& upload = **offer.value;
    if (!UploadsToDevice(upload.uploadUri, entry->ip)) {
        return TransferResult::Failed("the device named an upload address that is not its own (" +
                                      upload.uploadUri.substr(0, 200) + ")");
    }
    // Logs in again as the session did, reading the clock first: the
    // device's clock may have been reset by the restart.
    auto readVersion = [entry, limits](std::stop_token stop) {
        auto clock = entry->endpoint.Ask<onvif::SystemDateAndTime>(
            onvif::GetSystemDateAndTime{}, false, limits,
            onvif::ParseGetSystemDateAndTimeResponse, stop);
        if (!clock) {
            return Result<std::string>::Failed(clock.reason, clock.failure);
        }
        entry->endpoint.TakeClock(*clock.value);
        auto information = entry->endpoint.Ask<onvif::DeviceInformation>(
            onvif::GetDeviceInformation{}, true, limits,
            onvif::ParseGetDeviceInformationResponse, stop);
        if (!information) {
            return Result<std::string>::Failed(information.reason, information.failure);
        }
        return Result<std::string>::Of(information.value->firmwareVersion);
    };
    auto transfer = std::make_shared<CFirmwareTransfer>(
        upload, path, before.value->firmwareVersion, std::move(readVersion), m_timings.firmware);
    std::lock_guard lock(m_mutex);
    device::TransferId id = 0;
    do {
        id = m_nextTransfer;
        m_nextTransfer = m_nextTransfer == INT32_MAX ? 1 : m_nextTransfer + 1;
    } while (m_transfers.contains(id));
    m_transfers.emplace(id, std::move(transfer));
    return TransferResult::Of(id);
}

Result<int> COnvifProtocol::UpgradeProgress(device::TransferId transfer) {
    std::shared_ptr<CFirmwareTransfer> found = FindTransfer(transfer);
    return found ? found->Progress() : Result<int>::Failed(NO_SUCH_UPGRADE);
}

Result<int> COnvifProtocol::WaitUpgradeProgress(device::TransferId transfer, int seen,
                                                std::chrono::milliseconds limit,
                                                std::stop_token stop) {
    std::shared_ptr<CFirmwareTransfer> found = FindTransfer(transfer);
    return found ? found->Wait(seen, limit, std::move(stop)) : Result<int>::Failed(NO_SUCH_UPGRADE);
}

Status COnvifProtocol::CloseUpgrade(device::TransferId transfer) {
    std::shared_ptr<CFirmwareTransfer> closed;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_transfers.find(transfer);
        if (found == m_transfers.end()) {
            return Status::Failed(NO_SUCH_UPGRADE);
        }
        closed = std::move(found->second);
        m_transfers.erase(found);
    }
    // A wait in progress holds its own reference; the last one to go stops
    // the worker and joins it, outside the table's lock.
    closed.reset();
    return Status::Done();
}

Result<std::chrono::milliseconds> COnvifProtocol::ReadClock(Entry& entry,
                                                            onvif::SystemDateAndTime* read) {
    using OffsetResult = Result<std::chrono::milliseconds>;
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    auto clock = entry.endpoint.Ask<onvif::SystemDateAndTime>(
        onvif::GetSystemDateAndTime{}, false, m_timings.exchange,
        onvif::ParseGetSystemDateAndTimeResponse);
    const QDateTime answered = QDateTime::currentDateTimeUtc();
    if (!clock) {
        return OffsetResult::Failed(clock.reason, clock.failure);
    }
    if (!clock.value->utc.isValid()) {
        return OffsetResult::Failed("the device did not tell its UTC time");
    }
    // The device tells whole seconds, read somewhere within the exchange:
    // the middles of both are the best guesses.
    const QDateTime hostThen = asked.addMSecs(asked.msecsTo(answered) / 2);
    const std::chrono::milliseconds offset(hostThen.msecsTo(clock.value->utc.addMSecs(500)));
    entry.endpoint.SetClockOffset(offset);
    if (read != nullptr) {
        *read = *clock.value;
    }
    return OffsetResult::Of(offset);
}

Result<device::ClockChange> COnvifProtocol::SetClock(SessionId session,
                                                     const std::string& ntpServer) {
    using ChangeResult = Result<device::ClockChange>;
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return ChangeResult::Failed(NO_SUCH_LOGIN);
    }
    if (!ntpServer.empty() && !IsDottedQuad(ntpServer.c_str())) {
        return ChangeResult::Failed("the NTP server must be an IPv4 address");
    }
    const CServiceEndpoint& endpoint = entry->endpoint;
    const http::Limits& limits = m_timings.exchange;
    device::ClockChange change;
    onvif::SystemDateAndTime current;
    auto before = ReadClock(*entry, &current);
    if (!before) {
        return ChangeResult::Failed(before.reason, before.failure);
    }
    change.before = *before.value;
    if (!ntpServer.empty()) {
        const onvif::DeviceOperation ntp = onvif::SetNtp{false, {ntpServer}};
        auto set = endpoint.Ask<onvif::Done>(
            ntp, true, limits, [&](std::string_view body) { return onvif::ParseDoneResponse(body, ntp); });
        if (!set) {
            return ChangeResult::Failed(set.reason, set.failure);
        }
    }
    // The device's time zone and daylight rule stay; only the time is ours.
    onvif::SystemDateAndTime manual = current;
    manual.ntp = false;
    // Whole seconds go out: the time half a second on is the nearest one.
    manual.utc = QDateTime::currentDateTimeUtc().addMSecs(500);
    const onvif::DeviceOperation setTime = onvif::SetSystemDateAndTime{manual};
    auto set = endpoint.Ask<onvif::Done>(setTime, true, limits, [&](std::string_view body) {
        return onvif::ParseDoneResponse(body, setTime);
    });
    if (!set) {
        return ChangeResult::Failed(set.reason, set.failure);
    }
    auto after = ReadClock(*entry, nullptr);
    if (!after) {
        return ChangeResult::Failed("the clock was set but could not be read back: " + after.reason,
                                    after.failure);
    }
    change.after = *after.value;
    const auto off = change.after < std::chrono::milliseconds(0) ? -change.after : change.after;
    if (off > device::CLOCK_TOLERANCE) {
        return ChangeResult::Failed("the device's clock is " + OffsetText(change.after) +
                                    " off after it was set (it was " +
                                    OffsetText(change.before) + " off)");
    }
    return ChangeResult::Of(change);
}

Status COnvifProtocol::ChangePassword(SessionId session, const char* newPassword) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Status::Failed(NO_SUCH_LOGIN);
    }
    if (newPassword == nullptr || *newPassword == '\0') {
        return Status::Failed("no new password");
    }
    const CServiceEndpoint& endpoint = entry->endpoint;
    const http::Limits& limits = m_timings.exchange;
    auto users = endpoint.Ask<std::vector<onvif::OnvifUser>>(onvif::GetUsers{}, true, limits,
                                                             onvif::ParseGetUsersResponse);
    if (!users) {
        return Status::Failed(users.reason, users.failure);
    }
    auto user = std::find_if(users.value->begin(), users.value->end(),
                             [&](const onvif::OnvifUser& u) { return u.name == entry->user; });
    if (user == users.value->end()) {
        return Status::Failed("the device lists no user " + entry->user);
    }
    // One copy of the new password in the request, made in place (a moved
    // short string would leave its characters behind) and wiped after it
    // went.
    onvif::DeviceOperation setUser(std::in_place_type<onvif::SetUser>);
    {
        auto& request = std::get<onvif::SetUser>(setUser);
        request.username = entry->user;
        request.level = user->level;
        request.password = newPassword;
    }
    Status set = StatusOf(endpoint.Ask<onvif::Done>(setUser, true, limits, [&](std::string_view body) {
        return onvif::ParseDoneResponse(body, setUser);
    }));
    std::string& sent = std::get<onvif::SetUser>(setUser).password;
    OPENSSL_cleanse(sent.data(), sent.size());
    if (!set) {
        return set;
    }
    // A device that said done may still keep the old password: only a
    // login with the new one shows the change.
    CServiceEndpoint changed(endpoint.Url(), entry->user, newPassword);
    changed.SetClockOffset(endpoint.ClockOffset());
    auto check = changed.Ask<onvif::DeviceInformation>(
        onvif::GetDeviceInformation{}, true, limits, onvif::ParseGetDeviceInformationResponse);
    if (check) {
        // This session's password is the old one.
        Lose(*entry);
        return Status::Done();
    }
    if (check.failure == Failure::WrongLogin) {
        return Status::Failed(
            "the device answered SetUser as done but refuses the new password; the old one "
            "still holds");
    }
    Lose(*entry);
    return Status::Failed("the new password could not be checked: " + check.reason, check.failure);
}

Result<OnvifIdentity> COnvifProtocol::Identity(SessionId session) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Result<OnvifIdentity>::Failed(NO_SUCH_LOGIN);
    }
    return Result<OnvifIdentity>::Of(entry->identity);
}

Result<std::chrono::milliseconds> COnvifProtocol::ClockOffset(SessionId session) {
    std::shared_ptr<Entry> entry = Find(session);
    if (!entry) {
        return Result<std::chrono::milliseconds>::Failed(NO_SUCH_LOGIN);
    }
    return Result<std::chrono::milliseconds>::Of(entry->endpoint.ClockOffset());
}

COnvifProtocol& OnvifProtocol() {
    // Never destroyed: detached device threads may still call it while the
    // process runs its static destructors.
    static COnvifProtocol* protocol = new COnvifProtocol;
    return *protocol;
}

}  // namespace lt::onvifdevice
