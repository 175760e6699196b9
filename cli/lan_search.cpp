/*
 * Adapts the search engine to the commands, with a trial of its port and a result list cut to
 * size.
 */
#include "cli/lan_search.h"

#include <unistd.h>

#include <algorithm>

#include "discovery/search_engine.h"
#include "discovery/search_socket.h"

namespace lt::cli {

bool SearchPortFree() {
    // Opens the socket only as a trial, so the answer holds just for this moment.
    int s = discovery::OpenSearchSocket(discovery::DefaultSearchEndpoints());
    if (s < 0) {
        return false;
    }
    close(s);
    return true;
}

std::string SearchPortTaken() {
    return "the search port " + std::to_string(SEARCH_LOCAL_PORT) +
           " is in use (another search or program holds it)";
}

std::vector<DeviceRecord> SearchLan(int idleSeconds) {
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    int count = SearchDevices(results.data(), idleSeconds);
    // The clamp turns a negative count into an empty list.
    results.resize(static_cast<size_t>(std::clamp(count, 0, MAX_SEARCH_RESULTS)));
    return results;
}

}  // namespace lt::cli
