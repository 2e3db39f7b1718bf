#pragma once
// The folders on which other computers' job shares are mounted here, one per host, as the
// user set them up; read by the link server for job moves and by the workbench for builds.

#include <optional>
#include <string>

// HKEY_CURRENT_USER: one value per peer computer, named by its host name or address as the
// clients name it, holding the folder on which that computer's share is mounted.
inline constexpr wchar_t kPeerSharesKey[] = L"SOFTWARE\\Orvanta\\qvUSB\\Peer Shares";

// The mount folder of the peer's share; none when the host is not a peer.
std::optional<std::wstring> peerShareFolder(const std::wstring& host);

// Letters, digits, "-" and "." only, and not dots alone: a name that came from the network
// can name a host and nothing else.
bool isHostNameSyntax(const std::wstring& host);
