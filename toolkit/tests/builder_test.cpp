/*
 * Builds control trees from XML layouts and checks the controls, attributes and error messages
 * that come out. A layout goes in as inline text or as a file name, which is looked up through the
 * resource path and archive set on CPaintManagerUI. Those settings are static, so the tests that
 * change them put empty strings back at their end. Tests that look controls up by name pass a
 * manager to Create and attach the root to it before FindControl, and do not delete the root;
 * roots built without a manager are deleted by the test. The sizing tests then call SetPos on the
 * root and read back the children's positions.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

// Container handed out for a custom element. GetClass gives "PageUI" whatever kind was passed in,
// so a test can tell it from the toolkit's own controls.
class CPage : public CContainerUI {
public:
    explicit CPage(std::string kind) : m_kind(std::move(kind)) {}
    LPCTSTR GetClass() const override { return "PageUI"; }
    std::string m_kind;
};

// Answers the builder's requests for element names it has no control for. The comparison is
// case-sensitive: "searchdevice" gets a new page, "SearchDevice" gets null.
class CPageFactory : public IDialogBuilderCallback {
public:
    CControlUI* CreateCustomControl(LPCTSTR pstrClass) override {
        // Recorded before the decision, so refused names appear in the list too.
        asked.push_back(pstrClass);
        if (std::string(pstrClass) == "searchdevice")
            return new CPage(pstrClass);
        return nullptr;
    }
    std::vector<std::string> asked;
};

TEST(BuilderTest, CustomClassesComeFromTheCallbackAndUnknownOnesAreSkippedWithTheirContent) {
    CPageFactory factory;
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root =
        builder.Create(R"(<Window size="640,480" caption="0,0,0,48" sizebox="4,5,6,7">
      <VerticalLayout name="rootlayout">
        <searchdevice name="page1"/>
        <SearchDevice name="page2"><Button name="insideunknown"/></SearchDevice>
        <Gadget><Button name="insidegadget"/></Gadget>
        <searchdevice name="page3"><Button name="ignoredchild"/></searchdevice>
        <Button name="afterbtn"/>
      </VerticalLayout>
    </Window>)",
                       nullptr, &factory, &manager);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
    manager.AttachDialog(root);
    // One request per element in document order, with no answer remembered: "searchdevice" is
    // asked for twice. Window, VerticalLayout and Button never reach the callback.
    EXPECT_EQ(factory.asked,
              (std::vector<std::string>{"searchdevice", "SearchDevice", "Gadget", "searchdevice"}));
    // The cast holds because the root is the VerticalLayout; the Window element gives its
    // attributes to the manager and is not a control itself.
    auto* layout = static_cast<CContainerUI*>(root);
    // Of the five child elements the two refused ones leave no placeholder, so page1, page3 and
    // afterbtn remain, at indexes 0 to 2.
    ASSERT_EQ(layout->GetCount(), 3);
    EXPECT_STREQ(layout->GetItemAt(0)->GetClass(), "PageUI");
    EXPECT_EQ(layout->GetItemAt(0)->GetName(), "page1");
    EXPECT_EQ(layout->GetItemAt(1)->GetName(), "page3");
    EXPECT_NE(layout->GetItemAt(0), layout->GetItemAt(1));
    EXPECT_EQ(manager.FindControl("insideunknown"), nullptr);
    EXPECT_EQ(manager.FindControl("insidegadget"), nullptr);
    // The content of a custom element is not built either, even though the callback returned a
    // container that could hold it.
    EXPECT_EQ(manager.FindControl("ignoredchild"), nullptr);
    EXPECT_NE(manager.FindControl("afterbtn"), nullptr);
    EXPECT_EQ(manager.FindControl("AfterBtn"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(manager.GetCaptionRect().bottom, 48);
    // The four numbers are read as left, top, right, bottom; four different values would show a
    // swapped pair.
    const RECT& box = manager.GetSizeBox();
    EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}),
              (std::vector<LONG>{4, 5, 6, 7}));
    EXPECT_EQ(manager.GetInitSize().cx, 640);
}

TEST(BuilderTest, ControlsGetTheirKindAndAttributes) {
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(R"(<Window><VerticalLayout>
        <Label name="iptext" text="10.1.2.3" textcolor="#FF008080" endellipsis="true" align="center"/>
        <Edit name="pwd_edit" password="true" maxchar="23"/>
        <Button name="okbtn" tooltip="Do it" enabled="false"/>
        <CheckBox name="searchcheckbox" selected="true"/>
        <List name="searchlistctrl"><ListHeader><ListHeaderItem text="A" width="30"/>
          <ListHeaderItem text="B"/></ListHeader></List>
        <Text name="hiddentext" visible="false"/>
      </VerticalLayout></Window>)",
                                      nullptr, nullptr, &manager);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
    manager.AttachDialog(root);
    // Pairs each name with the class string expected from GetClass. The casts after the loop rely
    // on these kinds, and the fatal null check in the loop means they are reached only when all
    // six controls were found.
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"iptext", "LabelUI"},        {"pwd_edit", "EditUI"},
                 {"okbtn", "ButtonUI"},        {"searchcheckbox", "CheckBoxUI"},
                 {"searchlistctrl", "ListUI"}, {"hiddentext", "TextUI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CControlUI* control = manager.FindControl(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->GetClass(), c.kind);
    }
    auto* label = static_cast<CLabelUI*>(manager.FindControl("iptext"));
    EXPECT_EQ(label->GetText(), "10.1.2.3");
    EXPECT_EQ(label->GetTextColor(), 0xFF008080u);
    // Masked to the two flags under test, so other style bits the label may carry do not matter.
    EXPECT_EQ(label->GetTextStyle() & (DT_CENTER | DT_END_ELLIPSIS), DT_CENTER | DT_END_ELLIPSIS);
    auto* edit = static_cast<CEditUI*>(manager.FindControl("pwd_edit"));
    EXPECT_TRUE(edit->IsPasswordMode());
    EXPECT_EQ(edit->GetMaxChar(), 23);
    CControlUI* ok = manager.FindControl("okbtn");
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_EQ(ok->GetToolTip(), "Do it");
    EXPECT_TRUE(static_cast<CCheckBoxUI*>(manager.FindControl("searchcheckbox"))->GetCheck());
    EXPECT_EQ(static_cast<CListUI*>(manager.FindControl("searchlistctrl"))->GetHeader()->GetCount(),
              2);
    // A hidden control can still be found by name; only its visibility flag differs.
    EXPECT_FALSE(manager.FindControl("hiddentext")->IsVisible());
}

TEST(BuilderTest, LayoutsComeFromTheArchiveOrTheFolderAndBadOnesGiveNothing) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lt-toolkit-skin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string zipped = R"(<Window><Label name="fromzip"/></Window>)";
    {
        int error = 0;
        // ZIP_TRUNCATE starts from an empty archive even if a file of that name is already there.
        zip_t* archive = zip_open((folder / "skin.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // The final 0 leaves the buffer with the caller. libzip does not copy it and reads it when
        // the archive is closed, so `zipped` must outlive zip_close.
        zip_source_t* source = zip_source_buffer(archive, zipped.data(), zipped.size(), 0);
        ASSERT_GE(zip_file_add(archive, "zipped.xml", source, ZIP_FL_OVERWRITE), 0);
        // Closing is what writes the archive to disk, so it has to happen before a builder looks
        // for skin.zip.
        ASSERT_EQ(zip_close(archive), 0);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(folder / "loose.xml") << R"(<Window><Label name="fromfolder"/></Window>)";
    // Label is never closed, so the end tag of Window does not match and the parse fails.
    std::ofstream(folder / "broken.xml") << R"(<Window><Label name="x"></Window>)";

    CPaintManagerUI::SetResourcePath(folder.c_str());
    // The archive is named relative to the resource path. Setting it does not hide the folder:
    // loose.xml is not in the archive and is still expected to load.
    CPaintManagerUI::SetResourceZip("skin.zip", false);
    struct Case {
        const char* file;
        const char* expectedName;  // null: the build fails
    } cases[] = {{"zipped.xml", "fromzip"},
                 {"loose.xml", "fromfolder"},
                 {"missing.xml", nullptr},
                 {"broken.xml", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new builder for each case, so an error message can only come from that case's file.
        CDialogBuilder builder;
        CControlUI* root = builder.Create(c.file);
        if (!c.expectedName) {
            EXPECT_EQ(root, nullptr);
            EXPECT_STRNE(builder.GetLastErrorMessage(), "");
            continue;
        }
        ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
        EXPECT_EQ(root->GetName(), c.expectedName);
        // No manager was given, so the tree still belongs to the test.
        delete root;
    }
    CPaintManagerUI::SetResourceZip("", false);
    CPaintManagerUI::SetResourcePath("");
    std::filesystem::remove_all(folder);
}

// Defaults give every element of a name its attributes before its own ones;
// an included file stands where it is included and shares fonts and defaults.
TEST(BuilderTest, DefaultsAndIncludedFilesShapeTheControls) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lt-toolkit-inc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "part.xml") << R"(<Window>
        <HorizontalLayout name="part"><Button name="inner"/></HorizontalLayout></Window>)";
    // Includes itself, so following each include without a check would never end.
    std::ofstream(folder / "loop.xml") << R"(<Window><VerticalLayout name="loop">
        <Include source="loop.xml"/></VerticalLayout></Window>)";
    CPaintManagerUI::SetResourcePath(folder.c_str());
    CPaintManagerUI::SetResourceZip("", false);

    CPaintManagerUI manager;
    CDialogBuilder builder;
    // The default's value is an attribute list inside an attribute: &quot; decodes to the inner
    // double quotes, and the single quotes belong to the image description. Buttons thus start
    // with bkimage="file='btn_n.png' corner='4,4,4,4'", a text colour, font 3 and height 30.
    CControlUI* root = builder.Create(R"(<Window>
        <Font id="3" size="17" bold="true"/>
        <Default name="Button" value="bkimage=&quot;file='btn_n.png' corner='4,4,4,4'&quot;
            textcolor=&quot;#FF0E7C7B&quot;  font=&quot;3&quot; height=&quot;30&quot;"/>
        <VerticalLayout>
          <Label name="sized" font="3"/>
          <Button name="plain"/>
          <Button name="own" textcolor="#FFFF0000" height="40"/>
          <Option name="option"/>
          <Include source="part.xml"/>
          <Include source="absent.xml"/>
          <Include source="loop.xml"/>
        </VerticalLayout></Window>)",
                                      nullptr, nullptr, &manager);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
    // A missing include does not fail the build: the root is there, and the message names the
    // file.
    EXPECT_NE(std::string(builder.GetLastErrorMessage()).find("absent.xml"), std::string::npos)
        << builder.GetLastErrorMessage();
    manager.AttachDialog(root);
    // Taken from a label that asks for font 3 itself, so the test need not assume which number
    // GetFont returns for that id.
    const int font3 = manager.FindControl("sized")->GetFont();
    // "own" replaces colour and height but keeps the default's font and image. "option" shows that
    // a default for Button does not reach Option, and "inner" that it does reach a button in an
    // included file.
    struct Case {
        const char* name;
        DWORD textColor;
        int height;
        bool defaulted;
    } cases[] = {{"plain", 0xFF0E7C7B, 30, true},
                 {"own", 0xFFFF0000, 40, true},
                 {"option", 0, 0, false},
                 {"inner", 0xFF0E7C7B, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = static_cast<CButtonUI*>(manager.FindControl(c.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetTextColor(), c.textColor);
        EXPECT_EQ(button->GetFixedHeight(), c.height);
        EXPECT_EQ(button->GetFont() == font3, c.defaulted);
        EXPECT_EQ(button->GetBkImage(), c.defaulted ? "file='btn_n.png' corner='4,4,4,4'" : "");
    }
    ASSERT_NE(manager.FindControl("part"), nullptr);
    // The Window around the included layout adds no level of its own.
    EXPECT_EQ(manager.FindControl("part")->GetParent(), root);
    EXPECT_NE(manager.FindControl("loop"), nullptr) << "a cycle of includes ends";

    CPaintManagerUI::SetResourcePath("");
    std::filesystem::remove_all(folder);
}

TEST(BuilderTest, NestingDeeperThanTheBoundIsSkippedWithAMessage) {
    constexpr int LEVELS = 20000;
    std::string layout = "<Window>";
    for (int i = 0; i < LEVELS; ++i)
        layout += "<VerticalLayout>";
    for (int i = 0; i < LEVELS; ++i)
        layout += "</VerticalLayout>";
    layout += "</Window>";
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(layout.c_str(), nullptr, nullptr, &manager);
    ASSERT_NE(root, nullptr) << builder.GetLastErrorMessage();
    EXPECT_NE(std::string(builder.GetLastErrorMessage()).find("nested deeper than"),
              std::string::npos)
        << builder.GetLastErrorMessage();
    manager.AttachDialog(root);
    // Starts at 1 for the root and adds one for each step to a first child, so three nested
    // layouts would give 3.
    int depth = 1;
    for (auto* level = static_cast<CContainerUI*>(root); level->GetCount() > 0; ++depth)
        level = static_cast<CContainerUI*>(level->GetItemAt(0));
    EXPECT_EQ(depth, MAX_LAYOUT_DEPTH);
    // Has no expectation of its own; laying out the deepest accepted tree just has to finish.
    root->SetPos(RECT{0, 0, 300, 200});
}

TEST(BuilderTest, ExtremeSizesPositionsAndPaddingsAreClampedBeforeAnyArithmetic) {
    // Values are cut to 99999 either way, and a negative width becomes 0. For pos, the edges
    // become -99999 and 99999, so the width is 99999 + 99999 = 199998, where subtracting the raw
    // edges would overflow 32 bits. In the last row neither the huge minimum nor the negative
    // maximum changes the width of 300.
    struct Case {
        const char* attributes;
        int fixedWidth;
        RECT padding;
    } cases[] = {
        {R"(width="99999999999")", 99999, {}},
        {R"(width="-99999999999")", 0, {}},
        {R"(pos="-2147483648,0,2147483647,10")", 199998, {}},
        {R"(padding="2147483647,-2147483648,99999999999,5")", 0, {99999, -99999, 99999, 5}},
        {R"(width="300" minwidth="4294967296" maxwidth="-1")", 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        CDialogBuilder builder;
        std::string layout = std::string("<Control ") + c.attributes + "/>";
        std::unique_ptr<CControlUI> control(builder.Create(layout.c_str()));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetFixedWidth(), c.fixedWidth);
        const RECT& padding = control->GetPadding();
        EXPECT_EQ((std::vector<LONG>{padding.left, padding.top, padding.right, padding.bottom}),
                  (std::vector<LONG>{c.padding.left, c.padding.top, c.padding.right,
                                     c.padding.bottom}));
    }

    // Thousands of the widest children still lay out in order, none with a
    // negative width.
    std::string row = R"(<HorizontalLayout childpadding="99999999">)";
    // With width, both paddings and child padding at 99999 each, a child takes 399,996 and 6000 of
    // them 2,399,976,000, more than a signed 32-bit integer holds. The running position is
    // therefore tested as well as the single values.
    for (int i = 0; i < 6000; ++i)
        row += R"(<Control width="99999999" padding="99999999,0,99999999,0"/>)";
    row += "</HorizontalLayout>";
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> layout(builder.Create(row.c_str()));
    ASSERT_NE(layout, nullptr);
    layout->SetPos(RECT{0, 0, 800, 30});
    auto* line = static_cast<CContainerUI*>(layout.get());
    // Equal left edges are allowed, since the comparison is with "not less than"; a position that
    // wrapped round to a negative number would fail.
    LONG previous = line->GetItemAt(0)->GetPos().left;
    for (int i = 1; i < line->GetCount(); ++i) {
        const RECT& pos = line->GetItemAt(i)->GetPos();
        ASSERT_GE(pos.left, previous) << "child " << i;
        ASSERT_GE(pos.right, pos.left) << "child " << i;
        previous = pos.left;
    }
}

// Controls without a fixed size share the free room, each within its own
// minimum and maximum, however wide or tall the line grows or shrinks.
TEST(BuilderTest, StretchedControlsKeepTheirMinimumAndMaximum) {
    struct Case {
        const char* name;
        const char* layout;
        bool vertical;
    } cases[] = {
        {"row", R"(<HorizontalLayout><Control name="capped" maxwidth="100"/>
                   <Control name="floored" minwidth="150"/><Control name="free"/>
                   </HorizontalLayout>)",
         false},
        {"column", R"(<VerticalLayout><Control name="capped" maxheight="100"/>
                      <Control name="floored" minheight="150"/><Control name="free"/>
                      </VerticalLayout>)",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> layout(builder.Create(c.layout));
        ASSERT_NE(layout, nullptr);
        auto* line = static_cast<CContainerUI*>(layout.get());
        // Measures a child along the line's own direction, so the same checks serve row and
        // column.
        auto length = [&](int index) {
            const RECT& pos = line->GetItemAt(index)->GetPos();
            return c.vertical ? pos.bottom - pos.top : pos.right - pos.left;
        };
        // One tree is laid out again at each size, so a length kept from an earlier pass would
        // show. 120 is less than the floor of 150, so there the floored child has to reach past
        // the end of the line.
        for (int size : {120, 300, 900, 2400}) {
            SCOPED_TRACE(size);
            layout->SetPos(c.vertical ? RECT{0, 0, 40, size} : RECT{0, 0, size, 40});
            EXPECT_LE(length(0), 100);
            EXPECT_GE(length(1), 150);
            // An exact fill is checked only where there is ample room: at 900 the capped child
            // takes 100 and the other two must share the remaining 800.
            if (size >= 900) {
                EXPECT_EQ(length(0), 100);
                EXPECT_EQ(length(0) + length(1) + length(2), size);
            }
        }
    }
}

}  // namespace
}  // namespace lt::toolkit::testing
