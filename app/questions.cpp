/*
 * Builds the program's Yes/No questions and shows each in a message box owned by the given window.
 * The result is true for IDYES alone; any other answer counts as No. The wording follows the
 * arguments, such as one device or several, so that the user sees what the answer will touch.
 */
#include "app/questions.h"

#include "toolkit/dialogs.h"

bool ConfirmFactoryRestore(HWND owner, const std::string& ip, bool keepsNetwork) {
    std::string question =
        "Restore factory settings of " + ip + "? Its configuration will be lost.";
    if (keepsNetwork) {
        question += " Its network settings are kept, so it stays reachable.";
    }
    // MB_DEFBUTTON2 makes No the default, so a hasty Return does not restore the device.
    return MessageBoxA(owner, question.c_str(), REMINDER_CAPTION,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

bool ConfirmQuitDuringUpgrade(HWND owner) {
    return MessageBoxA(owner,
                       "Firmware upgrades are still running. Quit and abandon them?",
                       REMINDER_CAPTION, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

bool ConfirmRestartTicked(HWND owner, int count) {
    const std::string question = count == 1 ? std::string("Restart the ticked device?")
                                            : "Restart the " + std::to_string(count) +
                                                  " ticked devices?";
    return MessageBoxA(owner, question.c_str(), REMINDER_CAPTION,
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool AskSkipDevicesOnVersion(HWND owner, const std::string& version,
                             const std::vector<std::string>& addresses) {
    // Keeps the box readable: 11 addresses show the first 8 and then " and 3 more", while exactly
    // 8 show no rest.
    constexpr size_t NAMED = 8;
    std::string list;
    for (size_t i = 0; i < addresses.size() && i < NAMED; ++i) {
        list += (i == 0 ? "" : ", ") + addresses[i];
    }
    if (addresses.size() > NAMED) {
        list += " and " + std::to_string(addresses.size() - NAMED) + " more";
    }
    // The verb changes with the number too: "1 ticked device already runs", but "2 ticked devices
    // already run".
    const std::string question =
        (addresses.size() == 1 ? std::string("1 ticked device already runs version ")
                               : std::to_string(addresses.size()) +
                                     " ticked devices already run version ") +
        version + ": " + list + ". Leave them out of the upgrade?";
    return MessageBoxA(owner, question.c_str(), REMINDER_CAPTION,
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}
