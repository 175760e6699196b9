#include "discovery/search_engine.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/search_socket.h"
#include "discovery/search_turn.h"

using namespace lt::discovery;

SearchEndpoints lt::discovery::DefaultSearchEndpoints() {
    return SearchEndpoints{INADDR_ANY, SEARCH_LOCAL_PORT, INADDR_BROADCAST, SEARCH_DEVICE_PORT,
                           true};
}

int SendDiscoveryFrame(uint16_t command, const DeviceRecord* record) {
    return SendDiscoveryFrame(command, record, DefaultSearchEndpoints());
}

namespace {

std::string SocketNotOpened(int failure, uint16_t port) {
    if (failure == EADDRINUSE) {
        return "the search port " + std::to_string(port) +
               " is in use (another search or program holds it)";
    }
    return std::string("the search socket could not be opened (") + std::strerror(failure) + ")";
}

std::string RequestNotSent(int failure) {
    if (failure == ENETUNREACH || failure == ENETDOWN) {
        return std::string("no network interface that can broadcast is up (") +
               std::strerror(failure) + ")";
    }
    return std::string("the search request could not go out (") + std::strerror(failure) + ")";
}

// Opens the search socket and sends the request; the socket, or -1 with
// `notSent` saying why nothing went out.
int SendSearchRequest(const SearchEndpoints& endpoints, std::string& notSent) {
    int s = OpenSearchSocket(endpoints);
    if (s < 0) {
        notSent = SocketNotOpened(errno, endpoints.bindPort);
        return -1;
    }
    // Replies can arrive as soon as the request is out: the buffer must be
    // large before that.
    EnlargeReceiveBuffer(s);
    uint8_t frame[SEARCH_REQUEST_SIZE];
    size_t size = BuildSearchRequest(frame);
    if (int failure = SendToDestination(s, endpoints, frame, size)) {
        close(s);
        notSent = RequestNotSent(failure);
        return -1;
    }
    return s;
}

}  // namespace

int SendDiscoveryFrame(uint16_t command, const DeviceRecord* record,
                       const SearchEndpoints& endpoints) {
    // A network change from the user also waits for the program's own
    // background search to give the port back; a search holds its turn.
    std::optional<SearchTurn> turn;
    if (command == CMD_SET_NETWORK) {
        turn.emplace();
    }
    if (command != CMD_SET_NETWORK) {
        std::string ignored;
        return SendSearchRequest(endpoints, ignored);
    }
    int s = OpenSearchSocket(endpoints);
    if (s < 0) {
        return -1;
    }
    uint8_t frame[NETWORK_CHANGE_SIZE];
    DeviceRecord empty{};
    size_t size = BuildNetworkChange(record != nullptr ? *record : empty, frame);
    // The device confirms nothing either way: its search reply does.
    (void)SendToDestination(s, endpoints, frame, size);
    close(s);
    return -1;
}

int SearchDevices(DeviceRecord* results, int idleSeconds) {
    return SearchDevices(results, idleSeconds, DefaultSearchEndpoints());
}

int SearchDevices(DeviceRecord* results, int idleSeconds, const SearchEndpoints& endpoints) {
    return SearchDevicesFor(results, std::chrono::seconds(idleSeconds), endpoints);
}

int lt::discovery::SearchDevicesFor(DeviceRecord* results, std::chrono::milliseconds idle,
                                    const SearchEndpoints& endpoints,
                                    const std::function<void(int count)>& found,
                                    std::chrono::milliseconds overrun) {
    return RunSearch(results, idle, endpoints, found, overrun).count;
}

SearchRun lt::discovery::RunSearch(DeviceRecord* results, std::chrono::milliseconds idle,
                                   const SearchEndpoints& endpoints,
                                   const std::function<void(int count)>& found,
                                   std::chrono::milliseconds overrun) {
    using Clock = std::chrono::steady_clock;
    // A background search looks this often whether a user's search waits.
    constexpr std::chrono::milliseconds YIELD_CHECK{50};
    SearchTurn turn;
    if (!turn.Granted()) {
        return {};
    }
    SearchRun run;
    int s = SendSearchRequest(endpoints, run.notSent);
    if (s < 0) {
        return run;
    }
    // One receive buffer per searching thread, kept between its searches.
    thread_local std::vector<uint8_t> buffer(SEARCH_RECEIVE_BUFFER_SIZE);
    // A device answering twice (once per card of the PC) is stored once;
    // a second device with the same MAC at another address is kept, so
    // that a cloned MAC shows as the conflict it is. Keys point into
    // `results`, which outlives this call.
    std::set<std::pair<std::string_view, std::string_view>> seen;
    int count = 0;
    // Every datagram restarts the idle timeout, up to the run's end.
    auto idleEnd = Clock::now() + idle;
    const auto runEnd = idleEnd + overrun;
    while (count < MAX_SEARCH_RESULTS) {
        if (turn.ShouldYield()) {
            break;
        }
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(std::min(idleEnd, runEnd) - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (turn.Background()) {
            left = std::min(left, YIELD_CHECK);
        }
        pollfd wait{s, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            break;
        }
        if (ready == 0) {
            continue;
        }
        idleEnd = Clock::now() + idle;
        // MSG_TRUNC reports a datagram's real size, so one longer than the
        // buffer is seen as such and dropped.
        ssize_t n = recv(s, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0 || static_cast<size_t>(n) > buffer.size()) {
            continue;
        }
        if (!IsAcceptableReply(buffer.data(), static_cast<size_t>(n))) {
            continue;
        }
        // A short reply fills the record's head; its tail reads as zeros
        // rather than as the previous datagram or the caller's old bytes.
        DeviceRecord& slot = results[count];
        size_t filled = std::min(static_cast<size_t>(n) - sizeof(FrameHeader), sizeof slot);
        std::memcpy(&slot, buffer.data() + sizeof(FrameHeader), filled);
        std::memset(reinterpret_cast<uint8_t*>(&slot) + filled, 0, sizeof slot - filled);
        if (!seen.emplace(FieldText(slot.mac), FieldText(slot.ip)).second) {
            std::memset(&slot, 0, sizeof slot);
            continue;
        }
        ++count;
        if (found) {
            found(count);
        }
    }
    close(s);
    run.count = count;
    return run;
}
