#pragma once

#include <chrono>
#include <optional>
#include <string>

// The short notes the pages' hint labels show, in place of silence.
// `seconds` the search has run so far, shown once it is one or more.
std::string SearchingNote(int found, int seconds = 0);
std::string SearchEndNote(int found);
// After an add that listed `added` devices.
std::string AddedNote(int added);
// While a batch upgrades `count` devices; with the transfers' time left
// once it is known ("about 3 min left").
std::string UpgradingNote(int count, std::optional<std::chrono::seconds> left = std::nullopt);
// A search whose request could not go out found nothing, for `reason`.
std::string SearchNotSentNote(const std::string& reason);

inline constexpr const char* NOTHING_TICKED_TO_ADD = "Tick devices in the results first.";
inline constexpr const char* TICKED_ALREADY_LISTED =
    "The ticked devices are already in the device list.";
inline constexpr const char* ADDRESS_ALREADY_LISTED =
    "A device at this address is already in the device list.";
inline constexpr const char* NOTHING_TICKED_TO_UPGRADE =
    "Tick the devices to upgrade in the device list first.";
inline constexpr const char* SITE_LOADING = "Loading site… Devices can be added once it is listed.";
inline constexpr const char* NOTHING_TICKED_TO_ASSIGN =
    "Tick the devices to give new addresses in the results first.";
// The native change frame goes by MAC to devices that answer the native
// search; an ONVIF camera takes its change through its own service, once
// listed.
inline constexpr const char* ONVIF_NETWORK_FROM_DEVICE_LIST =
    "An ONVIF camera's network is changed from the device list: add it first.";
inline constexpr const char* ONVIF_NOT_ASSIGNED =
    "ONVIF cameras are left out: their addresses are changed from the device list.";
inline constexpr const char* NOTHING_TICKED_IN_DEVICES =
    "Tick devices in the device list first.";
// After a copy to the clipboard of `what` ("192.168.77.11").
std::string CopiedNote(const std::string& what);
// When no browser could be started for `url`.
std::string NoBrowserNote(const std::string& url);
// After Restart Ticked: `started` restarts, `left` ticked devices offline or
// busy and left alone.
std::string RestartTickedNote(int started, int left);
// After Change Login…: `changed` devices log in again with the new login;
// `left`, in a running upgrade, take it at their next login.
std::string LoginChangedNote(int changed, int left);
// A ticked device that was offline at the Upgrade click.
inline constexpr const char* NOT_STARTED_OFFLINE = "Not started: offline";
inline constexpr const char* UPGRADE_ENDED = "The upgrade batch has ended.";
