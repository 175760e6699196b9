#pragma once

// Reads a SOAP 1.2 envelope through Qt's namespace-aware XML stream reader,
// with every bound of limits.h: the header into a SoapHeader, then the body
// element by element for the parser of one message. A document type, an
// entity reference, too deep a nesting, too many elements or too long a text
// makes the whole message fail.

#include <QXmlStreamReader>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onvif/qualified_name.h"
#include "onvif/soap_header.h"

namespace lt::onvif {

class CEnvelopeReader {
public:
    // `bytes` is copied; a message longer than `maxBytes` fails at once.
    CEnvelopeReader(std::string_view bytes, size_t maxBytes);

    // Reads the Envelope's start and its Header, and stops at the start of
    // the Body's first element. False when the message is malformed or its
    // body is empty.
    [[nodiscard]] bool OpenBody();
    const SoapHeader& Header() const { return m_header; }

    // The current element: the one whose start was read last.
    const QualifiedName& Name() const { return m_name; }
    bool Is(const char* ns, const char* name) const;
    int Depth() const { return m_depth; }
    std::string Attribute(const char* ns, const char* name) const;

    // Moves to the next child element of the open element at `parentDepth`;
    // false when that element ends (or the message fails).
    [[nodiscard]] bool NextChild(int parentDepth);
    // The text of the current element, trimmed, which must hold no element;
    // reads through its end.
    std::string Text();
    // Reads through the end of the current element.
    void Skip();
    // The text as a list of items separated by white space; more than
    // MAX_LIST_ITEMS fails the message.
    std::vector<std::string> ListText();
    // The text as one prefixed name (a fault code) or a list of them
    // (d:Types), resolved with the namespaces in scope at the current
    // element; an undeclared prefix fails the message.
    std::optional<QualifiedName> NameText();
    std::vector<QualifiedName> NameListText();

    // Reads what is left of the document; true when the whole message was
    // well-formed and within bounds.
    [[nodiscard]] bool Finish();
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    void Step();
    void ReadHeader(int headerDepth);
    void ReadSecurity(int securityDepth);
    using Scopes = std::vector<std::vector<std::pair<std::string, std::string>>>;
    static std::optional<QualifiedName> Resolve(const Scopes& scopes, std::string_view text);

    QByteArray m_bytes;
    QXmlStreamReader m_xml;
    SoapHeader m_header;
    QualifiedName m_name;
    QXmlStreamAttributes m_attributes;
    Scopes m_scopes;
    int m_depth = 0;
    size_t m_elements = 0;
    bool m_failed = false;
};

}  // namespace lt::onvif
