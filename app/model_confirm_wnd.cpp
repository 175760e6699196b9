/*
 * Runs the dialog in which the user confirms one firmware file for each camera model before a
 * batch. The constructor copies the caller's groups into m_choices, OnCreate builds a row of
 * controls for them, and Refresh carries the tick boxes back into that copy and lets
 * ModelChoiceProblem decide whether OK is enabled. A tick or a newly chosen file leads to Refresh
 * again. The caller's vector is written only on OK, just before the window closes, so a cancel
 * leaves it as it was.
 */
#include "app/model_confirm_wnd.h"

#include <filesystem>
#include <system_error>

#include "toolkit/dialog_builder.h"
#include "toolkit/dialogs.h"

namespace {

// Pairs of shown text and pattern, split by '|' and closed by '||'. The first pair admits any
// file.
constexpr const char* IMAGE_FILTER =
    " All Files (*.*)|*.*|Upgrade Files (*.bin)|*.bin|Upgrade Files (*.img)|*.img||";
// The parts of the dialog that are always there, each model's row with the
// gap above it, and a line that shows only when it has something to say.
constexpr int FIXED_HEIGHT = 166;
constexpr int ROW_HEIGHT = 58 + 6;
constexpr int LINE_HEIGHT = 20;

// Two names of one file count as one: a link or another spelling of the
// path must not let one image reach two models.
bool SameFile(const std::string& a, const std::string& b) {
    // The error_code overloads report a missing or unreadable file without throwing. equivalent()
    // follows links but needs existing files; when it fails, the comparison of normalized paths
    // below still matches two spellings, such as "a/../fw.bin" and "fw.bin".
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) {
        return true;
    }
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// A count with its noun: 1 gives "1 camera", 0 and 2 give "0 cameras" and "2 cameras".
std::string CountText(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string ModelName(const ModelGroup& group) {
    // Without a maker the model stands alone, so the name gets no leading space.
    if (group.manufacturer.empty()) {
        return group.model;
    }
    return group.manufacturer + " " + group.model;
}

// Returns the first problem in list order, so the user is told one thing at a time. Unconfirmed
// groups are skipped: they may lack a file or share one with another group.
std::string ModelChoiceProblem(const std::vector<ModelGroup>& groups, bool nativeDevicesToo) {
    bool anyConfirmed = false;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].confirmed) {
            continue;
        }
        anyConfirmed = true;
        if (groups[i].file.empty()) {
            return "Choose a file for " + ModelName(groups[i]) + ".";
        }
        // Looking back at earlier groups is enough to test each pair once: with groups 0 and 2
        // confirmed on one file, the clash shows at i = 2, j = 0. Both paths are non-empty here,
        // as a confirmed group without a file has already returned.
        for (size_t j = 0; j < i; ++j) {
            if (groups[j].confirmed && SameFile(groups[j].file, groups[i].file)) {
                return "One file goes to one model: " + ModelName(groups[j]) + " and " +
                       ModelName(groups[i]) + " have the same file.";
            }
        }
    }
    // Native devices alone are enough for a batch, so with them no model needs a tick.
    if (!anyConfirmed && !nativeDevicesToo) {
        return "Tick a model to upgrade its cameras.";
    }
    return {};
}

int CModelConfirmWnd::HeightFor(size_t groups, int unknown, int native) {
    // Two groups with one unknown camera and no native device need 166 + 2 * 64 + 20 = 314. An
    // extra line adds its height once, however large its count.
    return FIXED_HEIGHT + static_cast<int>(groups) * ROW_HEIGHT +
           (unknown > 0 ? LINE_HEIGHT : 0) + (native > 0 ? LINE_HEIGHT : 0);
}

CModelConfirmWnd::CModelConfirmWnd(std::vector<ModelGroup>* groups, int unknown, int native)
    : m_groups(groups), m_choices(*groups), m_unknown(unknown), m_native(native) {
    // Ticks that came in with the groups are dropped, so each confirmation is given in this
    // dialog. The offered file names stay.
    for (ModelGroup& choice : m_choices) {
        choice.confirmed = false;
    }
}

LPCTSTR CModelConfirmWnd::WindowClassName() const {
    return "model_confirm_wnd";
}

LRESULT CModelConfirmWnd::OnCreate() {
    // Must come first: the steps below use the control pointers that CONTROLS names, and each of
    // them is tested for null before it is used.
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    SetKeyButtons(m_okBtn, m_cancelBtn);
    AddRows();
    if (m_unknownLabel != nullptr && m_unknown > 0) {
        m_unknownLabel->SetText(
            (CountText(m_unknown, "camera", "cameras") +
             " whose model is not known yet (not logged in) cannot be confirmed and get nothing.")
                .c_str());
        m_unknownLabel->SetVisible(true);
    }
    if (m_nativeLabel != nullptr && m_native > 0) {
        m_nativeLabel->SetText((CountText(m_native, "native device gets", "native devices get") +
                                " the window's file, checked by its kind tag.")
                                   .c_str());
        m_nativeLabel->SetVisible(true);
    }
    // Sets the first state of the hint and OK. No box is ticked yet, so OK starts enabled only
    // when there are native devices.
    Refresh();
    return 0;
}

void CModelConfirmWnd::AddRows() {
    if (m_groupsLayout == nullptr) {
        return;
    }
    for (size_t i = 0; i < m_choices.size(); ++i) {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(GROUP_LAYOUT, nullptr, nullptr, nullptr, nullptr);
        if (root == nullptr) {
            continue;
        }
        Row row;
        // The controls are looked up by their layout names before the renaming below; a control of
        // another class gives null, as a missing one does.
        row.confirm = dynamic_cast<CCheckBoxUI*>(root->FindControlByName("confirmbox"));
        row.file = dynamic_cast<CLabelUI*>(root->FindControlByName("filelbl"));
        row.choose = root->FindControlByName("choosebtn");
        // All rows come from one layout and would carry the same names; the index tells them
        // apart, as in "confirmbox_0" and "confirmbox_1".
        const std::string suffix = "_" + std::to_string(i);
        const ModelGroup& group = m_choices[i];
        if (row.confirm != nullptr) {
            row.confirm->SetName(("confirmbox" + suffix).c_str());
            const std::string text = ModelName(group) + " \u00B7 " +
                                     CountText(group.count, "camera", "cameras") +
                                     ": the file is for this model";
            row.confirm->SetText(text.c_str());
            row.confirm->SetAccessibleName(("Confirm the file for " + ModelName(group)).c_str());
        }
        if (row.choose != nullptr) {
            row.choose->SetName(("choosebtn" + suffix).c_str());
            row.choose->SetAccessibleName(("Choose a file for " + ModelName(group)).c_str());
        }
        if (row.file != nullptr) {
            row.file->SetName(("filelbl" + suffix).c_str());
        }
        // A root that was not added still belongs to this function and is deleted here. The row is
        // stored only after a successful Add, so m_rows keeps no pointer into a deleted tree.
        if (!m_groupsLayout->Add(root)) {
            delete root;
            continue;
        }
        m_rows.push_back(row);
    }
    // A row that could not be built cannot be confirmed; keep the two in step.
    m_choices.resize(m_rows.size());
}

// Null both for an index past the last row and for a row whose layout lacks the box.
CCheckBoxUI* CModelConfirmWnd::ConfirmBox(size_t index) const {
    return index < m_rows.size() ? m_rows[index].confirm : nullptr;
}

CControlUI* CModelConfirmWnd::ChooseButton(size_t index) const {
    return index < m_rows.size() ? m_rows[index].choose : nullptr;
}

CLabelUI* CModelConfirmWnd::FileLabel(size_t index) const {
    return index < m_rows.size() ? m_rows[index].file : nullptr;
}

// `index` is not checked here; HandleNotification passes only indexes of m_rows. The dialog is
// given the present file, and if it returns false both file and tick stay as they are.
void CModelConfirmWnd::ChooseFileFor(size_t index) {
    CDuiString path(m_choices[index].file);
    if (!ShowOpenFileDialog(m_hWnd, IMAGE_FILTER, path)) {
        return;
    }
    m_choices[index].file = path.GetData();
    // A new file is a new question: its model is confirmed anew.
    m_choices[index].confirmed = false;
    // The box has to be cleared before Refresh, which copies its state into `confirmed` and would
    // otherwise bring the old tick back.
    if (m_rows[index].confirm != nullptr) {
        m_rows[index].confirm->SetCheck(false, false);
    }
    Refresh();
}

// Brings m_choices, the file labels, the hint and OK into step. For the ticks the box is the
// source and `confirmed` the copy; a row without a box keeps the false set by the constructor.
void CModelConfirmWnd::Refresh() {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const std::string& file = m_choices[i].file;
        if (m_rows[i].file != nullptr) {
            // The label shows only the last part of the path, "fw.bin" for "/images/fw.bin"; the
            // tooltip holds the whole path.
            const std::string name = std::filesystem::path(file).filename().string();
            m_rows[i].file->SetText(file.empty() ? "No file chosen" : name.c_str());
            m_rows[i].file->SetToolTip(file.c_str());
        }
        if (m_rows[i].confirm != nullptr) {
            m_choices[i].confirmed = m_rows[i].confirm->GetCheck();
        }
    }
    // Judged only after the loop, once every tick has been read; an empty text means the choices
    // can start a batch.
    const std::string problem = ModelChoiceProblem(m_choices, m_native > 0);
    if (m_hintLabel != nullptr) {
        m_hintLabel->SetText(problem.c_str());
    }
    if (m_okBtn != nullptr) {
        m_okBtn->SetEnabled(problem.empty());
    }
}

void CModelConfirmWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.pSender == nullptr) {
        return;
    }
    // The sender is not looked at, since Refresh reads all boxes anyway.
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        Refresh();
        return;
    }
    if (msg.sType != DUI_MSGTYPE_CLICK) {
        return;
    }
    if (msg.pSender == m_okBtn && m_okBtn->IsEnabled()) {
        // Reads the boxes once more so that the copy handed over matches what is on screen. The
        // groups are written before Close, so they are complete when the caller sees IDOK.
        Refresh();
        *m_groups = m_choices;
        Close(IDOK);
    } else if (msg.pSender == m_cancelBtn) {
        Close(IDCANCEL);
    } else {
        // Finds the row by its button; a click from any other control matches none and is ignored.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (msg.pSender == m_rows[i].choose) {
                ChooseFileFor(i);
                return;
            }
        }
    }
}
