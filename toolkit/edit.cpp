/*
 * Runs a one-line text field as a painted control with a QLineEdit laid inside its border.
 * Settings are kept in fields, so they can be made before there is a window; OnAttached builds the
 * native edit from them, and later setters change both. SyncNative carries position, enabled state
 * and visibility to the widget. Typing and Return come back through Qt signals and go out as
 * notifications of the manager.
 */
#include "toolkit/edit.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>

#include "toolkit/internal/attributes.h"
#include "toolkit/native_focus.h"
#include "toolkit/paint_manager.h"

using namespace lt::toolkit;

namespace {

// Gives one line edit its own password character.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar ch) : m_char(ch) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Only this hint is answered here; the others pass to the base style, so the edit
        // otherwise looks as before.
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_char.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_char;
};

}  // namespace

CEditUI::CEditUI() {
    m_borderSize = 1;
    m_borderColor = EDIT_BORDER_COLOR;
    m_focusBorderColor = ACCENT_COLOR;
    m_bkColor = 0xFFFFFFFF;
    // Six pixels left and right; SyncNative takes this padding off the native edit's area.
    m_textPadding = RECT{6, 0, 6, 0};
    m_borderRound = SIZE{4, 4};
}

CEditUI::~CEditUI() {
    // The watcher first: a focused widget hears of its focus loss while it
    // is destroyed. The widget goes before its style.
    delete m_focusWatcher.data();
    delete m_edit.data();
}

LPCTSTR CEditUI::GetClass() const {
    return "EditUI";
}

QLineEdit* CEditUI::NativeEdit() const {
    return m_edit.data();
}

QWidget* CEditUI::FocusWidget() const {
    return m_edit.data();
}

CDuiString CEditUI::GetText() const {
    // Typed text lives in the widget, while m_text holds the last value set by code and serves
    // when there is no widget.
    if (m_edit)
        return CDuiString(m_edit->text().toStdString());
    return m_text;
}

void CEditUI::SetText(LPCTSTR text) {
    m_text = text;
    if (m_edit) {
        m_edit->setText(QString::fromUtf8(m_text.c_str()));
        // A value set by code is read from its start (a path's folder, a
        // version's number), even when it is wider than the field.
        m_edit->setCursorPosition(0);
        ShowWholeTextWhenCut();
    }
    Invalidate();
}

void CEditUI::ShowWholeTextWhenCut() {
    if (!m_edit)
        return;
    const QString text = m_edit->text();
    const int room = m_edit->contentsRect().width() - 4;  // the line edit's own margins
    // With a contents width of 86 the room is 82, so a text 83 pixels wide is cut and one of 82 is
    // not. A text that fits gets the control's own tool tip back.
    const bool cut = !m_password && m_edit->fontMetrics().horizontalAdvance(text) > room;
    m_edit->setToolTip(cut ? text : QString::fromUtf8(m_toolTip.c_str()));
}

void CEditUI::SetPasswordMode(bool on) {
    m_password = on;
    if (m_edit) {
        // The style goes on before the echo mode, because the line edit reads the password
        // character when that mode is set.
        ApplyPasswordChar();
        m_edit->setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
    }
    Invalidate();
}

void CEditUI::SetPasswordChar(TCHAR ch) {
    m_passwordChar = ch;
    if (m_edit && m_password) {
        ApplyPasswordChar();
        // The line edit reads the character when its echo mode is set.
        m_edit->setEchoMode(QLineEdit::Normal);
        m_edit->setEchoMode(QLineEdit::Password);
    }
}

void CEditUI::ApplyPasswordChar() {
    if (!m_edit || !m_password)
        return;
    // The cast to unsigned char keeps a character above 127 from being sign-extended: 0x80 becomes
    // U+0080, not U+FF80.
    auto style =
        std::make_unique<PasswordCharStyle>(QChar(static_cast<unsigned char>(m_passwordChar)));
    // QWidget::setStyle takes no ownership, so m_passwordStyle keeps the style alive. The widget
    // must move to the new style before the assignment below destroys the old one.
    m_edit->setStyle(style.get());
    m_passwordStyle = std::move(style);
}

void CEditUI::SetMaxChar(int count) {
    // Zero or less means no limit of our own: the widget then gets 32767, QLineEdit's default
    // maximum.
    m_maxChar = count;
    if (m_edit)
        m_edit->setMaxLength(count > 0 ? count : 32767);
}

void CEditUI::SetReadOnly(bool on) {
    m_readOnly = on;
    if (m_edit)
        m_edit->setReadOnly(on);
    // PaintBkColor picks its fill by the read-only state, so the control must be repainted.
    Invalidate();
}

void CEditUI::SetTipValue(LPCTSTR text) {
    m_tipValue = text;
    if (m_edit)
        m_edit->setPlaceholderText(QString::fromUtf8(m_tipValue.c_str()));
}

void CEditUI::SetEnabled(bool enabled) {
    CLabelUI::SetEnabled(enabled);
}

void CEditUI::SetTipValueColor(DWORD color) {
    m_tipValueColor = color;
    if (m_edit) {
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::PlaceholderText, InkColor(color));
        m_edit->setPalette(palette);
    }
}

void CEditUI::SetFocus() {
    if (m_edit)
        m_edit->setFocus(Qt::OtherFocusReason);
}

// Names not handled here go on to the label, and so does a "tipvaluecolor" whose value does not
// parse. An empty or null "passwordchar" falls back to '*'.
void CEditUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (Equals(name, "password"))
        SetPasswordMode(ParseBool(value));
    else if (Equals(name, "passwordchar"))
        SetPasswordChar(value && *value ? value[0] : '*');
    else if (Equals(name, "maxchar"))
        SetMaxChar(ParseInt(value));
    else if (Equals(name, "readonly"))
        SetReadOnly(ParseBool(value));
    else if (Equals(name, "tipvalue"))
        SetTipValue(value);
    else if (DWORD color = 0; Equals(name, "tipvaluecolor") && ParseColor(value, color))
        SetTipValueColor(color);
    else
        CLabelUI::SetAttribute(name, value);
}

void CEditUI::OnAttached() {
    // Without a window no widget is made; the values wait in the fields until the control is
    // attached to one.
    QWidget* host = m_manager ? m_manager->GetPaintWindow() : nullptr;
    if (!host)
        return;
    if (m_edit) {
        // QWidget::setParent hides the widget, so the SyncNative call below is also what shows it
        // again in its new window.
        if (m_edit->parentWidget() != host)
            m_edit->setParent(host);
        SyncNative();
        return;
    }
    auto* edit = new QLineEdit(host);
    m_edit = edit;
    edit->setFrame(false);
    edit->setFont(PaintFont());
    edit->setText(QString::fromUtf8(m_text.c_str()));
    edit->setCursorPosition(0);
    // QLineEdit cuts a text that is longer than the maximum, so with a limit of 5 "abcdefg" shows
    // as "abcde"; m_text keeps the full value.
    edit->setMaxLength(m_maxChar > 0 ? m_maxChar : 32767);
    edit->setReadOnly(m_readOnly);
    edit->setPlaceholderText(QString::fromUtf8(m_tipValue.c_str()));
    if (m_password) {
        ApplyPasswordChar();
        edit->setEchoMode(QLineEdit::Password);
    }
    QPalette palette = edit->palette();
    QColor base = FillColor(m_bkColor);
    palette.setColor(QPalette::Base, base.isValid() ? base : QColor(Qt::white));
    // A disabled edit shows the same grey as the frame that PaintBkColor draws.
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF1, 0xF3, 0xF6));
    // A text colour of 0 means none was set, and the palette's own colour stays.
    if (m_textColor)
        palette.setColor(QPalette::Text, InkColor(m_textColor));
    palette.setColor(QPalette::PlaceholderText, InkColor(m_tipValueColor));
    edit->setPalette(palette);
    m_focusWatcher = WatchNativeFocus(edit, this);
    // The signals are connected after the initial text is set, so filling the widget triggers none
    // of these handlers. With the edit as context object, the connections end with the widget.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { ShowWholeTextWhenCut(); });
    // textEdited fires for the user's edits but not for setText, so SetText sends no "textchanged"
    // notification.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this] {
        if (m_manager)
            m_manager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
    });
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [this] {
        if (m_manager)
            m_manager->SendNotify(this, DUI_MSGTYPE_RETURN);
    });
    SyncNative();
}

void CEditUI::SyncNative() {
    if (!m_edit)
        return;
    const int border = m_borderSize;
    // With a border of 1 and padding of 6 left and right, a control 100 by 24 at left 10 gets an
    // edit at x 17, 86 wide and 22 high.
    QRect area(m_pos.left + border + m_textPadding.left, m_pos.top + border + m_textPadding.top,
               GetWidth() - 2 * border - m_textPadding.left - m_textPadding.right,
               GetHeight() - 2 * border - m_textPadding.top - m_textPadding.bottom);
    m_edit->setGeometry(area);
    // This must follow setGeometry, since the test for a cut text uses the new width.
    ShowWholeTextWhenCut();
    m_edit->setEnabled(IsEnabled());
    m_edit->setVisible(IsVisible() && area.width() > 0 && area.height() > 0);
}

void CEditUI::PaintBkColor(HDC hDC) {
    // The condition reads as (disabled or read-only), which gives the grey; otherwise the
    // control's own colour is used.
    PaintBackground(hDC, !IsEnabled() || m_readOnly ? 0xFFF1F3F6 : m_bkColor);
}

void CEditUI::PaintText(HDC hDC) {
    // The native edit shows the text; without one (no window yet), nothing.
    if (!m_edit)
        CLabelUI::PaintText(hDC);
}

void CEditUI::PaintBorder(HDC hDC) {
    CLabelUI::PaintBorder(hDC);
}
