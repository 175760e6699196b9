#include "app/notes.h"

namespace {

std::string Devices(int count) {
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

}  // namespace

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
    return "Nothing was sent: " + reason + ".";
}

std::string SearchEndNote(int found) {
    return found > 0 ? Devices(found) + " found" : std::string("No devices found");
}

std::string AddedNote(int added) {
    return Devices(added) + " added to the device list.";
}

std::string UpgradingNote(int count) {
    return "Upgrading " + Devices(count) + "…";
}
