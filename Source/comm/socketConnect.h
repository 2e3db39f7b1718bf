#pragma once
// Connecting out as a client: a stream socket, the IPv4 address of a peer, and a connect that
// gives up as soon as the socket is being closed.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "handles.h"

// How often a connect in progress looks whether the socket is being closed.
inline constexpr int connectStepMs = 100;

// A new IPv4 stream socket, not inherited by programs started later; -1 on failure.
int newStreamSocket();

// The address of the dotted IPv4 text and port; false when the text is no such address.
bool ipv4SocketAddress(const std::string& dotted, int32_t port, sockaddr_in& address);

// Binds the socket to the dotted source address before it connects; true when bound, or when
// the text is empty (the system chooses).
bool bindSourceAddress(int handle, const std::string& dotted);

// Connects the socket to the peer: 0 once connected, else -1 with errno set (ECANCELED when
// stopEvent was set first). A connect to a host that does not answer takes minutes; a
// closing socket must not wait for it.
int connectUnlessStopped(int handle, const sockaddr_in& peer, qvplatform::event_t& stopEvent);
