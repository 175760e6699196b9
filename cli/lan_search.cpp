/*
 * Wraps the native broadcast search and the ONVIF camera search for the commands. Both return
 * their finds as a vector and tell through `notSent` why a request could not go out.
 */
#include "cli/lan_search.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "discovery/search_engine.h"
#include "discovery/search_socket.h"

namespace lt::cli {

bool SearchPortFree() {
    int s = discovery::OpenSearchSocket(discovery::DefaultSearchEndpoints());
    if (s < 0) {
        return false;
    }
    // Released at once, so the search that follows can bind the same port.
    close(s);
    return true;
}

std::string SearchPortTaken() {
    return "the search port " + std::to_string(SEARCH_LOCAL_PORT) +
           " is in use (another search or program holds it)";
}

std::vector<DeviceRecord> SearchLan(int idleSeconds) {
    std::string ignored;
    return SearchLan(idleSeconds, ignored);
}

std::vector<DeviceRecord> SearchLan(int idleSeconds, std::string& notSent) {
    // The engine writes into a fixed array, so the vector starts at full size and is cut to the
    // count afterwards.
    std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
    const discovery::SearchRun run = discovery::RunSearch(
        results.data(), std::chrono::seconds(idleSeconds), discovery::DefaultSearchEndpoints());
    notSent = run.notSent;
    // The clamp keeps a negative count from becoming a huge size, and a larger one from adding
    // blank records.
    results.resize(static_cast<size_t>(std::clamp(run.count, 0, MAX_SEARCH_RESULTS)));
    return results;
}

std::vector<onvifsearch::FoundCamera> SearchCameras(int idleSeconds, std::string& notSent) {
    onvifsearch::CameraSearchRun run = onvifsearch::RunCameraSearch(
        std::chrono::seconds(idleSeconds), onvifsearch::DefaultCameraEndpoints());
    notSent = run.notSent;
    return std::move(run.cameras);
}

std::string SearchNotSent(const std::string& why) {
    return "the search sent nothing: " + why;
}

}  // namespace lt::cli
