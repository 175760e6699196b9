/*
 * Builds one SOAP message front to back in a byte array. The constructor writes everything up to
 * the open Body, callers add the body's elements with the shorthands or Xml(), and Finish() closes
 * what is open and returns the text. The prefix table set up in the constructor serves twice: it
 * is declared on the Envelope, and PrefixedName() searches it for names that stand in text, where
 * Qt puts in no prefixes itself.
 */
#include "onvif/envelope_writer.h"

#include <QUuid>

#include "onvif/namespaces.h"

namespace lt::onvif {

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// m_xml writes into m_bytes, so m_bytes has to stay declared before it in the class.
CEnvelopeWriter::CEnvelopeWriter(const SoapHeader& header)
    : m_xml(&m_bytes),
      m_declared{{NS_SOAP_ENVELOPE, "s"}, {NS_ADDRESSING, "a"},     {NS_DISCOVERY, "d"},
                 {NS_NETWORK_WSDL, "dn"}, {NS_DEVICE_WSDL, "tds"},  {NS_MEDIA_WSDL, "trt"}, {NS_SCHEMA, "tt"},
                 {NS_ERROR, "ter"},       {NS_DEVICES_PROFILE, "wsdp"},       {NS_SECURITY, "wsse"},    {NS_SECURITY_UTILITY, "wsu"}} {
    m_xml.writeStartDocument();
    // Qt holds declarations made before an element and writes them on the next one started, so
    // this loop must run before the Envelope starts for the prefixes to be in scope everywhere.
    for (const auto& [ns, prefix] : m_declared) {
        m_xml.writeNamespace(QString::fromStdString(ns), QString::fromStdString(prefix));
    }
    m_xml.writeStartElement(NS_SOAP_ENVELOPE, "Envelope");
    bool any = !header.action.empty() || !header.messageId.empty() ||
               !header.relatesTo.empty() || !header.to.empty() || !header.replyTo.empty() ||
               header.security.has_value();
    if (any) {
        Start(NS_SOAP_ENVELOPE, "Header");
        if (!header.messageId.empty()) {
            TextElement(NS_ADDRESSING, "MessageID", header.messageId);
        }
        if (!header.relatesTo.empty()) {
            TextElement(NS_ADDRESSING, "RelatesTo", header.relatesTo);
        }
        if (!header.replyTo.empty()) {
            Start(NS_ADDRESSING, "ReplyTo");
            TextElement(NS_ADDRESSING, "Address", header.replyTo);
            End();
        }
        if (!header.to.empty()) {
            TextElement(NS_ADDRESSING, "To", header.to);
        }
        if (!header.action.empty()) {
            TextElement(NS_ADDRESSING, "Action", header.action);
        }
        if (header.security) {
            const UsernameToken& token = *header.security;
            Start(NS_SECURITY, "Security");
            Start(NS_SECURITY, "UsernameToken");
            TextElement(NS_SECURITY, "Username", token.username);
            Start(NS_SECURITY, "Password");
            // Qt takes attributes only between an element's start and its first content, so the
            // type has to come before the digest.
            Attribute("Type", PASSWORD_DIGEST_TYPE);
            m_xml.writeCharacters(Q(token.passwordDigest));
            End();
            Start(NS_SECURITY, "Nonce");
            Attribute("EncodingType", BASE64_ENCODING_TYPE);
            m_xml.writeCharacters(Q(token.nonce));
            End();
            TextElement(NS_SECURITY_UTILITY, "Created", token.created);
            End();
            End();
        }
        End();
    }
    Start(NS_SOAP_ENVELOPE, "Body");
}

void CEnvelopeWriter::Start(const char* ns, const char* name) {
    m_xml.writeStartElement(QLatin1StringView(ns), QLatin1StringView(name));
}

void CEnvelopeWriter::TextElement(const char* ns, const char* name, std::string_view text) {
    m_xml.writeTextElement(QLatin1StringView(ns), QLatin1StringView(name), Q(text));
}

void CEnvelopeWriter::Attribute(const char* name, std::string_view value) {
    m_xml.writeAttribute(QLatin1StringView(name), Q(value));
}

std::string CEnvelopeWriter::PrefixedName(const QualifiedName& name) {
    if (name.ns.empty()) {
        return name.name;
    }
    for (const auto& [ns, prefix] : m_declared) {
        if (ns == name.ns) {
            return prefix + ":" + name.name;
        }
    }
    // The new prefix is not added to m_declared, since its declaration ends with the element that
    // carries it. Two calls for the same unlisted namespace therefore give "n1:..." and then
    // "n2:...".
    std::string prefix = "n" + std::to_string(++m_localPrefixes);
    m_xml.writeNamespace(QString::fromStdString(name.ns), QString::fromStdString(prefix));
    return prefix + ":" + name.name;
}

std::string CEnvelopeWriter::Finish() {
    // Ends all elements still open, so Body and Envelope need no End() of their own.
    m_xml.writeEndDocument();
    return m_bytes.toStdString();
}

std::string NewMessageId() {
    return "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace lt::onvif
