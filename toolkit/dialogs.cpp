/*
 * Shows Qt's open and save file dialogs behind Windows-style calls, and keeps the functions that
 * can stand in for the dialogs. Both show functions first try their hook, and otherwise make sure
 * a Qt application exists, turn the '|'-separated filter into Qt's form and run the dialog
 * modally. `path` carries the starting file or name in and the choice out, and these functions
 * leave it alone on cancel. The message box hook is just stored and handed out here.
 */
#include "toolkit/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "toolkit/internal/application.h"
#include "toolkit/internal/native_window.h"

namespace {

// A function-local static is built on first use, so a hook can be set from another file's static
// initialiser whatever the initialisation order.
MessageBoxHook& BoxHook() {
    static MessageBoxHook hook;
    return hook;
}

OpenFileDialogHook& FileHook() {
    static OpenFileDialogHook hook;
    return hook;
}

OpenFileDialogHook& SaveHook() {
    static OpenFileDialogHook hook;
    return hook;
}

QString Trimmed(const std::string& text) {
    return QString::fromUtf8(text.c_str()).trimmed();
}

}  // namespace

namespace {

// Pairs of description and patterns, '|'-separated, ended by "||".
std::vector<std::string> FilterParts(LPCTSTR filter) {
    std::vector<std::string> parts;
    if (!filter)
        return parts;
    std::string current;
    for (const char* p = filter; *p; ++p) {
        // Each '|' closes a part, even an empty one: "A|*.a||" gives "A", "*.a" and "".
        if (*p == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

}  // namespace

CDuiString FileDialogFilterToQt(LPCTSTR filter) {
    const std::vector<std::string> parts = FilterParts(filter);
    QStringList entries;
    // Stepping by pairs drops an odd last part, such as the empty one left by the closing "||".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QString description = Trimmed(parts[i]);
        QString patterns = Trimmed(parts[i + 1]);
        if (description.isEmpty() && patterns.isEmpty())
            break;
        QStringList globs = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& glob : globs) {
            glob = glob.trimmed();
            // Qt matches "*.*" literally, which would hide names without a dot.
            if (glob == QLatin1String("*.*"))
                glob = QStringLiteral("*");
        }
        // The description's own "(...)" is replaced by the patterns.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // "Upgrade Files(*.tar)" with "*.tar" is cut to "Upgrade Files" and becomes "Upgrade Files
        // (*.tar)".
        if (open >= 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        entries << QStringLiteral("%1 (%2)").arg(description, globs.join(QLatin1Char(' ')));
    }
    return CDuiString(entries.join(QStringLiteral(";;")).toStdString());
}

bool ShowOpenFileDialog(HWND owner, LPCTSTR filter, CDuiString& path) {
    if (FileHook())
        return FileHook()(owner, CDuiString(filter), path);
    lt::toolkit::EnsureApplication();
    const CDuiString qtFilter = FileDialogFilterToQt(filter);
    QFileDialog dialog(CNativeWindow::FromWidget(owner));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The type list looked up below by object name belongs to Qt's own widget dialog; a platform
    // dialog has no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        QString::fromUtf8(qtFilter.c_str()).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    // The list shows each description as the caller wrote it; the patterns
    // behind it stay Qt's ("*.*" there is every file, "*" here).
    if (!path.empty()) {
        const QFileInfo start(QString::fromUtf8(path.c_str()));
        if (start.dir().exists())
            dialog.setDirectory(start.dir());
        const QStringList filters = dialog.nameFilters();
        // For a start file "fw.tar", an entry "All Files (*)" is passed over although it matches,
        // and "Upgrade Files (*.tar)" is selected. With no match the dialog keeps its default
        // filter.
        for (const QString& entry : filters) {
            const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
            const QStringList globs = entry.mid(open + 1).chopped(1).split(QLatin1Char(' '));
            if (open >= 0 && entry.endsWith(QLatin1Char(')')) &&
                QDir::match(globs, start.fileName()) && !globs.contains(QStringLiteral("*"))) {
                dialog.selectNameFilter(entry);
                break;
            }
        }
    }
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        const std::vector<std::string> parts = FilterParts(filter);
        // Item i shows the description at part 2 * i. This must follow setNameFilters, which fills
        // the list with the Qt form.
        for (int i = 0; i < types->count() && static_cast<size_t>(2 * i) < parts.size(); ++i)
            types->setItemText(i, QString::fromUtf8(parts[static_cast<size_t>(2 * i)].c_str()));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst().toStdString();
    return true;
}

bool ShowSaveFileDialog(HWND owner, LPCTSTR filter, CDuiString& path) {
    if (SaveHook())
        return SaveHook()(owner, CDuiString(filter), path);
    lt::toolkit::EnsureApplication();
    const CDuiString qtFilter = FileDialogFilterToQt(filter);
    const QString chosen = QFileDialog::getSaveFileName(
        CNativeWindow::FromWidget(owner), QString(), QString::fromUtf8(path.c_str()),
        QString::fromUtf8(qtFilter.c_str()));
    // Qt returns an empty name when the user cancels.
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

void SetMessageBoxHook(MessageBoxHook hook) {
    BoxHook() = std::move(hook);
}

// The reference is to the stored hook itself, so a later SetMessageBoxHook changes what it refers
// to.
const MessageBoxHook& MessageBoxHookNow() {
    return BoxHook();
}

void SetOpenFileDialogHook(OpenFileDialogHook hook) {
    FileHook() = std::move(hook);
}

void SetSaveFileDialogHook(OpenFileDialogHook hook) {
    SaveHook() = std::move(hook);
}
