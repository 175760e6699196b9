#pragma once

// SOAP 1.2 faults: what a device answers instead of a response, e.g.
// env:Sender / ter:NotAuthorized for a wrong login.

#include <optional>
#include <string>
#include <vector>

#include "onvif/qualified_name.h"

namespace lt::onvif {

class CEnvelopeReader;

struct SoapFault {
    QualifiedName code;                  // env:Sender, env:Receiver...
    std::vector<QualifiedName> subcodes;  // outermost first, e.g. ter:NotAuthorized
    std::string reason;

    // True when any subcode is `name` in the ONVIF error namespace.
    bool Has(const char* name) const;
    bool IsNotAuthorized() const { return Has("NotAuthorized"); }
};

SoapFault NotAuthorizedFault();
SoapFault ActionNotSupportedFault();
SoapFault InvalidArgumentFault(std::string reason);

// A whole fault message.
std::string WriteFault(const SoapFault& fault);

// Reads the env:Fault element the reader stands on.
std::optional<SoapFault> ReadFault(CEnvelopeReader& reader);

}  // namespace lt::onvif
