#include "onvif/envelope_reader.h"

#include <algorithm>

#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {

namespace {

std::string Utf8(QStringView text) {
    return text.toString().toStdString();
}

}  // namespace

// The reader is given the whole message at once, so that its end is the end
// of the document and not a wait for more.
CEnvelopeReader::CEnvelopeReader(std::string_view bytes, size_t maxBytes)
    : m_bytes(bytes.size() > maxBytes ? QByteArray()
                                      : QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))),
      m_xml(m_bytes),
      m_failed(bytes.size() > maxBytes) {}

bool CEnvelopeReader::Is(const char* ns, const char* name) const {
    return m_name.ns == ns && m_name.name == name;
}

std::string CEnvelopeReader::Attribute(const char* ns, const char* name) const {
    QStringView value = ns == nullptr ? m_attributes.value(QLatin1StringView(name))
                                      : m_attributes.value(QLatin1StringView(ns), QLatin1StringView(name));
    if (static_cast<size_t>(value.size()) > MAX_TEXT_BYTES) {
        return {};
    }
    return Utf8(value);
}

void CEnvelopeReader::Step() {
    if (m_failed) {
        return;
    }
    switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++m_depth;
            if (m_depth > MAX_DEPTH || ++m_elements > MAX_ELEMENTS) {
                m_failed = true;
                return;
            }
            std::vector<std::pair<std::string, std::string>> scope;
            for (const QXmlStreamNamespaceDeclaration& declaration : m_xml.namespaceDeclarations()) {
                scope.emplace_back(Utf8(declaration.prefix()), Utf8(declaration.namespaceUri()));
            }
            m_scopes.push_back(std::move(scope));
            m_name = {Utf8(m_xml.namespaceUri()), Utf8(m_xml.name())};
            m_attributes = m_xml.attributes();
            return;
        }
        case QXmlStreamReader::EndElement:
            --m_depth;
            if (!m_scopes.empty()) {
                m_scopes.pop_back();
            }
            return;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::Invalid:
            m_failed = true;
            return;
        case QXmlStreamReader::EndDocument:
            // Reached only by Finish; anywhere else the reader stops here.
            return;
        default:
            return;
    }
}

bool CEnvelopeReader::NextChild(int parentDepth) {
    while (!m_failed) {
        if (m_xml.atEnd()) {
            m_failed = true;
            return false;
        }
        Step();
        if (m_xml.tokenType() == QXmlStreamReader::StartElement) {
            if (m_depth == parentDepth + 1) {
                return true;
            }
        } else if (m_xml.tokenType() == QXmlStreamReader::EndElement && m_depth < parentDepth) {
            return false;
        }
    }
    return false;
}

std::string CEnvelopeReader::Text() {
    int depth = m_depth;
    QString text;
    while (!m_failed) {
        if (m_xml.atEnd()) {
            m_failed = true;
            break;
        }
        Step();
        auto token = m_xml.tokenType();
        if (token == QXmlStreamReader::Characters) {
            text += m_xml.text();
            if (static_cast<size_t>(text.size()) > MAX_TEXT_BYTES) {
                m_failed = true;
            }
        } else if (token == QXmlStreamReader::StartElement) {
            m_failed = true;
        } else if (token == QXmlStreamReader::EndElement && m_depth < depth) {
            return text.trimmed().toStdString();
        }
    }
    return {};
}

void CEnvelopeReader::Skip() {
    int depth = m_depth;
    while (!m_failed && m_depth >= depth) {
        if (m_xml.atEnd()) {
            m_failed = true;
            return;
        }
        Step();
    }
}

std::vector<std::string> CEnvelopeReader::ListText() {
    std::string text = Text();
    std::vector<std::string> items;
    size_t at = 0;
    while (!m_failed) {
        size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos) {
            break;
        }
        size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        if (items.size() == MAX_LIST_ITEMS) {
            m_failed = true;
            return {};
        }
        items.push_back(text.substr(start, end - start));
        at = end;
    }
    return items;
}

std::optional<QualifiedName> CEnvelopeReader::NameText() {
    // Text() reads past the element's end, and its namespaces with it.
    Scopes scopes = m_scopes;
    std::optional<QualifiedName> name = Resolve(scopes, Text());
    if (!name) {
        m_failed = true;
    }
    return name;
}

std::vector<QualifiedName> CEnvelopeReader::NameListText() {
    Scopes scopes = m_scopes;
    std::vector<QualifiedName> names;
    for (const std::string& item : ListText()) {
        std::optional<QualifiedName> name = Resolve(scopes, item);
        if (!name) {
            m_failed = true;
            return {};
        }
        names.push_back(std::move(*name));
    }
    return names;
}

std::optional<QualifiedName> CEnvelopeReader::Resolve(const Scopes& scopes, std::string_view text) {
    std::string_view prefix;
    std::string_view local = text;
    if (size_t colon = text.find(':'); colon != std::string_view::npos) {
        prefix = text.substr(0, colon);
        local = text.substr(colon + 1);
    }
    if (local.empty() || local.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        for (const auto& [declared, uri] : *scope) {
            if (declared == prefix) {
                return QualifiedName{uri, std::string(local)};
            }
        }
    }
    if (prefix == "xml") {
        return QualifiedName{"http://www.w3.org/XML/1998/namespace", std::string(local)};
    }
    if (prefix.empty()) {
        return QualifiedName{"", std::string(local)};
    }
    return std::nullopt;
}

bool CEnvelopeReader::OpenBody() {
    if (m_failed) {
        return false;
    }
    if (!NextChild(0) || !Is(NS_SOAP_ENVELOPE, "Envelope")) {
        m_failed = true;
        return false;
    }
    bool seenHeader = false;
    while (NextChild(1)) {
        if (Is(NS_SOAP_ENVELOPE, "Header") && !seenHeader) {
            seenHeader = true;
            ReadHeader(m_depth);
        } else if (Is(NS_SOAP_ENVELOPE, "Body")) {
            if (NextChild(m_depth)) {
                return true;
            }
            break;
        } else {
            m_failed = true;
        }
    }
    m_failed = true;
    return false;
}

void CEnvelopeReader::ReadHeader(int headerDepth) {
    while (NextChild(headerDepth)) {
        if (Is(NS_ADDRESSING, "Action")) {
            m_header.action = Text();
        } else if (Is(NS_ADDRESSING, "MessageID")) {
            m_header.messageId = Text();
        } else if (Is(NS_ADDRESSING, "RelatesTo")) {
            m_header.relatesTo = Text();
        } else if (Is(NS_ADDRESSING, "To")) {
            m_header.to = Text();
        } else if (Is(NS_ADDRESSING, "ReplyTo")) {
            int replyDepth = m_depth;
            while (NextChild(replyDepth)) {
                if (Is(NS_ADDRESSING, "Address")) {
                    m_header.replyTo = Text();
                } else {
                    Skip();
                }
            }
        } else if (Is(NS_SECURITY, "Security")) {
            ReadSecurity(m_depth);
        } else {
            Skip();
        }
    }
}

void CEnvelopeReader::ReadSecurity(int securityDepth) {
    while (NextChild(securityDepth)) {
        if (!Is(NS_SECURITY, "UsernameToken")) {
            Skip();
            continue;
        }
        UsernameToken token;
        int tokenDepth = m_depth;
        while (NextChild(tokenDepth)) {
            if (Is(NS_SECURITY, "Username")) {
                token.username = Text();
            } else if (Is(NS_SECURITY, "Password")) {
                // A plain-text password is not taken: only the digest proves
                // the login without sending it.
                bool digest = Attribute(nullptr, "Type") == PASSWORD_DIGEST_TYPE;
                std::string value = Text();
                if (digest) {
                    token.passwordDigest = value;
                }
            } else if (Is(NS_SECURITY, "Nonce")) {
                token.nonce = Text();
            } else if (Is(NS_SECURITY_UTILITY, "Created")) {
                token.created = Text();
            } else {
                Skip();
            }
        }
        m_header.security = std::move(token);
    }
}

bool CEnvelopeReader::Finish() {
    while (!m_failed && !m_xml.atEnd()) {
        Step();
    }
    if (m_xml.hasError()) {
        m_failed = true;
    }
    // A document that stops before its root element closes is not whole.
    if (m_depth != 0) {
        m_failed = true;
    }
    return !m_failed;
}

}  // namespace lt::onvif
