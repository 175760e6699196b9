// Builds every layout of the built skin archive and checks what the windows
// rely on: each control they look up by name exists once with the right kind
// (for the dialogs, the very tables the windows bind their members from),
// the list headers carry the columns the rows are made for, the kind box
// lists its entries in index order, and the menus carry their commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QFont>

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/label.h"
#include "toolkit/container.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "app/activity_log_wnd.h"
#include "app/model_confirm_wnd.h"
#include "app/ntp_server_wnd.h"
#include "app/user_info_wnd.h"
#include "ui/control_factory.h"
#include "ui/device_local_info_wnd.h"
#include "ui/network_config_wnd.h"
#include "ui/tests/control_tree.h"

namespace {

struct NamedControl {
    const char* name;
    const char* kind;                   // GetClass(), or null where `fits` decides
    bool (*fits)(CControlUI*) = nullptr;  // a window's binding: the member's class
};

// The names and classes a window binds from its table.
template <class Window, std::size_t N>
std::vector<NamedControl> BoundBy(const lt::ui::ControlBinding<Window> (&controls)[N]) {
    std::vector<NamedControl> named;
    for (const lt::ui::ControlBinding<Window>& binding : controls) {
        named.push_back(NamedControl{binding.name, nullptr, binding.fits});
    }
    return named;
}

struct LayoutCase {
    const char* file;
    bool withFactory;  // the main layout is built with the page factory
    int width;         // the size the window is created with
    int height;
    std::vector<NamedControl> controls;
};

const LayoutCase LAYOUTS[] = {
    {"mvx_uiskin.xml",
     true,
     1043,
     703,
     {
         {"minbtn", "ButtonUI"},
         {"closebtn", "ButtonUI"},
         {"scanbtn", "ButtonUI"},
         {"searchbtn", "ButtonUI"},
         {"addsearchbtn", "ButtonUI"},
         {"modifybtn", "ButtonUI"},
         {"addmanualbtn", "ButtonUI"},
         {"deleteallbtn", "ButtonUI"},
         {"stopupgradebtn", "ButtonUI"},
         {"upgradeallbtn", "ButtonUI"},
         {"pathedit", "EditUI"},
         {"iptext", "LabelUI"},
         {"ipedit", "EditUI"},
         {"dataportedit", "EditUI"},
         {"httpportedit", "EditUI"},
         {"useredit", "EditUI"},
         {"pwdedit", "EditUI"},
         {"versionedit", "EditUI"},
         {"searchcheckbox", "CheckBoxUI"},
         {"devicelistcheckbox", "CheckBoxUI"},
         {"searchlistctrl", "ListUI"},
         {"deviceslistctrl", "ListUI"},
         {"devtypecombo", "ComboUI"},
         {"tabctrl", "TabLayoutUI"},
         {"searchmenubtn", "OptionUI"},
         {"manualmenubtn", "OptionUI"},
         {"sitebtn", "ButtonUI"},
         {"sitetext", "LabelUI"},
     }},
    {CActivityLogWnd::LAYOUT, false, CActivityLogWnd::WIDTH, CActivityLogWnd::HEIGHT,
     BoundBy(CActivityLogWnd::CONTROLS)},
    {CNetWorkConfigWnd::LAYOUT, false, CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT,
     BoundBy(CNetWorkConfigWnd::CONTROLS)},
    {CUserInfoWnd::LAYOUT, false, CUserInfoWnd::WIDTH, CUserInfoWnd::HEIGHT,
     BoundBy(CUserInfoWnd::CONTROLS)},
    {CDeviceLocalInfoWnd::LAYOUT, false, CDeviceLocalInfoWnd::WIDTH, CDeviceLocalInfoWnd::HEIGHT,
     BoundBy(CDeviceLocalInfoWnd::CONTROLS)},
    {CModelConfirmWnd::LAYOUT, false, CModelConfirmWnd::WIDTH, CModelConfirmWnd::HeightFor(2),
     BoundBy(CModelConfirmWnd::CONTROLS)},
    {CNtpServerWnd::LAYOUT, false, CNtpServerWnd::WIDTH, CNtpServerWnd::HEIGHT,
     BoundBy(CNtpServerWnd::CONTROLS)},
    {CModelConfirmWnd::GROUP_LAYOUT,
     false,
     560,
     58,
     {{"confirmbox", "CheckBoxUI"}, {"filelbl", "LabelUI"}, {"choosebtn", "ButtonUI"}}},
};

struct MenuCase {
    const char* file;
    std::set<std::string> commands;
};

const MenuCase MENUS[] = {
    {"menu_remote.xml",
     {"menu_remote_info", "menu_network", "menu_default", "menu_restart", "menu_set_time",
      "menu_change_password", "menu_webpage", "menu_copy_ip", "menu_copy_mac",
      "menu_restart_ticked", "menu_change_login", "menu_remote_delete"}},
    {"menu_local.xml",
     {"menu_local_info", "menu_webpage", "menu_copy_ip", "menu_copy_mac", "menu_restart_ticked",
      "menu_change_login", "menu_local_delete"}},
    {"menu_broadcast.xml", {"menu_network", "menu_webpage", "menu_copy_ip", "menu_copy_mac"}},
    {"menu_site.xml",
     {"menu_site_open", "menu_site_saveas", "menu_site_import", "menu_site_exportdevices",
      "menu_site_exportsearch", "menu_site_exportreport", "menu_site_log"}},
    {"menu_columns.xml", {"menu_column_name", "menu_column_serial", "menu_column_dataport"}},
};

// Points the toolkit at the archive the build made.
class SkinLayouts : public ::testing::Test {
protected:
    void SetUp() override {
        CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
        CPaintManagerUI::SetResourceZip("skin.zip");
    }

    // Builds a layout as its window does, laid out at the window's size.
    std::unique_ptr<CControlUI> Build(const char* file, bool withFactory, int width, int height) {
        CDialogBuilderCallBack factory;
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(
            builder.Create(file, nullptr, withFactory ? &factory : nullptr, &m_manager, nullptr));
        EXPECT_NE(root, nullptr) << file << ": " << builder.GetLastErrorMessage();
        if (root != nullptr) {
            root->SetPos(RECT{0, 0, width, height});
        }
        return root;
    }

    CPaintManagerUI m_manager;
};


// WCAG's relative luminance and contrast ratio of two opaque colours.
double Luminance(DWORD color) {
    auto channel = [](DWORD value) {
        const double c = static_cast<double>(value & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color >> 16) + 0.7152 * channel(color >> 8) + 0.0722 * channel(color);
}

double Contrast(DWORD a, DWORD b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The fill a control's text is drawn on: its own or its nearest ancestor's.
DWORD FillBehind(CControlUI* control, DWORD windowFill) {
    for (CControlUI* c = control; c != nullptr; c = c->GetParent()) {
        if (c->GetBkColor() != 0) {
            return c->GetBkColor();
        }
    }
    return windowFill != 0 ? windowFill : 0xFFFFFFFF;
}

// Every control of the main layout, with each page of its tabs in turn.
template <class Visit>
void ForEachPage(CControlUI* root, const Visit& visit) {
    auto* tabs = dynamic_cast<CTabLayoutUI*>(root->FindControlByName("tabctrl"));
    const int pages = tabs != nullptr ? tabs->GetCount() : 1;
    for (int page = 0; page < pages; ++page) {
        if (tabs != nullptr) {
            EXPECT_TRUE(tabs->SelectItem(page));
        }
        visit(page);
    }
}

std::map<std::string, int> CountNames(CControlUI* root) {
    std::map<std::string, int> counts;
    ForEachControl(root, [&](CControlUI* c) {
        if (!c->GetName().empty()) {
            ++counts[c->GetName()];
        }
    });
    return counts;
}

TEST_F(SkinLayouts, EveryLookedUpControlExistsOnceWithItsKind) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.file);
        std::unique_ptr<CControlUI> root =
            Build(layout.file, layout.withFactory, layout.width, layout.height);
        ASSERT_NE(root, nullptr);
        const std::map<std::string, int> counts = CountNames(root.get());
        for (const NamedControl& expected : layout.controls) {
            SCOPED_TRACE(expected.name);
            CControlUI* control = root->FindControlByName(expected.name);
            ASSERT_NE(control, nullptr);
            if (expected.kind != nullptr) {
                EXPECT_STREQ(control->GetClass(), expected.kind);
            } else {
                EXPECT_TRUE(expected.fits(control)) << control->GetClass();
            }
            // A second control of the same name would hide one from FindControl.
            auto it = counts.find(expected.name);
            EXPECT_EQ(it == counts.end() ? 0 : it->second, 1);
        }
    }
}

TEST_F(SkinLayouts, WindowSettingsComeFromTheLayout) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.file);
        std::unique_ptr<CControlUI> root =
            Build(layout.file, layout.withFactory, layout.width, layout.height);
        ASSERT_NE(root, nullptr);
        // Every window is frameless and is dragged by its own caption.
        EXPECT_GT(m_manager.GetCaptionRect().bottom, 0);
        EXPECT_EQ(m_manager.GetInitSize().cx, layout.width);
        EXPECT_EQ(m_manager.GetInitSize().cy, layout.height);
    }
    Build("mvx_uiskin.xml", true, 1043, 703);
    const RECT sizeBox = m_manager.GetSizeBox();
    EXPECT_GT(sizeBox.left, 0);
    EXPECT_GT(sizeBox.top, 0);
    EXPECT_GT(sizeBox.right, 0);
    EXPECT_GT(sizeBox.bottom, 0);
}

// In the main window a press on anything in the caption that is not a
// "ButtonUI" drags the window, so no other control that takes input may lie
// in the caption rectangle; and the window's own buttons must lie in it.
TEST_F(SkinLayouts, MainCaptionHoldsOnlyButtonsThatTakeInput) {
    std::unique_ptr<CControlUI> root = Build("mvx_uiskin.xml", true, 1043, 703);
    ASSERT_NE(root, nullptr);
    const RECT caption = m_manager.GetCaptionRect();
    const RECT area{caption.left, caption.top, 1043 - caption.right, caption.bottom};
    ForEachControl(root.get(), [&](CControlUI* c) {
        const RECT& rc = c->GetPos();
        const bool overlaps = rc.left < area.right && rc.right > area.left &&
                              rc.top < area.bottom && rc.bottom > area.top;
        if (overlaps && c->IsVisible() && c->IsInteractive()) {
            EXPECT_STREQ(c->GetClass(), "ButtonUI") << "control '" << c->GetName() << "'";
        }
    });
    for (const char* name : {"minbtn", "closebtn", "sitebtn"}) {
        SCOPED_TRACE(name);
        CControlUI* button = root->FindControlByName(name);
        ASSERT_NE(button, nullptr);
        EXPECT_GE(button->GetPos().top, area.top);
        EXPECT_LE(button->GetPos().bottom, area.bottom);
        EXPECT_GT(button->GetWidth(), 0);
    }
}

TEST_F(SkinLayouts, ListHeadersHaveTheRowColumnsAndATickBoxFirst) {
    struct {
        const char* list;
        const char* headerBox;
        int columns;
    } const cases[] = {
        {"searchlistctrl", "searchcheckbox", 6},
        {"deviceslistctrl", "devicelistcheckbox", 7},
    };
    // The window's start size and the smallest size the layout allows.
    const SIZE sizes[] = {{1043, 703}, {900, 600}};
    for (const SIZE size : sizes) {
        std::unique_ptr<CControlUI> root = Build("mvx_uiskin.xml", true, size.cx, size.cy);
        ASSERT_NE(root, nullptr);
        EXPECT_LE(m_manager.GetMinInfo().cx, 900);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.list) + " at width " + std::to_string(size.cx));
            auto* list = dynamic_cast<CListUI*>(root->FindControlByName(c.list));
            ASSERT_NE(list, nullptr);
            CListHeaderUI* header = list->GetHeader();
            ASSERT_NE(header, nullptr);
            EXPECT_GE(header->GetCount(), c.columns);
            EXPECT_TRUE(header->IsVisible());
            // The header tick box sits in the first column, above the row boxes.
            auto* first = dynamic_cast<CContainerUI*>(header->GetItemAt(0));
            ASSERT_NE(first, nullptr);
            EXPECT_NE(first->FindControlByName(c.headerBox), nullptr);
            // Every column shown gets room for its text, and all of them fit
            // the list without running past its right edge; the optional
            // columns start hidden.
            int last = 0;
            for (int i = 1; i < header->GetCount(); ++i) {
                if (!header->GetItemAt(i)->IsOwnVisible()) {
                    continue;
                }
                EXPECT_GE(header->GetItemAt(i)->GetWidth(), 90) << "column " << i;
                last = i;
            }
            EXPECT_EQ(last, c.columns - 1) << "the last column shown";
            EXPECT_LE(header->GetItemAt(last)->GetPos().right, list->GetPos().right);
            EXPECT_EQ(list->GetCount(), 0);
        }
    }
}

TEST_F(SkinLayouts, KindBoxListsNvrDvrIpcInIndexOrder) {
    std::unique_ptr<CControlUI> root = Build("mvx_uiskin.xml", true, 1043, 703);
    ASSERT_NE(root, nullptr);
    auto* combo = dynamic_cast<CComboUI*>(root->FindControlByName("devtypecombo"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 3);
    const char* const kinds[] = {"NVR", "DVR", "IPC"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(combo->GetItemAt(i)->GetText(), kinds[i]) << "entry " << i;
    }
    EXPECT_EQ(combo->SelectedIndex(), 0);
}

TEST_F(SkinLayouts, PasswordFieldsAreMasked) {
    struct {
        const char* file;
        bool withFactory;
        const char* edit;
    } const cases[] = {
        {"mvx_uiskin.xml", true, "pwdedit"},
        {"device_info.xml", false, "pwdedit"},
        {"user_info.xml", false, "pwd_edit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<CControlUI> root = Build(c.file, c.withFactory, 800, 600);
        ASSERT_NE(root, nullptr);
        auto* edit = dynamic_cast<CEditUI*>(root->FindControlByName(c.edit));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->IsPasswordMode());
    }
}

// A menu is created at the layout's size; its commands must lie inside the
// part that stays visible once the window clips its 8-pixel shadow band.
TEST_F(SkinLayouts, MenusCarryTheirCommandsInsideTheVisibleArea) {
    constexpr int BAND = 8;
    for (const MenuCase& menu : MENUS) {
        SCOPED_TRACE(menu.file);
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(
            builder.Create(menu.file, nullptr, nullptr, &m_manager, nullptr));
        ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
        const SIZE size = m_manager.GetInitSize();
        ASSERT_GT(size.cx, 2 * BAND);
        ASSERT_GT(size.cy, 2 * BAND);
        root->SetPos(RECT{0, 0, size.cx, size.cy});

        std::set<std::string> commands;
        ForEachControl(root.get(), [&](CControlUI* c) {
            auto* element = dynamic_cast<CListContainerElementUI*>(c);
            if (element == nullptr) {
                return;
            }
            SCOPED_TRACE(c->GetName());
            EXPECT_FALSE(c->GetText().empty());
            const RECT& rc = c->GetPos();
            EXPECT_GE(rc.left, BAND);
            EXPECT_GE(rc.top, BAND);
            EXPECT_LE(rc.right, size.cx - BAND);
            EXPECT_LE(rc.bottom, size.cy - BAND);
            EXPECT_GT(rc.bottom - rc.top, 0);
            commands.insert(c->GetName());
        });
        EXPECT_EQ(commands, menu.commands);
    }
}

// Text on its background reaches 4.5:1 (WCAG AA) wherever a control draws
// text on a plain fill; buttons draw on images and disabled text is exempt.
TEST_F(SkinLayouts, TextsReachTheContrastOfAaOnTheirFill) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.file);
        std::unique_ptr<CControlUI> root =
            Build(layout.file, layout.withFactory, layout.width, layout.height);
        ASSERT_NE(root, nullptr);
        const DWORD windowFill = m_manager.GetBackgroundColor();
        ForEachControl(root.get(), [&](CControlUI* c) {
            SCOPED_TRACE(std::string(c->GetClass()) + " '" + c->GetName() + "' " + c->GetText());
            const DWORD fill = FillBehind(c, windowFill);
            if (auto* list = dynamic_cast<CListUI*>(c)) {
                // The rows' text on the list, on a hot row and a chosen one.
                for (DWORD rowFill : {fill, list->GetItemHotBkColor(),
                                      list->GetItemSelectedBkColor()}) {
                    if (rowFill != 0) {
                        EXPECT_GE(Contrast(list->GetItemTextColor(), rowFill), 4.5) << std::hex
                                                                                      << rowFill;
                    }
                }
                return;
            }
            if (auto* edit = dynamic_cast<CEditUI*>(c)) {
                EXPECT_GE(Contrast(edit->GetTipValueColor(), fill), 4.5) << "placeholder";
            }
            auto* label = dynamic_cast<CLabelUI*>(c);
            if (label == nullptr || dynamic_cast<CButtonUI*>(c) != nullptr ||
                label->GetText().empty() || label->GetTextColor() == 0) {
                return;
            }
            EXPECT_GE(Contrast(label->GetTextColor(), fill), 4.5) << std::hex << fill;
        });
    }
}

// The ring around the control that Tab moved to stands out at 3:1 (AA for
// the parts of a control) from the fill around the control.
TEST_F(SkinLayouts, TheFocusRingStandsOutBesideEveryControlTabStopsAt) {
    for (const LayoutCase& layout : LAYOUTS) {
        SCOPED_TRACE(layout.file);
        std::unique_ptr<CControlUI> root =
            Build(layout.file, layout.withFactory, layout.width, layout.height);
        ASSERT_NE(root, nullptr);
        const DWORD ring = m_manager.GetFocusRingColor();
        ForEachPage(root.get(), [&](int) {
            root->SetPos(RECT{0, 0, layout.width, layout.height});
            std::vector<CControlUI*> stops;
            root->CollectTabStops(stops);
            EXPECT_FALSE(stops.empty());
            for (CControlUI* stop : stops) {
                SCOPED_TRACE(std::string(stop->GetClass()) + " '" + stop->GetName() + "'");
                EXPECT_GE(Contrast(ring, FillBehind(stop->GetParent(), m_manager.GetBackgroundColor())),
                          3.0);
            }
        });
    }
}

// Every dialog and the message box have a title bar of one height, which is
// also the rectangle that drags them.
TEST_F(SkinLayouts, EveryDialogHasATitleBarOfTheMessageBoxsHeight) {
    const struct {
        const char* file;
        int width;
        int height;
    } dialogs[] = {
        {CUserInfoWnd::LAYOUT, CUserInfoWnd::WIDTH, CUserInfoWnd::HEIGHT},
        {CDeviceLocalInfoWnd::LAYOUT, CDeviceLocalInfoWnd::WIDTH, CDeviceLocalInfoWnd::HEIGHT},
        {CNetWorkConfigWnd::LAYOUT, CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT},
        {CActivityLogWnd::LAYOUT, CActivityLogWnd::WIDTH, CActivityLogWnd::HEIGHT},
        {CModelConfirmWnd::LAYOUT, CModelConfirmWnd::WIDTH, CModelConfirmWnd::HeightFor(2)},
        {CNtpServerWnd::LAYOUT, CNtpServerWnd::WIDTH, CNtpServerWnd::HEIGHT},
        {"assign.xml", 680, 560},
    };
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.file);
        std::unique_ptr<CControlUI> root = Build(dialog.file, false, dialog.width, dialog.height);
        ASSERT_NE(root, nullptr);
        CControlUI* bar = root->FindControlByName("titlebar");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->GetHeight(), DIALOG_TITLE_HEIGHT);
        EXPECT_EQ(bar->GetPos().top, 0);
        EXPECT_EQ(m_manager.GetCaptionRect().bottom, DIALOG_TITLE_HEIGHT);
    }
}

TEST_F(SkinLayouts, TheMagentaWarningIsLargeBoldText) {
    // AA asks 3:1 of text of 14 pt (18.67 px) bold or more.
    std::unique_ptr<CControlUI> root =
        Build(CNetWorkConfigWnd::LAYOUT, false, CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT);
    ASSERT_NE(root, nullptr);
    auto* style = dynamic_cast<CLabelUI*>(root->FindControlByName("warningstyle"));
    ASSERT_NE(style, nullptr);
    EXPECT_FALSE(style->IsVisible());
    // The font the label paints with is what the layout's Font element says.
    ASSERT_GE(style->GetFont(), 0);
    const QFont& font = style->PaintFont();
    EXPECT_TRUE(font.bold());
    EXPECT_GE(font.pixelSize(), 19);
    EXPECT_GE(Contrast(CNetWorkConfigWnd::WARNING_COLOR,
                       FillBehind(root->FindControlByName("title"), 0)),
              3.0);
}

// Every visible control lies inside its parent at the smallest size the
// window allows, at its default size and at a large one.
TEST_F(SkinLayouts, EveryControlStaysInsideItsParentAtEverySize) {
    const SIZE sizes[] = {{900, 600}, {1043, 703}, {1920, 1080}};
    for (const SIZE& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        std::unique_ptr<CControlUI> root = Build("mvx_uiskin.xml", true, size.cx, size.cy);
        ASSERT_NE(root, nullptr);
        EXPECT_LE(m_manager.GetMinInfo().cx, 900);
        EXPECT_LE(m_manager.GetMinInfo().cy, 600);
        ForEachPage(root.get(), [&](int page) {
            SCOPED_TRACE("page " + std::to_string(page));
            root->SetPos(RECT{0, 0, size.cx, size.cy});
            ForEachControl(root.get(), [&](CControlUI* c) {
                CControlUI* parent = c->GetParent();
                // A combo box's entries live in its drop-down.
                if (parent == nullptr || !c->IsVisible() || !parent->IsVisible() ||
                    dynamic_cast<CComboUI*>(parent) != nullptr) {
                    return;
                }
                const RECT& rc = c->GetPos();
                const RECT& outer = parent->GetPos();
                SCOPED_TRACE(std::string(c->GetClass()) + " '" + c->GetName() + "' " +
                             c->GetText());
                EXPECT_GE(rc.left, outer.left);
                EXPECT_GE(rc.top, outer.top);
                EXPECT_LE(rc.right, outer.right);
                EXPECT_LE(rc.bottom, outer.bottom);
            });
        });
    }
}

}  // namespace
