// The page factory of the main layout and the pages it makes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "toolkit/dialog_builder.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "ui/control_factory.h"
#include "ui/tab_pages.h"

namespace {

// Both settings are static, so they outlast the test that makes them and stay in force until they
// are set again.
void UseSkin(const QString& folder, const char* zip) {
    CPaintManagerUI::SetResourcePath(folder.toUtf8().constData());
    CPaintManagerUI::SetResourceZip(zip);
}

class ControlFactory : public ::testing::Test {
protected:
    void SetUp() override { UseSkin(LT_SKIN_DIR, "skin.zip"); }
};

// A name must match in full and in case: "devices", a prefix of "deviceslist", the same name with
// a trailing blank and a null pointer all give no page.
TEST_F(ControlFactory, MakesAPageOnlyForTheExactClassNames) {
    struct {
        const char* className;
        const char* pageControl;  // a control of the page's layout; null: no page
    } const cases[] = {
        {"searchdevice", "searchlistctrl"},
        {"mannaldevice", "addmanualbtn"},
        {"deviceslist", "deviceslistctrl"},
        {"SearchDevice", nullptr},
        {"DEVICESLIST", nullptr},
        {"deviceslist ", nullptr},
        {"devices", nullptr},
        {"", nullptr},
        {"Button", nullptr},
    };
    CDialogBuilderCallBack factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.className + "'");
        // The caller owns the control it gets, so the smart pointer frees it on each way out of
        // the loop body.
        std::unique_ptr<CControlUI> control(factory.CreateCustomControl(c.className));
        if (c.pageControl == nullptr) {
            EXPECT_EQ(control, nullptr);
            continue;
        }
        auto* page = dynamic_cast<CContainerUI*>(control.get());
        ASSERT_NE(page, nullptr);
        // The one child is the root of the page's layout; a layout that could not be read would
        // leave 0.
        EXPECT_EQ(page->GetCount(), 1);
        EXPECT_NE(page->FindControlByName(c.pageControl), nullptr);
    }
    EXPECT_EQ(factory.CreateCustomControl(nullptr), nullptr);
}

// The content checks of the test before would accept a plain container; the casts tell the three
// classes apart.
TEST_F(ControlFactory, EachPageIsOfItsOwnClass) {
    CDialogBuilderCallBack factory;
    std::unique_ptr<CControlUI> search(factory.CreateCustomControl("searchdevice"));
    std::unique_ptr<CControlUI> manual(factory.CreateCustomControl("mannaldevice"));
    std::unique_ptr<CControlUI> devices(factory.CreateCustomControl("deviceslist"));
    EXPECT_NE(dynamic_cast<CSearchDeviceWnd*>(search.get()), nullptr);
    EXPECT_NE(dynamic_cast<CMannalDeviceWnd*>(manual.get()), nullptr);
    EXPECT_NE(dynamic_cast<CDeviceListWnd*>(devices.get()), nullptr);
}

TEST_F(ControlFactory, AClassNamedTwiceGivesTwoIndependentPages) {
    CDialogBuilderCallBack factory;
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root(builder.Create(
        "<Window><VerticalLayout><deviceslist/><deviceslist/></VerticalLayout></Window>", nullptr,
        &factory, nullptr, nullptr));
    // Create returns the VerticalLayout and not the Window element, so the two pages are its
    // direct children.
    auto* layout = dynamic_cast<CContainerUI*>(root.get());
    ASSERT_NE(layout, nullptr) << builder.GetLastErrorMessage();
    ASSERT_EQ(layout->GetCount(), 2);
    auto* first = dynamic_cast<CDeviceListWnd*>(layout->GetItemAt(0));
    auto* second = dynamic_cast<CDeviceListWnd*>(layout->GetItemAt(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    auto* firstList = dynamic_cast<CListUI*>(first->FindControlByName("deviceslistctrl"));
    auto* secondList = dynamic_cast<CListUI*>(second->FindControlByName("deviceslistctrl"));
    ASSERT_NE(firstList, nullptr);
    ASSERT_NE(secondList, nullptr);
    EXPECT_NE(firstList, secondList);
    // Both lists carry the same name, so pages that shared their content would show here: one
    // element added to the first must leave the second at 0.
    EXPECT_TRUE(firstList->Add(new CListContainerElementUI));
    EXPECT_EQ(firstList->GetCount(), 1);
    EXPECT_EQ(secondList->GetCount(), 0);
}

// A skin folder (no archive) with the main layout and the page layouts, one
// of which is replaced by a broken file or left out.
class BrokenPageLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        for (const char* file :
             {"mvx_uiskin.xml", "searchdevice.xml", "mannaldevice.xml", "deviceslist.xml"}) {
            ASSERT_TRUE(
                QFile::copy(QString(LT_SKIN_SOURCE_DIR "/") + file, m_folder.filePath(file)))
                << file;
        }
        // The folder holds no such archive, so the layouts are read from the loose files.
        UseSkin(m_folder.path(), "absent.zip");
    }
    // The folder is deleted with the fixture, so the static setting must not go on pointing to it.
    void TearDown() override { UseSkin(LT_SKIN_DIR, "skin.zip"); }

    // Puts new content in place of a copied file. Null leaves the file out, while an empty string
    // creates a file of length 0, which is a case of its own. A failed ASSERT here returns from
    // this method only.
    void Replace(const char* file, const char* content) {
        QFile::remove(m_folder.filePath(file));
        if (content == nullptr) {
            return;
        }
        QFile out(m_folder.filePath(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The destructor of out closes the file and so writes the buffered bytes before a page
        // reads it.
        out.write(content);
    }

    QTemporaryDir m_folder;
};

TEST_F(BrokenPageLayout, LeavesThatPageEmptyAndTheOthersWhole) {
    struct {
        const char* label;
        const char* content;  // null: the file is missing
    } const faults[] = {
        {"missing", nullptr},
        {"malformed", "<Window><VerticalLayout><Button name=\"x\"</Window>"},
        {"no root control", "<Window></Window>"},
        {"empty file", ""},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.label);
        // Has to come before the main layout is built, as each page reads its file in its
        // constructor. Each round replaces the same file, so no fault carries over to the next.
        Replace("mannaldevice.xml", fault.content);

        CDialogBuilderCallBack factory;
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root(
            builder.Create("mvx_uiskin.xml", nullptr, &factory, nullptr, nullptr));
        ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();

        auto* tabs = dynamic_cast<CContainerUI*>(root->FindControlByName("tabctrl"));
        ASSERT_NE(tabs, nullptr);
        ASSERT_EQ(tabs->GetCount(), 2);
        auto* manual = dynamic_cast<CMannalDeviceWnd*>(tabs->GetItemAt(1));
        ASSERT_NE(manual, nullptr);
        // The page itself stays at index 1; only its content is gone.
        EXPECT_EQ(manual->GetCount(), 0);
        for (const char* gone : {"ipedit", "addmanualbtn", "devtypecombo"}) {
            EXPECT_EQ(root->FindControlByName(gone), nullptr) << gone;
        }
        for (const char* kept : {"searchbtn", "searchlistctrl", "deviceslistctrl", "pathedit"}) {
            EXPECT_NE(root->FindControlByName(kept), nullptr) << kept;
        }
    }
}

}  // namespace
