#pragma once

#include <string>

namespace lt::onvif {

// An XML name resolved to its namespace: what a prefixed name in an element
// or in text (d:Types, a fault's code) stands for, whatever the prefix.
struct QualifiedName {
    std::string ns;
    std::string name;

    friend bool operator==(const QualifiedName&, const QualifiedName&) = default;
};

}  // namespace lt::onvif
