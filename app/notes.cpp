/*
 * Builds the short status texts for searches, upgrades, restarts and login changes. The functions
 * keep no state: each makes its text from its arguments alone, fits the wording to one or several
 * devices and leaves out parts that have nothing to tell.
 */
#include "app/notes.h"

#include <algorithm>

namespace {

std::string Devices(int count) {
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

}  // namespace

// The separator depends on whether a time stands before the count: (2, 5) gives "Searching… 5 s, 2
// devices", (2, 0) gives "Searching… 2 devices".
std::string SearchingNote(int found, int seconds) {
    std::string text = "Searching…";
    if (seconds > 0) {
        text += " " + std::to_string(seconds) + " s";
    }
    if (found > 0) {
        text += (seconds > 0 ? ", " : " ") + Devices(found);
    }
    return text;
}

std::string SearchNotSentNote(const std::string& reason) {
    // The full stop is added here, so `reason` comes without one.
    return "Nothing was sent: " + reason + ".";
}

std::string SearchEndNote(int found) {
    return found > 0 ? Devices(found) + " found" : std::string("No devices found");
}

std::string AddedNote(int added) {
    return Devices(added) + " added to the device list.";
}

std::string UpgradingNote(int count, std::optional<std::chrono::seconds> left) {
    std::string note = "Upgrading " + Devices(count) + "…";
    if (left) {
        const long long s = left->count();
        // Below a minute the seconds are shown, at least 1, so 0 reads "About 1 s left". From 60
        // on, adding 30 rounds to the nearest minute: 89 gives 1 min, 90 gives 2 min.
        note += s < 60 ? " About " + std::to_string(std::max(1LL, s)) + " s left."
                       : " About " + std::to_string((s + 30) / 60) + " min left.";
    }
    return note;
}

std::string CopiedNote(const std::string& what) {
    return "Copied " + what + " to the clipboard.";
}

std::string NoBrowserNote(const std::string& url) {
    // Nothing after the address: a copy of it takes no stray full stop.
    return "No web browser could be started. The page is at " + url;
}

std::string RestartTickedNote(int started, int left) {
    std::string note = "Restarting " + std::to_string(started) +
                       (started == 1 ? " device." : " devices.");
    if (left > 0) {
        note += " " + std::to_string(left) + (left == 1 ? " is" : " are") +
                " offline or busy and left alone.";
    }
    return note;
}

std::string LoginChangedNote(int changed, int left) {
    std::string note = std::to_string(changed) + (changed == 1 ? " device logs" : " devices log") +
                       " in again with the new login.";
    if (left > 0) {
        // The verb ending goes the other way from the noun's: "1 upgrading takes it", "2 upgrading
        // take it".
        note += " " + std::to_string(left) + " upgrading take" + (left == 1 ? "s" : "") +
                " it at the next login.";
    }
    return note;
}
