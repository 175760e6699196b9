#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/search_engine.h"

namespace lt::discovery {

// Receive buffer asked for on a search socket. A reply burst of 1024
// datagrams takes roughly 1.2 to 2.5 KiB of kernel memory each (the
// datagram plus its buffer overhead); 4 MiB holds the whole burst with room
// to spare. The kernel doubles what is asked for its own bookkeeping.
constexpr int SEARCH_RECEIVE_BUFFER_BYTES = 4 * 1024 * 1024;

// An IPv4 UDP socket bound to the endpoints' local address and port, with
// the broadcast option on; -1 when it cannot be created or bound (errno
// says why). The port
// is not shared: a second bind to it fails while this socket lives.
int OpenSearchSocket(const SearchEndpoints& endpoints);

// Makes the socket's receive buffer as large as allowed, up to
// SEARCH_RECEIVE_BUFFER_BYTES. Returns the size the kernel granted.
int EnlargeReceiveBuffer(int socket);

// True when a search socket made now gets less receive buffer than it asks
// for (the kernel's net.core.rmem_max is lower and the process may not pass
// it), so that a large LAN's reply burst may be partly lost.
bool SearchReceiveBufferShort();

// Sends one datagram to the endpoints' destination. A limited broadcast
// with `everyInterface` set goes out once on every interface that is up and
// can broadcast, so that devices behind a second network card are reached
// too; a multicast destination likewise on every interface that is up and
// can send multicast. With no such interface it goes out once by the
// routing table.
// 0 once it went out at least once, else the errno of the send that failed.
[[nodiscard]] int SendToDestination(int socket, const SearchEndpoints& endpoints,
                                    const uint8_t* data, size_t size);

}  // namespace lt::discovery
