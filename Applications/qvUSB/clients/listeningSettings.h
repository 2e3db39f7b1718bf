#pragma once
// Where the link server listens and where it finds its peers, as tests move them.

#include <cstdint>
#include <string>

// A port that a test moves through the environment variable (QV_LINK_SERVER_PORT,
// QV_EMULATOR_PORT), so that tests running at once never share one; else the standard port.
int32_t testPortSetting(const char* name, int32_t standardPort);
// The one address the link server listens on, moved by a test through the environment variable
// QV_LINK_SERVER_ADDRESS (dotted IPv4) so that two link servers share one computer and port;
// empty: the loopback and own addresses.
std::string testListeningAddress();
