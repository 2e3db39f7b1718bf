#pragma once
// Where the clients of this computer reach its link server. QV_LINK_SERVER_ADDRESS and
// QV_LINK_SERVER_PORT move the link server so that several run side by side; every client
// follows them through this one place.

#include <cstdint>
#include <string>

struct linkServerEndpoint_t {
  std::wstring host;
  int32_t port = 0;
};

// The moved address (dotted IPv4) else the loopback name; the moved port else 8722. A value
// the link server itself would not take is left out, as it leaves it out.
linkServerEndpoint_t linkServerEndpoint();

// The address a connection to the link server of `host` goes to when it is this computer's
// (an empty host or the loopback name) and has been moved; empty: the host's own address.
// The host keeps its name: the printers of a moved link server are still this computer's.
std::string movedLinkServerAddress(const std::wstring& host);
