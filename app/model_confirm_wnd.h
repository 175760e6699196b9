#pragma once

#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/container.h"
#include "toolkit/label.h"
#include "ui/layout_window.h"

// An ONVIF firmware image names no device kind, so nothing in the file
// tells which cameras it fits. Before a batch sends one, the user confirms
// a file for each model of the ticked ONVIF cameras (maker and model as
// their logins told them); a model left unconfirmed gets nothing, and no
// file goes to two models.

// The ticked ONVIF cameras of one maker and model.
struct ModelGroup {
    std::string manufacturer;
    std::string model;
    int count = 0;
    // In: the file offered; out: the file chosen.
    std::string file;
    // Out: the user confirmed `file` for this model.
    bool confirmed = false;
};

// "Northgate Optics NG-H7".
std::string ModelName(const ModelGroup& group);

// Why the choices cannot start a batch, for the dialog's hint line; empty
// when they can: every confirmed model has a file, no two confirmed models
// share one, and something is upgraded (a confirmed model, or native
// devices beside them).
std::string ModelChoiceProblem(const std::vector<ModelGroup>& groups, bool nativeDevicesToo);

// The modal dialog that lists the groups, each with its count, its file, a
// button to choose another and a tick box (unticked) that confirms the file
// for the model. Cameras whose model is not known yet are counted and
// named as left out. OK is enabled only when ModelChoiceProblem has
// nothing to say; it writes the choices back into `*groups` and closes
// with IDOK, cancel closes with IDCANCEL and changes nothing. The object
// deletes itself once its window is gone; `groups` must outlive it.
class CModelConfirmWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 600;
    static constexpr const char* LAYOUT = "model_confirm.xml";
    // One group's row, built once per group into "groupslayout".
    static constexpr const char* GROUP_LAYOUT = "model_confirm_group.xml";
    static const lt::ui::ControlBinding<CModelConfirmWnd> CONTROLS[];

    // The height that shows `groups` rows and, as the constructor's counts
    // ask, the lines on cameras of unknown model and on native devices.
    static int HeightFor(size_t groups, int unknown = 0, int native = 0);

    // `unknown`: ticked ONVIF cameras whose model is not known yet;
    // `native`: the native devices of the batch, which keep their own check.
    CModelConfirmWnd(std::vector<ModelGroup>* groups, int unknown, int native);

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

    // For tests: group `index`'s row controls.
    CCheckBoxUI* ConfirmBox(size_t index) const;
    CControlUI* ChooseButton(size_t index) const;
    CLabelUI* FileLabel(size_t index) const;

private:
    struct Row {
        CCheckBoxUI* confirm = nullptr;
        CLabelUI* file = nullptr;
        CControlUI* choose = nullptr;
    };

    LRESULT OnCreate() override;
    void AddRows();
    void ChooseFileFor(size_t index);
    void Refresh();

    std::vector<ModelGroup>* m_groups;
    // The choices while the dialog is open; written back on OK only.
    std::vector<ModelGroup> m_choices;
    std::vector<Row> m_rows;
    int m_unknown;
    int m_native;
    CContainerUI* m_groupsLayout = nullptr;
    CLabelUI* m_unknownLabel = nullptr;
    CLabelUI* m_nativeLabel = nullptr;
    CLabelUI* m_hintLabel = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
};

inline const lt::ui::ControlBinding<CModelConfirmWnd> CModelConfirmWnd::CONTROLS[] = {
    lt::ui::Bind<&CModelConfirmWnd::m_okBtn>("okbtn"),
    lt::ui::Bind<&CModelConfirmWnd::m_cancelBtn>("cancelbtn"),
    lt::ui::Bind<&CModelConfirmWnd::m_groupsLayout>("groupslayout"),
    lt::ui::Bind<&CModelConfirmWnd::m_unknownLabel>("unknownlbl"),
    lt::ui::Bind<&CModelConfirmWnd::m_nativeLabel>("nativelbl"),
    lt::ui::Bind<&CModelConfirmWnd::m_hintLabel>("hintlbl"),
};
