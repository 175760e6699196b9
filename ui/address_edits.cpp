#include "ui/address_edits.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "discovery/address_text.h"
#include "discovery/device_record.h"

namespace lt::ui {

std::string EditText(const CEditUI* edit) {
    return edit != nullptr ? std::string(edit->GetText()) : std::string();
}

void SetEditText(CEditUI* edit, std::string_view text) {
    if (edit != nullptr) {
        edit->SetText(std::string(text).c_str());
    }
}

void MarkEditBorder(CEditUI* edit, bool passed) {
    if (edit != nullptr) {
        edit->SetBorderColor(passed ? EDIT_PASSED_BORDER : EDIT_FAILED_BORDER);
    }
}

bool CanonicalAddress(const CEditUI* edit, char (&out)[16]) {
    const std::string typed = EditText(edit);
    // The canonical text is never longer than what was read; room for at
    // least a full dotted quad all the same.
    std::vector<char> buffer(std::max<size_t>(typed.size(), 15) + 1, '\0');
    std::memcpy(buffer.data(), typed.data(), typed.size());
    if (!NormalizeDottedQuad(buffer.data())) {
        return false;
    }
    lt::discovery::SetFieldText(out, buffer.data());
    return true;
}

}  // namespace lt::ui
