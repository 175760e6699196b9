#pragma once

#include <string>

// The short notes the pages' hint labels show, in place of silence.
// `seconds` the search has run so far, shown once it is one or more.
std::string SearchingNote(int found, int seconds = 0);
std::string SearchEndNote(int found);
// After an add that listed `added` devices.
std::string AddedNote(int added);
// While a batch upgrades `count` devices.
std::string UpgradingNote(int count);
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
inline constexpr const char* UPGRADE_ENDED = "The upgrade batch has ended.";
