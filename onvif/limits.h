#pragma once

// Bounds on everything a peer's XML can make us hold. A message over any of
// them is dropped whole.

#include <cstddef>

namespace lt::onvif {

// A discovery datagram; WS-Discovery messages are a few KiB.
inline constexpr size_t MAX_DATAGRAM_BYTES = 16 * 1024;
// A SOAP message over HTTP, request or reply.
inline constexpr size_t MAX_ENVELOPE_BYTES = 256 * 1024;
// Element nesting below the document.
inline constexpr int MAX_DEPTH = 32;
// One element's text or one attribute's value.
inline constexpr size_t MAX_TEXT_BYTES = 2048;
// Items of one list: types, scopes, addresses, DNS servers, protocols.
inline constexpr size_t MAX_LIST_ITEMS = 32;
// ProbeMatch elements in one ProbeMatches; network interfaces in one reply.
inline constexpr size_t MAX_MATCHES = 16;
inline constexpr size_t MAX_INTERFACES = 16;
// Elements read in one message, so that a flat flood of them ends early.
inline constexpr size_t MAX_ELEMENTS = 4096;

}  // namespace lt::onvif
