/*
 * Connects the main window to its search session: it starts a search, shows how far it is and
 * takes over what it found. StartSearch locks the buttons and OnSearchStarted sets a one-second
 * timer for the clock in the hint. OnSearchFinished stops that timer, unlocks the buttons and
 * refills the list. KnownDetailsOfListedDevices gives the ONVIF search what the listed devices
 * have already told.
 */
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "device/upgrade_device.h"
#include "discovery/search_socket.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/win_api.h"

using lt::discovery::SearchEndpoints;

namespace {

constexpr const char* SHORT_BUFFER_HINT = "Search buffer too small: replies may be lost";
constexpr const char* SHORT_BUFFER_TIP =
    "The kernel gave the search less than 4 MiB of receive buffer. Raise "
    "net.core.rmem_max to 4194304 (the package's sysctl.d file does so).";

}  // namespace

void CMainSearchWnd::SetSearchEndpointsForTests(const SearchEndpoints& endpoints,
                                                std::chrono::milliseconds idle,
                                                std::optional<SearchEndpoints> cameras) {
    m_search.SetEndpointsForTests(endpoints, idle, cameras);
}

lt::onvifsearch::KnownDetailsAt CMainSearchWnd::KnownDetailsOfListedDevices() const {
    // The returned lookup shares ownership of this copy, so it needs neither the list nor its
    // devices once this method has returned.
    auto known =
        std::make_shared<std::unordered_map<std::string, lt::onvifsearch::KnownDetails>>();
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        const DeviceRecord record = device->RecordCopy();
        // A device whose MAC is still empty is left out, so a lookup of its address gives nullopt
        // rather than empty details.
        if (!lt::discovery::FieldText(record.mac).empty()) {
            // If two devices share an address, emplace keeps the details of the first.
            known->emplace(std::string(lt::discovery::FieldText(record.ip)),
                           lt::onvifsearch::KnownDetails{
                               std::string(lt::discovery::FieldText(record.mac)),
                               std::string(lt::discovery::FieldText(record.version))});
        }
    }
    return [known](std::string_view ip) -> std::optional<lt::onvifsearch::KnownDetails> {
        const auto found = known->find(std::string(ip));
        return found == known->end() ? std::nullopt : std::optional(found->second);
    };
}

void CMainSearchWnd::StartSearch() {
    // Only one search runs at a time; a second request is dropped before any button is touched.
    if (m_search.IsRunning()) {
        return;
    }
    if (m_controls.searchBtn != nullptr) {
        m_controls.searchBtn->SetEnabled(false);
    }
    if (m_controls.modifyBtn != nullptr) {
        m_controls.modifyBtn->SetEnabled(false);
    }
    m_search.Start();
}

void CMainSearchWnd::OnSearchStarted() {
    ShowSearchNote(SearchingNote(0));
    // A search that datagrams keep open may run for half a minute: the hint
    // shows it is still running.
    SetTimer(m_hWnd, SEARCH_CLOCK_TIMER, 1000);
}

void CMainSearchWnd::OnSearchProgress(int /*found*/) {
    ShowSearchClock();
}

void CMainSearchWnd::ShowSearchClock() {
    // A tick that comes after the end would overwrite the end note, so it just stops the timer.
    if (!m_search.IsRunning()) {
        KillTimer(m_hWnd, SEARCH_CLOCK_TIMER);
        return;
    }
    ShowSearchNote(SearchingNote(m_search.Found(), m_search.SecondsSoFar()));
}

void CMainSearchWnd::OnSearchFinished(const std::string& notSent) {
    KillTimer(m_hWnd, SEARCH_CLOCK_TIMER);
    // What could not be sent takes the place of the result count, which would otherwise look
    // complete.
    ShowSearchNote(notSent.empty() ? SearchEndNote(m_search.ResultCount())
                                   : SearchNotSentNote(notSent));
    if (m_controls.searchBtn != nullptr) {
        m_controls.searchBtn->SetEnabled(true);
    }
    // Upgrade mode keeps the working list as the batch found it.
    if (m_controls.modifyBtn != nullptr && !m_batch.IsRunning()) {
        m_controls.modifyBtn->SetEnabled(true);
    }
    // The header box is cleared before the refill, so that an old tick does not stand over new
    // results.
    if (m_controls.searchCheckBox != nullptr) {
        m_controls.searchCheckBox->SetCheck(false, false);
    }
    RefillSearchList();
    FollowMovedDevices();
    // A smaller receive buffer than the search asks for can lose replies of
    // a large LAN; the hint says so, and how to raise the limit.
    if (lt::discovery::SearchReceiveBufferShort()) {
        // A layout without this label, or with another kind of control by that name, goes without
        // the warning.
        if (auto* hint = dynamic_cast<CLabelUI*>(m_paintManager->FindControl("hinttext"))) {
            hint->SetText(SHORT_BUFFER_HINT);
            hint->SetToolTip(SHORT_BUFFER_TIP);
            // A warning is better cut than dropped: its tooltip has it whole.
            hint->SetDropWhenCut(false);
        }
    }
}
