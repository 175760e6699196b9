#include "app/questions.h"

#include "toolkit/dialogs.h"

bool ConfirmFactoryRestore(HWND owner, const std::string& ip) {
    const std::string question =
        "Restore factory settings of " + ip + "? Its configuration will be lost.";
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
