#pragma once

// Writes a SOAP 1.2 envelope through Qt's XML stream writer. The Envelope
// declares every prefix these messages use, so the writers of the messages
// name elements by namespace only.

#include <QByteArray>
#include <QXmlStreamWriter>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onvif/qualified_name.h"
#include "onvif/soap_header.h"

namespace lt::onvif {

class CEnvelopeWriter {
public:
    // Starts the document and the Envelope, writes the Header (left out
    // when `header` has nothing) and starts the Body.
    explicit CEnvelopeWriter(const SoapHeader& header = {});
    CEnvelopeWriter(const CEnvelopeWriter&) = delete;
    CEnvelopeWriter& operator=(const CEnvelopeWriter&) = delete;

    QXmlStreamWriter& Xml() { return m_xml; }
    // Shorthands over Xml() for the common element kinds.
    void Start(const char* ns, const char* name);
    void End() { m_xml.writeEndElement(); }
    void TextElement(const char* ns, const char* name, std::string_view text);
    void Attribute(const char* name, std::string_view value);
    // "prefix:name" for a name in text (d:Types, a fault code). A namespace
    // that the Envelope does not declare is declared on the next element
    // started, so the name is valid in that element's text only.
    std::string PrefixedName(const QualifiedName& name);

    // Closes the Body and the Envelope; the writer is spent afterwards.
    std::string Finish();

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_xml;
    std::vector<std::pair<std::string, std::string>> m_declared;  // namespace, prefix
    int m_localPrefixes = 0;
};

// A fresh "urn:uuid:..." for a MessageID or an endpoint address.
std::string NewMessageId();

}  // namespace lt::onvif
