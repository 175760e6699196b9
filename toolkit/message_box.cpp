#include "toolkit/dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include "toolkit/internal/application.h"
#include "toolkit/internal/native_window.h"

namespace {

// Drags the box by its title bar; the window manager moves it where there
// is one.
class TitleDrag : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // windowHandle() is null until the window has a native handle, and then there is
            // nothing to move. The press is swallowed either way.
            if (QWindow* window = static_cast<QWidget*>(watched)->window()->windowHandle())
                window->startSystemMove();
            return true;
        }
        return false;
    }
};

QStyle::StandardPixmap IconOf(UINT type) {
    // MB_YESNO | MB_ICONQUESTION is 0x24: this mask leaves 0x20, the question icon, and the mask
    // 0x0F used for the buttons leaves 4, yes and no.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return QStyle::SP_MessageBoxCritical;
        case MB_ICONQUESTION:
            return QStyle::SP_MessageBoxQuestion;
        case MB_ICONWARNING:
            return QStyle::SP_MessageBoxWarning;
        case MB_ICONINFORMATION:
            return QStyle::SP_MessageBoxInformation;
        default:
            // Stands for no icon; MessageBoxA compares with it and then adds no picture label.
            return QStyle::SP_CustomBase;
    }
}

// The title bar the dialogs of the skin draw: slate, white bold caption.
QWidget* MakeTitleBar(QWidget* parent, const QString& caption) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("titlebar"));
    bar->setFixedHeight(DIALOG_TITLE_HEIGHT);
    // Lets the style sheet's background rule paint this bare widget.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 0, 14, 0);
    auto* text = new QLabel(caption, bar);
    text->setObjectName(QStringLiteral("captionlbl"));
    layout->addWidget(text);
    // The filter is a child of the bar, so the two end together.
    bar->installEventFilter(new TitleDrag(bar));
    return bar;
}

}  // namespace

int MessageBoxA(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
    if (MessageBoxHookNow())
        return MessageBoxHookNow()(owner, CDuiString(text), CDuiString(caption), type);
    lt::toolkit::EnsureApplication();
    QDialog box(CNativeWindow::FromWidget(owner), Qt::Dialog | Qt::FramelessWindowHint);
    box.setObjectName(QStringLiteral("messagebox"));
    box.setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    box.setStyleSheet(QStringLiteral(
        "QDialog#messagebox { background: white; border: 1px solid #9AA5B1; }"
        "QWidget#titlebar { background: #1F2A36; }"
        "QLabel#captionlbl { color: white; font-weight: bold; font-size: 14px; }"
        "QLabel#textlbl { color: #1F2933; }"
        "QPushButton { min-width: 80px; min-height: 26px; padding: 0 12px; color: #1F2933;"
        " background: white; border: 1px solid #C4CCD4; border-radius: 5px; }"
        "QPushButton:hover { background: #F0F4F7; }"
        "QPushButton:focus, QPushButton:default { border: 2px solid #1A8A89; }"));
    auto* layout = new QVBoxLayout(&box);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(MakeTitleBar(&box, box.windowTitle()));

    auto* body = new QHBoxLayout;
    body->setContentsMargins(20, 18, 20, 10);
    body->setSpacing(14);
    const QStyle::StandardPixmap icon = IconOf(type);
    if (icon != QStyle::SP_CustomBase) {
        auto* picture = new QLabel(&box);
        picture->setPixmap(box.style()->standardIcon(icon).pixmap(32, 32));
        picture->setAlignment(Qt::AlignTop);
        body->addWidget(picture);
    }
    auto* message = new QLabel(QString::fromUtf8(text ? text : ""), &box);
    message->setObjectName(QStringLiteral("textlbl"));
    message->setWordWrap(true);
    message->setMinimumWidth(260);
    body->addWidget(message, 1);
    layout->addLayout(body);

    auto* buttons = new QDialogButtonBox(&box);
    struct Choice {
        QDialogButtonBox::StandardButton button;
        int result;
    };
    std::vector<Choice> choices;
    int escapeResult = IDOK;
    switch (type & 0x0F) {
        case MB_OKCANCEL:
            choices = {{QDialogButtonBox::Ok, IDOK}, {QDialogButtonBox::Cancel, IDCANCEL}};
            escapeResult = IDCANCEL;
            break;
        case MB_YESNO:
            choices = {{QDialogButtonBox::Yes, IDYES}, {QDialogButtonBox::No, IDNO}};
            escapeResult = IDNO;
            break;
        default:
            choices = {{QDialogButtonBox::Ok, IDOK}};
            break;
    }
    for (const Choice& choice : choices) {
        QPushButton* button = buttons->addButton(choice.button);
        // Some platform themes put icons on the standard buttons; a
        // reminder reads better without them.
        button->setIcon(QIcon());
        QObject::connect(button, &QPushButton::clicked, &box,
                         [&box, result = choice.result] { box.done(result); });
    }
    const Choice& preset =
        (type & MB_DEFBUTTON2) != 0 && choices.size() > 1 ? choices[1] : choices.front();
    QPushButton* presetButton = buttons->button(preset.button);
    presetButton->setDefault(true);
    presetButton->setFocus();
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 4, 20, 16);
    row->addWidget(buttons);
    layout->addLayout(row);
    const int result = box.exec();
    return result == QDialog::Rejected ? escapeResult : result;
}
