/*
 * Builds a tree of controls from layout XML. CDialogBuilder::Create finds the text, runs a Builder
 * over it and turns failures into a message. Builder descends recursively with a pull parser: its
 * element readers start on a start tag and consume everything up to the matching end tag, which
 * keeps the loops over siblings in step. Fonts and defaults are collected along the way, so they
 * affect only elements that come later. Malformed XML in the main layout discards the whole tree,
 * while a bad include or too deep an element costs only that part.
 */
#include "toolkit/dialog_builder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QXmlStreamReader>

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/edit.h"
#include "toolkit/internal/attributes.h"
#include "toolkit/internal/fonts.h"
#include "toolkit/internal/resources.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

using namespace lt::toolkit;

namespace {

// Returns a new object that the caller owns, or null for an unknown name. Names must match
// exactly, including case. ListHeader is absent because a list already has its header, which
// ReadControl fills in place.
CControlUI* MakeKnownControl(const std::string& name) {
    static const std::map<std::string, std::function<CControlUI*()>> factories = {
        {"Control", [] { return new CControlUI; }},
        {"Label", [] { return new CLabelUI; }},
        {"Text", [] { return new CTextUI; }},
        {"Button", [] { return new CButtonUI; }},
        {"Option", [] { return new COptionUI; }},
        {"CheckBox", [] { return new CCheckBoxUI; }},
        {"Edit", [] { return new CEditUI; }},
        {"Combo", [] { return new CComboUI; }},
        {"List", [] { return new CListUI; }},
        {"ListHeaderItem", [] { return new CListHeaderItemUI; }},
        {"ListContainerElement", [] { return new CListContainerElementUI; }},
        {"ListLabelElement", [] { return new CListLabelElementUI; }},
        {"ListElement", [] { return new CListLabelElementUI; }},
        {"Container", [] { return new CContainerUI; }},
        {"VerticalLayout", [] { return new CVerticalLayoutUI; }},
        {"HorizontalLayout", [] { return new CHorizontalLayoutUI; }},
        {"TabLayout", [] { return new CTabLayoutUI; }},
    };
    auto it = factories.find(name);
    return it == factories.end() ? nullptr : it->second();
}

using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Included files may include others; a cycle ends here.
constexpr int MAX_INCLUDE_DEPTH = 8;

// One instance serves one Create call with all its includes, so fonts, defaults, depth counters
// and the first problem are shared among those files.
class Builder {
public:
    // Both pointers may be null. Without a callback unknown elements are skipped; without a
    // manager window attributes are ignored and the default font is set on each control instead.
    Builder(IDialogBuilderCallback* callback, CPaintManagerUI* manager)
        : m_callback(callback), m_manager(manager) {}

    // The root control of a layout file; `applyWindow` gives the window
    // element's attributes to the manager (not for included files).
    CControlUI* Run(QXmlStreamReader& xml, bool applyWindow = true) {
        CControlUI* root = nullptr;
        // atEnd is also true after a parse error, so the loop ends on broken input. The root may
        // then be incomplete, and the caller has to check hasError before using it.
        while (!xml.atEnd() && !root) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const std::string name = xml.name().toString().toStdString();
            if (name == "Window")
                root = ReadWindow(xml, applyWindow);
            else
                root = ReadElement(xml, name);
        }
        return root;
    }

    // Why an included file or a too deep element gave nothing; empty when
    // all was read.
    const std::string& Problem() const { return m_problem; }

private:
    CControlUI* ReadWindow(QXmlStreamReader& xml, bool applyWindow) {
        // Must come before the loop, because attributes() describes the current start tag and is
        // lost once the reader moves on.
        if (m_manager && applyWindow)
            ApplyWindowAttributes(xml.attributes());
        CControlUI* root = nullptr;
        // Each branch has to consume its child completely. readNextStartElement returns false at
        // an end tag, so a child left half read would end this loop early. The first child that
        // yields a control becomes the root; an unknown one yields null and lets the next one try.
        while (xml.readNextStartElement()) {
            const std::string name = xml.name().toString().toStdString();
            if (name == "Font") {
                ReadFont(xml.attributes());
                xml.skipCurrentElement();
            } else if (name == "Default") {
                ReadDefault(xml.attributes());
                xml.skipCurrentElement();
            } else if (name == "Image") {
                xml.skipCurrentElement();
            } else if (!root) {
                root = ReadElement(xml, name);
            } else {
                xml.skipCurrentElement();
            }
        }
        return root;
    }

    // `<Default name="Button" value="attr=&quot;...&quot; ..."/>`: attributes
    // every later element of that name starts from.
    void ReadDefault(const QXmlStreamAttributes& attributes) {
        // The XML reader has already decoded the &quot; entities, so the list parser sees plain
        // quotes. A second default for the same element replaces the whole earlier list instead of
        // merging with it.
        const std::string element = attributes.value("name").toString().toStdString();
        if (element.empty())
            return;
        m_defaults[element] =
            ParseAttributeList(attributes.value("value").toString().toStdString());
    }

    // name="value" pairs, separated by white space; either quote may enclose
    // a value (the other one may occur inside it).
    static AttributeList ParseAttributeList(const std::string& text) {
        // Malformed text ends the parse, but the pairs found so far are kept: width="80" height=20
        // yields only the width, because 20 has no quotes.
        AttributeList list;
        size_t at = 0;
        const auto skipSpace = [&] {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
        };
        while (true) {
            skipSpace();
            const size_t nameStart = at;
            while (at < text.size() && text[at] != '=' &&
                   !std::isspace(static_cast<unsigned char>(text[at])))
                ++at;
            // The name ends at white space or at the equals sign, so blanks around the sign are
            // accepted.
            const std::string name = text.substr(nameStart, at - nameStart);
            skipSpace();
            if (name.empty() || at >= text.size() || text[at] != '=')
                break;
            ++at;
            skipSpace();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                break;
            // For width="80" the opening quote is at 6, so `at` becomes 7; the closing one is
            // found at 9, the value is the two characters between, and the scan goes on at 10. An
            // empty value is kept as an empty string.
            const char quote = text[at++];
            const size_t end = text.find(quote, at);
            if (end == std::string::npos)
                break;
            list.emplace_back(name, text.substr(at, end - at));
            at = end + 1;
        }
        return list;
    }

    // A control element, or an `<Include source="file.xml"/>` that stands
    // for the root control of another layout file.
    // Every level of the tree is a level of this recursion (and of the
    // tree's own walks later), so the depth is bounded.
    CControlUI* ReadElement(QXmlStreamReader& xml, const std::string& name) {
        // The counter runs on through included files, since they use the same Builder; splitting a
        // layout into files does not allow deeper nesting.
        if (m_depth >= MAX_LAYOUT_DEPTH) {
            NoteProblem("elements nested deeper than " + std::to_string(MAX_LAYOUT_DEPTH) +
                        " levels skipped (line " + std::to_string(xml.lineNumber()) + ")");
            xml.skipCurrentElement();
            return nullptr;
        }
        ++m_depth;
        CControlUI* control = ReadElementAtDepth(xml, name);
        --m_depth;
        return control;
    }

    CControlUI* ReadElementAtDepth(QXmlStreamReader& xml, const std::string& name) {
        if (name != "Include")
            return ReadControl(xml, name);
        const std::string source = xml.attributes().value("source").toString().toStdString();
        // The source was copied first because this call moves the reader past the element. Other
        // attributes and any content of the Include element have no effect.
        xml.skipCurrentElement();
        return ReadInclude(source);
    }

    // Returns a tree the caller owns, or null. The main layout runs at include depth 0, so
    // includes nested eight deep are read and a ninth is refused.
    CControlUI* ReadInclude(const std::string& source) {
        QByteArray data;
        if (m_includeDepth >= MAX_INCLUDE_DEPTH) {
            NoteProblem(source + ": included too deeply");
            return nullptr;
        }
        if (source.empty() || !LoadResource(source, data)) {
            NoteProblem("included layout " + source + " not found");
            return nullptr;
        }
        // The included file shares the fonts and defaults known so far, and
        // what it declares stays known after it.
        QXmlStreamReader xml(data);
        // The nested reader has its own position and error state, so the outer one continues just
        // after its Include element. Passing false leaves the window attributes of the included
        // file unused, but its Font and Default elements still count.
        ++m_includeDepth;
        CControlUI* root = Run(xml, false);
        --m_includeDepth;
        if (xml.hasError()) {
            NoteProblem(source + ":" + std::to_string(xml.lineNumber()) + ": " +
                             xml.errorString().toStdString());
            // A syntax error may leave a partly built tree, which is dropped here. The outer
            // layout goes on without it.
            delete root;
            return nullptr;
        }
        return root;
    }

    // Keeps only the first message, so it names the earliest problem in reading order.
    void NoteProblem(const std::string& text) {
        if (m_problem.empty())
            m_problem = text;
    }

    // Needs a manager, which ReadWindow checks before the call. Unknown attributes are ignored,
    // and a colour that does not parse leaves the manager's value alone.
    void ApplyWindowAttributes(const QXmlStreamAttributes& attributes) {
        for (const QXmlStreamAttribute& attribute : attributes) {
            const std::string name = attribute.name().toString().toStdString();
            const std::string value = attribute.value().toString().toStdString();
            if (name == "size") {
                SIZE size = ParseSize(value.c_str());
                m_manager->SetInitSize(size.cx, size.cy);
            } else if (name == "caption") {
                m_manager->SetCaptionRect(ParseRect(value.c_str()));
            } else if (name == "sizebox") {
                m_manager->SetSizeBox(ParseRect(value.c_str()));
            } else if (name == "roundcorner") {
                SIZE round = ParseSize(value.c_str());
                m_manager->SetRoundCorner(round.cx, round.cy);
            } else if (name == "mininfo") {
                SIZE size = ParseSize(value.c_str());
                m_manager->SetMinInfo(size.cx, size.cy);
            } else if (name == "maxinfo") {
                SIZE size = ParseSize(value.c_str());
                m_manager->SetMaxInfo(size.cx, size.cy);
            } else if (name == "bkcolor") {
                DWORD color = 0;
                if (ParseColor(value.c_str(), color))
                    m_manager->SetBackgroundColor(color);
            } else if (name == "focusringcolor") {
                DWORD color = 0;
                if (ParseColor(value.c_str(), color))
                    m_manager->SetFocusRingColor(color);
            }
        }
    }

    // Starts from a complete font, so an element needs to name only what differs. One without an
    // id is still registered, but only the default attribute can make it used.
    void ReadFont(const QXmlStreamAttributes& attributes) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        font.setHintingPreference(QFont::PreferNoHinting);
        int id = -1;
        bool isDefault = false;
        for (const QXmlStreamAttribute& attribute : attributes) {
            const std::string name = attribute.name().toString().toStdString();
            const std::string value = attribute.value().toString().toStdString();
            if (name == "id")
                id = ParseInt(value.c_str());
            else if (name == "name")
                font.setFamily(QString::fromStdString(value));
            else if (name == "size")
                font.setPixelSize(std::max(1, ParseInt(value.c_str())));
            else if (name == "bold")
                font.setBold(ParseBool(value.c_str()));
            else if (name == "italic")
                font.setItalic(ParseBool(value.c_str()));
            else if (name == "underline")
                font.setUnderline(ParseBool(value.c_str()));
            else if (name == "default")
                isDefault = ParseBool(value.c_str());
        }
        const int index = RegisterFont(font);
        // Reusing an id redirects later elements only; controls already built keep the table index
        // they were given.
        if (id >= 0)
            m_fonts[id] = index;
        // An included file's default font does not replace the window's.
        if (isDefault && m_includeDepth == 0) {
            m_defaultFont = index;
            if (m_manager)
                m_manager->SetDefaultFontIndex(index);
        }
    }

    // The element's defaults first, then its own attributes, which win.
    void ApplyAttributes(CControlUI* control, const std::string& element,
                         const QXmlStreamAttributes& attributes) {
        // With a manager the control keeps -1 and looks up the default when it paints. Without one
        // the index has to be stored in the control, and it goes first so that a font attribute
        // can still override it.
        if (m_defaultFont >= 0 && !m_manager)
            control->SetFont(m_defaultFont);
        // A default width of 80 and an own width of 120 lead to two SetAttribute calls, and the
        // second one leaves 120.
        if (auto it = m_defaults.find(element); it != m_defaults.end()) {
            for (const auto& [name, value] : it->second)
                ApplyAttribute(control, name, value);
        }
        for (const QXmlStreamAttribute& attribute : attributes) {
            ApplyAttribute(control, attribute.name().toString().toStdString(),
                           attribute.value().toString().toStdString());
        }
    }

    // Translates layout font ids into table indices: if id 2 was registered at index 7, the
    // control receives "7". An undeclared id drops the attribute, since passing it on could select
    // an unrelated table entry.
    void ApplyAttribute(CControlUI* control, const std::string& name, std::string value) {
        if (name == "font" || name == "itemfont") {
            auto it = m_fonts.find(ParseInt(value.c_str()));
            if (it == m_fonts.end())
                return;
            value = std::to_string(it->second);
        }
        control->SetAttribute(name.c_str(), value.c_str());
    }

    CControlUI* ReadControl(QXmlStreamReader& xml, const std::string& name) {
        // Built-in names are tried first, so the callback cannot replace them.
        CControlUI* control = MakeKnownControl(name);
        const bool custom = control == nullptr;
        if (custom && m_callback)
            control = m_callback->CreateCustomControl(name.c_str());
        if (!control) {
            // Neither we nor the callback know it: it goes with its subtree.
            xml.skipCurrentElement();
            return nullptr;
        }
        // Done while the reader is still on the start tag, and therefore before any children from
        // the layout exist.
        ApplyAttributes(control, name, xml.attributes());
        if (custom) {
            // A custom control has built its own content.
            xml.skipCurrentElement();
            return control;
        }
        // Children are read even when the control is no container, which keeps the reader in step;
        // they are then deleted below.
        auto* container = dynamic_cast<CContainerUI*>(control);
        auto* list = dynamic_cast<CListUI*>(control);
        while (xml.readNextStartElement()) {
            const std::string childName = xml.name().toString().toStdString();
            if (list && childName == "ListHeader") {
                ReadChildrenInto(xml, list->GetHeader());
                continue;
            }
            CControlUI* child = ReadElement(xml, childName);
            if (!child)
                continue;
            // A false result from Add means that the child was not taken, so it still belongs to
            // this function.
            if (!container || !container->Add(child))
                delete child;
        }
        return control;
    }

    // Attributes and children of an element go to an existing container.
    void ReadChildrenInto(QXmlStreamReader& xml, CContainerUI* target) {
        // Defaults declared for the name ListHeader therefore apply to the existing header as
        // well.
        ApplyAttributes(target, xml.name().toString().toStdString(), xml.attributes());
        while (xml.readNextStartElement()) {
            CControlUI* child = ReadElement(xml, xml.name().toString().toStdString());
            if (child && !target->Add(child))
                delete child;
        }
    }

    IDialogBuilderCallback* m_callback;
    CPaintManagerUI* m_manager;
    std::map<int, int> m_fonts;                       // layout font id -> font table index
    std::map<std::string, AttributeList> m_defaults;  // element name -> attributes
    std::string m_problem;
    // A font table index; stays -1 until the main layout declares a default font.
    int m_defaultFont = -1;
    int m_includeDepth = 0;
    int m_depth = 0;  // of the element being read
};

}  // namespace

// Returns the root, or null with a failure. A parent that is a container takes ownership; with no
// parent, or one of another kind, the root belongs to the caller. The unnamed second argument is
// ignored.
CControlUI* CDialogBuilder::Create(LPCTSTR xml, LPCTSTR, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
    // Clears the message of an earlier call. Text left here next to a non-null result means that
    // part of the layout was skipped.
    m_error[0] = '\0';
    if (!xml || !*xml) {
        std::snprintf(m_error, sizeof(m_error), "no layout given");
        return nullptr;
    }
    QByteArray data;
    // Inline XML has to start with '<' as its very first character; anything else, even leading
    // white space, is taken as a resource name.
    if (xml[0] == '<') {
        data = QByteArray(xml);
    } else if (!LoadResource(xml, data)) {
        std::snprintf(m_error, sizeof(m_error), "layout %s not found", xml);
        return nullptr;
    }
    QXmlStreamReader reader(data);
    Builder builder(callback, manager);
    CControlUI* root = builder.Run(reader);
    // Checked before the root, because a parse error can leave a partial tree that must not be
    // handed out.
    if (reader.hasError()) {
        std::snprintf(m_error, sizeof(m_error), "%s:%lld: %s", xml[0] == '<' ? "(text)" : xml,
                      static_cast<long long>(reader.lineNumber()),
                      reader.errorString().toUtf8().constData());
        delete root;
        return nullptr;
    }
    if (!root) {
        std::snprintf(m_error, sizeof(m_error), "layout has no control");
        return nullptr;
    }
    // The layout stands without the part that could not be read; the
    // reason stays readable.
    if (!builder.Problem().empty())
        std::snprintf(m_error, sizeof(m_error), "%s", builder.Problem().c_str());
    if (auto* container = dynamic_cast<CContainerUI*>(parent)) {
        if (!container->Add(root)) {
            delete root;
            return nullptr;
        }
    }
    return root;
}

// Points into the builder's own buffer, so the text changes with the next Create call; copy it to
// keep it.
LPCTSTR CDialogBuilder::GetLastErrorMessage() const {
    return m_error;
}
