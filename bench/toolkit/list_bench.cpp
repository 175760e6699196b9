// The list machinery under the load it carries: a main layout with three
// pages is built and shown, then 1024 rows of a tick box and six labels are
// added to its visible device list (the way the device lists make their
// rows), shown, and removed. The same 1024 x 7 texts go through a plain
// QTableWidget in the same run. Prints the median of several rounds in ms
// and the ratio of the two.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTableWidget>

#include "ui/list_rows.h"
#include "toolkit/toolkit.h"

namespace {

constexpr int ROWS = 1024;
// Column 0 is the tick box; columns 1 to 6 hold the texts from CellText().
constexpr int COLUMNS = 7;
constexpr int ROUNDS = 7;

using Clock = std::chrono::steady_clock;

// Counts only what work() finishes before it returns. That is why the timed steps call repaint(),
// which paints at once, and not update(), which would leave the painting to a later event.
double MillisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's round order survives. With ROUNDS at 7 it returns index 3
// of the sorted values. It needs at least one value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string CellText(int row, int column) {
    switch (column) {
        case 1:
            return row % 3 ? "Online" : "Offline";
        case 2:
            return row % 2 ? "IPC" : "NVR";
        case 3:
            return "10.20." + std::to_string(row / 250) + "." + std::to_string(row % 250 + 2);
        case 4: {
            char mac[32];
            // The row's high and low byte make each MAC unique; the last byte only varies the
            // text. Row 1023 gives 00:1A:2B:03:FF:F9.
            std::snprintf(mac, sizeof(mac), "00:1A:2B:%02X:%02X:%02X", row >> 8, row & 0xFF,
                          (row * 7) & 0xFF);
            return mac;
        }
        case 5:
            return "V2.4.1 build 20" + std::to_string(20000 + row);
        default:
            // Column 6 lands here: every fifth row, starting with row 0, shows "37%" and the rest
            // are empty.
            return row % 5 ? "" : "37%";
    }
}

// The stand-in layouts for a tree without the skin.
const char* STANDIN_MAIN =
    R"(<Window size="1043,703" caption="0,0,0,48" sizebox="4,4,4,4" roundcorner="4,4">
  <VerticalLayout bkcolor="#FFF5F7FA">
    <HorizontalLayout height="48" bkcolor="#FF1F2933"><Label text="LAN Trevisk" textcolor="#FFFFFFFF"/>
      <Button name="minbtn" width="40"/><Button name="closebtn" width="40"/></HorizontalLayout>
    <HorizontalLayout height="220">
      <TabLayout name="tabctrl"><searchdevice/><mannaldevice/></TabLayout>
    </HorizontalLayout>
    <deviceslist/>
  </VerticalLayout>
</Window>)";
const char* STANDIN_SEARCH = R"(<Window><VerticalLayout><HorizontalLayout height="36">
  <Button name="searchbtn" width="100" text="Search"/><Label name="iptext" text="10.0.0.1"/></HorizontalLayout>
  <List name="searchlistctrl"><ListHeader><ListHeaderItem width="40"/><ListHeaderItem text="Type" width="90"/>
  <ListHeaderItem text="IP" width="150"/><ListHeaderItem text="MAC" width="170"/><ListHeaderItem text="Port" width="80"/>
  <ListHeaderItem text="Version"/></ListHeader></List></VerticalLayout></Window>)";
const char* STANDIN_MANUAL =
    R"(<Window><VerticalLayout childpadding="6"><Edit name="ipedit" height="28"/>
  <Edit name="pwdedit" height="28" password="true"/><Combo name="devtypecombo" height="28">
  <ListLabelElement text="NVR"/><ListLabelElement text="DVR"/><ListLabelElement text="IPC"/></Combo>
  </VerticalLayout></Window>)";
// The header has seven items in the order CellText() uses: tick box, status, type, IP, MAC,
// version, progress. The list must keep the name deviceslistctrl, since main looks it up by that
// name.
const char* STANDIN_DEVICES = R"(<Window><VerticalLayout><List name="deviceslistctrl"><ListHeader>
  <ListHeaderItem width="44"><CheckBox name="devicelistcheckbox" width="15" height="15" padding="14,8,0,0"/></ListHeaderItem>
  <ListHeaderItem text="Status" width="110"/><ListHeaderItem text="Type" width="100"/>
  <ListHeaderItem text="IP Address" width="170"/><ListHeaderItem text="MAC Address" width="190"/>
  <ListHeaderItem text="Version" width="200"/><ListHeaderItem text="Progress"/></ListHeader></List>
  </VerticalLayout></Window>)";

// Set once in main before the first window is created; the page factory and the window's WM_CREATE
// handler read it to choose between built-in layouts and skin files.
bool g_standIn = false;

// Pages as the main window's factory makes them: a container holding the
// tree of the page's own layout.
class CBenchPages : public IDialogBuilderCallback {
public:
    // Called by the builder for the custom elements in the main layout. A name that matches none
    // of the three yields null. The comparison is exact, so the spelling here must equal the
    // element names in the layout.
    CControlUI* CreateCustomControl(LPCTSTR pstrClass) override {
        const std::string name = pstrClass;
        const char* layout = nullptr;
        if (name == "searchdevice")
            layout = g_standIn ? STANDIN_SEARCH : "searchdevice.xml";
        else if (name == "mannaldevice")
            layout = g_standIn ? STANDIN_MANUAL : "mannaldevice.xml";
        else if (name == "deviceslist")
            layout = g_standIn ? STANDIN_DEVICES : "deviceslist.xml";
        if (!layout)
            return nullptr;
        auto* page = new CContainerUI;
        CDialogBuilder builder;
        // A page whose layout cannot be built is still returned, as an empty container, so the
        // main layout goes on without its content.
        if (CControlUI* root = builder.Create(layout))
            page->Add(root);
        return page;
    }
};

class CBenchWindow : public CWindowWnd, public INotifyUI {
public:
    LPCTSTR WindowClassName() const override { return "bench_wnd"; }
    void HandleNotification(TNotifyUI&) override {}
    // The whole control tree is built while WM_CREATE is handled, that is, inside the window's
    // Create() call, which puts layout parsing into the timed build phase.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            SetWindowLongA(m_hWnd, GWL_STYLE,
                           (GetWindowLongA(m_hWnd, GWL_STYLE) & ~WS_CAPTION) | WS_CLIPSIBLINGS |
                               WS_CLIPCHILDREN);
            // The paint manager is tied to the window first, because the builder receives it below
            // and AttachDialog() then hands it the finished tree.
            m_pm.Init(m_hWnd);
            CBenchPages pages;
            CDialogBuilder builder;
            CControlUI* root =
                builder.Create(g_standIn ? STANDIN_MAIN : "mvx_uiskin.xml", nullptr, &pages, &m_pm);
            if (!root) {
                std::fprintf(stderr, "main layout: %s\n", builder.GetLastErrorMessage());
                // In Win32, -1 in answer to WM_CREATE refuses the window.
                return -1;
            }
            m_pm.AttachDialog(root);
            m_pm.AddNotifier(this);
            return 0;
        }
        LRESULT result = 0;
        // The paint manager sees each later message first; only what it does not claim goes on to
        // the base class.
        if (m_pm.MessageHandler(uMsg, wParam, lParam, result))
            return result;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    CPaintManagerUI m_pm;
};

// A row exactly as the program's device list builds it.
void AddRowWithTexts(CListUI* list, int row) {
    // The strings live in this array and the pointers refer into it, so both must stay unchanged
    // until AddTextRow() returns. Indexes are shifted by one because the tick box has no text:
    // column 1 goes to index 0, column 6 to index 5.
    std::string texts[COLUMNS - 1];
    const char* pointers[COLUMNS - 1];
    for (int column = 1; column < COLUMNS; ++column) {
        texts[column - 1] = CellText(row, column);
        pointers[column - 1] = texts[column - 1].c_str();
    }
    AddTextRow(list, row, false, pointers, COLUMNS - 1);
}

// One value per round in each vector; main keeps one Phases for the toolkit and one for
// QTableWidget, and only the medians are printed.
struct Phases {
    std::vector<double> build, fill, show, remove;
};

void Report(const char* what, double ours, double table) {
    // A table time of zero prints a ratio of 0.00 instead of dividing by it.
    std::printf("  %-8s toolkit %8.2f ms   QTableWidget %8.2f ms   ratio %5.2f\n", what, ours,
                table, table > 0 ? ours / table : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is made.
    QApplication app(argc, argv);
    CPaintManagerUI::SetInstance(nullptr);

    // Arguments: [skin folder] [screenshot.png of the filled window]
    std::string skinFolder = argc > 1 ? argv[1] : std::string(LT_STAGE_DIR) + "/skin";
    const std::string screenshot = argc > 2 ? argv[2] : "";
    // The presence of skin.zip alone decides the mode. The resource path and archive are set
    // before the first round, since building the window already loads layouts from them.
    g_standIn = !std::filesystem::exists(skinFolder + "/skin.zip");
    if (!g_standIn) {
        CPaintManagerUI::SetResourcePath(skinFolder.c_str());
        CPaintManagerUI::SetResourceZip("skin.zip", false);
    }
    std::printf("layouts: %s\n",
                g_standIn ? "stand-in (no skin.zip found)" : (skinFolder + "/skin.zip").c_str());

    Phases ours;
    Phases table;
    for (int round = 0; round < ROUNDS; ++round) {
        // Every round starts with a new window, so the build phase is measured from nothing each
        // time.
        CBenchWindow* window = new CBenchWindow;
        ours.build.push_back(MillisecondsOf([&] {
            window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                           WS_EX_APPWINDOW, 0, 0, 1043, 703);
            window->GetHWND()->repaint();
        }));
        auto* list = static_cast<CListUI*>(window->m_pm.FindControl("deviceslistctrl"));
        if (!list) {
            std::fprintf(stderr, "no deviceslistctrl in the main layout\n");
            return 1;
        }
        // Events left over from showing the window are handled here, untimed, so they do not fall
        // into the fill phase.
        QCoreApplication::processEvents();
        ours.fill.push_back(MillisecondsOf([&] {
            for (int row = 0; row < ROWS; ++row)
                AddRowWithTexts(list, row);
        }));
        // Showing is the paint that follows: the layout and the list's area,
        // which is all that changed.
        auto paintList = [&] {
            // The position is read anew on each call, so the same lambda serves the show and the
            // remove phase. Width and height are the differences of the edges.
            const RECT& rc = list->GetPos();
            window->GetHWND()->repaint(
                QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
        };
        ours.show.push_back(MillisecondsOf(paintList));
        // Taken between showing and removing, the only point where the filled list is on screen,
        // and outside the timed steps.
        if (round == 0 && !screenshot.empty())
            window->GetHWND()->grab().save(QString::fromStdString(screenshot));
        // Removal includes repainting the emptied area, as the table's remove step does below.
        ours.remove.push_back(MillisecondsOf([&] {
            list->RemoveAll();
            paintList();
        }));
        DestroyWindow(window->GetHWND());
        delete window;
        QCoreApplication::processEvents();
        // processEvents() does not by itself deliver deferred deletions posted at this level, so
        // they are flushed explicitly; otherwise widgets of finished rounds could pile up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QTableWidget* widget = nullptr;
        table.build.push_back(MillisecondsOf([&] {
            widget = new QTableWidget(0, COLUMNS);
            widget->resize(1043, 703);
            widget->verticalHeader()->setDefaultSectionSize(30);
            widget->show();
            widget->repaint();
        }));
        QCoreApplication::processEvents();
        table.fill.push_back(MillisecondsOf([&] {
            widget->setRowCount(ROWS);
            for (int row = 0; row < ROWS; ++row) {
                auto* tick = new QTableWidgetItem;
                tick->setCheckState(Qt::Unchecked);
                // The table takes ownership of its items, so setRowCount(0) also pays for deleting
                // them, just as RemoveAll() is timed for the rows.
                widget->setItem(row, 0, tick);
                for (int column = 1; column < COLUMNS; ++column)
                    widget->setItem(
                        row, column,
                        new QTableWidgetItem(QString::fromStdString(CellText(row, column))));
            }
        }));
        table.show.push_back(MillisecondsOf([&] { widget->repaint(); }));
        table.remove.push_back(MillisecondsOf([&] {
            widget->setRowCount(0);
            widget->repaint();
        }));
        delete widget;
        QCoreApplication::processEvents();
    }

    std::printf("median of %d rounds\n", ROUNDS);
    std::printf(
        "  main layout with three pages, built and painted: %.2f ms (an empty QTableWidget: %.2f "
        "ms)\n",
        Median(ours.build), Median(table.build));
    std::printf("%d rows x %d cells (tick box and six labels) in the visible device list:\n", ROWS,
                COLUMNS);
    Report("add", Median(ours.fill), Median(table.fill));
    Report("show", Median(ours.show), Median(table.show));
    Report("remove", Median(ours.remove), Median(table.remove));
    // The totals add up the three medians, which need not come from the same round. Building the
    // window is left out and printed separately above.
    const double oursTotal = Median(ours.fill) + Median(ours.show) + Median(ours.remove);
    const double tableTotal = Median(table.fill) + Median(table.show) + Median(table.remove);
    Report("total", oursTotal, tableTotal);
    return 0;
}
