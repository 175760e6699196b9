#include "toolkit/dialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>

#include "toolkit/internal/application.h"
#include "toolkit/internal/native_window.h"

namespace {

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

int MessageBoxA(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
    if (BoxHook())
        return BoxHook()(owner, CDuiString(text), CDuiString(caption), type);
    lt::toolkit::EnsureApplication();
    QMessageBox box(CNativeWindow::FromWidget(owner));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    box.setText(QString::fromUtf8(text ? text : ""));
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    // Some platform themes put icons on the standard buttons; a reminder
    // reads better without them.
    for (QAbstractButton* button : box.buttons()) {
        button->setIcon(QIcon());
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDOK;
    }
}

namespace {

// Pairs of description and patterns, '|'-separated, ended by "||".
std::vector<std::string> FilterParts(LPCTSTR filter) {
    std::vector<std::string> parts;
    if (!filter)
        return parts;
    std::string current;
    for (const char* p = filter; *p; ++p) {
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
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QString description = Trimmed(parts[i]);
        QString patterns = Trimmed(parts[i + 1]);
        if (description.isEmpty() && patterns.isEmpty())
            break;
        QStringList globs = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& glob : globs) {
            glob = glob.trimmed();
            if (glob == QLatin1String("*.*"))
                glob = QStringLiteral("*");
        }
        // The description's own "(...)" is replaced by the patterns.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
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
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        QString::fromUtf8(qtFilter.c_str()).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    // The list shows each description as the caller wrote it; the patterns
    // behind it stay Qt's ("*.*" there is every file, "*" here).
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        const std::vector<std::string> parts = FilterParts(filter);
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
    if (chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

void SetMessageBoxHook(MessageBoxHook hook) {
    BoxHook() = std::move(hook);
}

void SetOpenFileDialogHook(OpenFileDialogHook hook) {
    FileHook() = std::move(hook);
}

void SetSaveFileDialogHook(OpenFileDialogHook hook) {
    SaveHook() = std::move(hook);
}
