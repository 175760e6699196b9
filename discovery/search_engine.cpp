#include "discovery/search_engine.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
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

int SendDiscoveryFrame(uint16_t command, const DeviceRecord* record,
                       const SearchEndpoints& endpoints) {
    // A network change from the user also waits for the program's own
    // background search to give the port back; a search holds its turn.
    std::optional<SearchTurn> turn;
    if (command == CMD_SET_NETWORK) {
        turn.emplace();
    }
    int s = OpenSearchSocket(endpoints);
    if (s < 0) {
        return -1;
    }
    if (command == CMD_SET_NETWORK) {
        uint8_t frame[NETWORK_CHANGE_SIZE];
        DeviceRecord empty{};
        size_t size = BuildNetworkChange(record != nullptr ? *record : empty, frame);
        SendToDestination(s, endpoints, frame, size);
        close(s);
        return -1;
    }
    // Replies can arrive as soon as the request is out: the buffer must be
    // large before that.
    EnlargeReceiveBuffer(s);
    uint8_t frame[SEARCH_REQUEST_SIZE];
    size_t size = BuildSearchRequest(frame);
    SendToDestination(s, endpoints, frame, size);
    return s;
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
    using Clock = std::chrono::steady_clock;
    // A background search looks this often whether a user's search waits.
    constexpr std::chrono::milliseconds YIELD_CHECK{50};
    SearchTurn turn;
    if (!turn.Granted()) {
        return 0;
    }
    int s = SendDiscoveryFrame(CMD_SEARCH, nullptr, endpoints);
    if (s < 0) {
        return 0;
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
    return count;
}
