#pragma once
// Name resolution for the sockets: a host's IPv4 address and this computer's own address.

#include <cstdint>
#include <optional>
#include <string>

// The first IPv4 address of the host (dotted text), or none when it cannot be resolved.
std::optional<std::string> resolveHostAddress(const std::wstring& host);

// This computer's own address, on which a listener accepts connections from other computers:
// the configured address when one is set, else the first IPv4 address of an interface that
// is up and not loopback, else the loopback address.
std::string ownHostAddress();
// Sets the own address (dotted text); an empty text returns to the interfaces' choice.
void setOwnHostAddress(const std::string& address);

// True when the dotted address is the loopback address, the address of this computer's name
// (looked up once), an address of one of its interfaces or its own address. Never waits for a
// name server after the first call.
bool isThisComputerAddress(const std::string& address);
// Looks up this computer's names now, so that no later call waits for them.
void lookUpOwnNames();

// True when one of the hosts of the list (names or dotted addresses separated by ";", ","
// or blanks) resolves to the dotted address.
bool isListedHostAddress(const std::wstring& hosts, const std::string& address);
