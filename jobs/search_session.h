#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/upgrade_device.h"
#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "discovery/search_engine.h"
#include "onvifsearch/camera_search.h"
#include "onvifsearch/search_rows.h"

namespace lt::jobs {

// Runs `work` on the owner's thread later; false (and `work` dropped) once
// the owner is gone. The window hands in its UI poster.
using PostToOwner = std::function<bool(std::function<void()>)>;

// What a search session tells its owner, on the owner's thread.
class SearchListener {
public:
    virtual ~SearchListener() = default;
    // A search starts, with its results emptied; its thread is not made yet.
    virtual void OnSearchStarted() = 0;
    // `found` devices have answered so far.
    virtual void OnSearchProgress(int found) = 0;
    // The search ended and its results are in place; `notSent`, when not
    // empty, says why it could send nothing.
    virtual void OnSearchFinished(const std::string& notSent) = 0;
};

// The user's search and its results, and where the devices' look-up of
// their details searches. The ONVIF search runs beside the native one, and
// its cameras join the results: after the native devices, a device that
// answered both once (onvifsearch/search_rows.h). A search runs on a thread of its own that touches
// nothing of the session: it searches into a table of its own and posts the
// results to the owner's thread, where a search that a later one replaced
// is dropped. Everything else runs on the owner's thread.
class SearchSession {
public:
    SearchSession(SearchListener& listener, PostToOwner post);
    SearchSession(const SearchSession&) = delete;
    SearchSession& operator=(const SearchSession&) = delete;

    // For tests only: searches go to these endpoints and a search run ends
    // after `idle` without a reply; the ONVIF search goes to `cameras`, and
    // without them none runs. The program never calls this.
    void SetEndpointsForTests(const lt::discovery::SearchEndpoints& endpoints,
                              std::chrono::milliseconds idle,
                              std::optional<lt::discovery::SearchEndpoints> cameras = std::nullopt);
    // What the owner knows of the devices at their addresses (from their
    // logins), taken once at each search's end: a camera row shows it, and
    // a known MAC matches a camera with a native device.
    using KnownDetailsSource = std::function<lt::onvifsearch::KnownDetailsAt()>;
    void SetKnownDetails(KnownDetailsSource source) { m_known = std::move(source); }
    // True once SetEndpointsForTests was called.
    bool HasTestEndpoints() const { return m_testEndpoints; }
    const lt::discovery::SearchEndpoints& Endpoints() const { return m_endpoints; }
    std::chrono::milliseconds Idle() const { return m_idle; }
    // The look-up of details for a device listed now: the test endpoints'
    // search, or none (the device's own default) without them.
    DetailsSearch DetailsSearchForDevices() const;

    // Empties the results and starts a search; false when one runs already.
    bool Start();
    bool IsRunning() const { return m_running; }
    // The devices that answered the running search so far.
    int Found() const { return m_found; }
    // Whole seconds since the running search started.
    int SecondsSoFar() const;

    // The results of the last search: the native devices in the order they
    // came, then the cameras; at most MAX_SEARCH_RESULTS in all.
    int ResultCount() const { return m_resultCount; }
    // How a result was found; native for one beyond the search's (a result
    // put in by SetResults).
    struct ResultProtocol {
        lt::discovery::ProtocolKind protocol = lt::discovery::ProtocolKind::Native;
        bool alsoOnvif = false;  // a native device that answered the ONVIF search too
    };
    ResultProtocol ResultProtocolAt(int index) const {
        return index >= 0 && static_cast<size_t>(index) < m_protocols.size()
                   ? m_protocols[static_cast<size_t>(index)]
                   : ResultProtocol{};
    }
    // The protocol of each result, for the list and the export.
    std::vector<lt::discovery::ProtocolKind> ResultProtocols() const;
    const DeviceRecord* Results() const { return m_results.data(); }
    // A result the user changed (a new address written to the device).
    DeviceRecord* MutableResult(int index) { return &m_results[static_cast<size_t>(index)]; }
    // Puts the results in the order of `order`, positions of the results
    // as they are (a sort of the list); each keeps the protocol it was
    // found by. An order that is no permutation of them changes nothing.
    void Reorder(std::span<const int> order);
    // Puts `records` into the results as a finished search does (tests and
    // benchmarks); at most MAX_SEARCH_RESULTS are kept.
    void SetResults(std::span<const DeviceRecord> records);

private:
    void ShowProgress(uint64_t generation, int found);
    void Finish(uint64_t generation, const DeviceRecord* results, int count,
                const std::string& notSent, std::vector<lt::onvifsearch::FoundCamera> cameras);

    SearchListener& m_listener;
    PostToOwner m_post;
    std::vector<DeviceRecord> m_results;
    std::vector<ResultProtocol> m_protocols;
    int m_resultCount = 0;
    KnownDetailsSource m_known;
    lt::discovery::SearchEndpoints m_endpoints;
    // Where the ONVIF search goes; none runs without.
    std::optional<lt::discovery::SearchEndpoints> m_cameraEndpoints;
    std::chrono::milliseconds m_idle{6000};
    bool m_testEndpoints = false;
    bool m_running = false;
    uint64_t m_generation = 0;
    std::chrono::steady_clock::time_point m_startedAt;
    int m_found = 0;
};

// Waits until every search thread has ended, or `limit` has passed; true
// when none is left (for tests and the end of the program). A session may
// be freed while its search still runs.
bool WaitForSearchThreads(std::chrono::milliseconds limit);

}  // namespace lt::jobs
