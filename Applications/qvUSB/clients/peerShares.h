#pragma once
// Where the job shares of this computer and of the peer link servers are found: a share
// named "\\host/QVM_SHARE/name" is this computer's share folder or the folder on which the
// peer's share is mounted. Only peers with a mount folder are move targets.

#include <optional>
#include <string>

#include "peerShareFolders.h"

bool isPeerHost(const std::wstring& host);
// True when the host names this computer: its names, or an address it listens on.
bool isThisComputerHost(const std::wstring& host);

// The path by which the host's share holds the file, as the other link server is told it.
std::wstring sharePathOnHost(const std::wstring& host, const std::wstring& fileName);

// The host and the file name of a share path; none for any other path, and for a file name
// that is not one plain name inside the share.
struct sharePath_t {
  std::wstring host;
  std::wstring fileName;
};
std::optional<sharePath_t> parseSharePath(const std::wstring& path);

// Where this computer finds a file named by a share path: in its own share folder, or in a
// peer's mounted share. A path that is no share path is returned as it is; a share path of a
// host that is neither this computer nor a peer has none.
std::optional<std::wstring> localPathOfSharePath(const std::wstring& path);
