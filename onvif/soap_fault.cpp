/*
 * Builds, writes and reads SOAP faults. The three factory functions fill a SoapFault with a SOAP
 * code and one ONVIF subcode, WriteFault() turns it into a complete message, and ReadFault() goes
 * the other way from a reader standing on the Fault element. In XML the subcodes are nested inside
 * each other, while SoapFault keeps them as a flat list, so writing and reading both convert
 * between the two shapes.
 */
#include "onvif/soap_fault.h"

#include "onvif/envelope_reader.h"
#include "onvif/envelope_writer.h"
#include "onvif/limits.h"
#include "onvif/namespaces.h"

namespace lt::onvif {

namespace {

constexpr size_t MAX_SUBCODES = 4;

SoapFault MakeFault(const char* code, const char* subcode, std::string reason) {
    return {{NS_SOAP_ENVELOPE, code}, {{NS_ERROR, subcode}}, std::move(reason)};
}

// Reads Value and Subcode children of a Code or Subcode element.
void ReadCode(CEnvelopeReader& reader, int depth, SoapFault& fault, bool outer) {
    // The code's own Value goes to fault.code and those of nested Subcodes are appended on the way
    // down, which gives the outermost-first order. A fifth subcode fails the message.
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_SOAP_ENVELOPE, "Value")) {
            std::optional<QualifiedName> name = reader.NameText();
            if (!name) {
                return;
            }
            if (outer) {
                fault.code = *name;
            } else if (fault.subcodes.size() < MAX_SUBCODES) {
                fault.subcodes.push_back(*name);
            } else {
                reader.Fail();
            }
        } else if (reader.Is(NS_SOAP_ENVELOPE, "Subcode")) {
            // Reads through the end of the nested Subcode, so this loop goes on with what follows
            // it.
            ReadCode(reader, reader.Depth(), fault, false);
        } else {
            reader.Skip();
        }
    }
}

}  // namespace

// Compares the resolved namespace, so the prefix the sender chose doesn't matter and an equal name
// from another namespace is no match.
bool SoapFault::Has(const char* name) const {
    for (const QualifiedName& subcode : subcodes) {
        if (subcode.ns == NS_ERROR && subcode.name == name) {
            return true;
        }
    }
    return false;
}

SoapFault NotAuthorizedFault() {
    return MakeFault("Sender", "NotAuthorized", "Sender not Authorized");
}

SoapFault ActionNotSupportedFault() {
    return MakeFault("Receiver", "ActionNotSupported", "Optional Action Not Implemented");
}

SoapFault InvalidArgumentFault(std::string reason) {
    return MakeFault("Sender", "InvalidArgVal", std::move(reason));
}

std::string WriteFault(const SoapFault& fault) {
    CEnvelopeWriter writer;
    writer.Start(NS_SOAP_ENVELOPE, "Fault");
    writer.Start(NS_SOAP_ENVELOPE, "Code");
    writer.TextElement(NS_SOAP_ENVELOPE, "Value", writer.PrefixedName(fault.code));
    // Each Subcode stays open to hold the next one; the loop after this closes as many as were
    // opened, so two subcodes take two End() calls before the one for Code.
    for (const QualifiedName& subcode : fault.subcodes) {
        writer.Start(NS_SOAP_ENVELOPE, "Subcode");
        writer.TextElement(NS_SOAP_ENVELOPE, "Value", writer.PrefixedName(subcode));
    }
    for (size_t i = 0; i < fault.subcodes.size(); ++i) {
        writer.End();
    }
    writer.End();
    writer.Start(NS_SOAP_ENVELOPE, "Reason");
    writer.Start(NS_SOAP_ENVELOPE, "Text");
    // SOAP 1.2 requires xml:lang on each Text.
    writer.Xml().writeAttribute("http://www.w3.org/XML/1998/namespace", "lang", "en");
    writer.Xml().writeCharacters(QString::fromStdString(fault.reason));
    writer.End();
    writer.End();
    writer.End();
    return writer.Finish();
}

std::optional<SoapFault> ReadFault(CEnvelopeReader& reader) {
    SoapFault fault;
    int depth = reader.Depth();
    while (reader.NextChild(depth)) {
        if (reader.Is(NS_SOAP_ENVELOPE, "Code")) {
            ReadCode(reader, reader.Depth(), fault, true);
        } else if (reader.Is(NS_SOAP_ENVELOPE, "Reason")) {
            int reasonDepth = reader.Depth();
            while (reader.NextChild(reasonDepth)) {
                // Keeps the first text that isn't empty and skips the others, such as
                // translations.
                if (reader.Is(NS_SOAP_ENVELOPE, "Text") && fault.reason.empty()) {
                    fault.reason = reader.Text();
                } else {
                    reader.Skip();
                }
            }
        } else {
            reader.Skip();
        }
    }
    // A fault without a code gives nullopt although the reader hasn't failed.
    if (reader.Failed() || fault.code.name.empty()) {
        return std::nullopt;
    }
    return fault;
}

}  // namespace lt::onvif
