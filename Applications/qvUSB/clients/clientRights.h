#pragma once
// Who a client of the link server is, and what the link server's settings let it do: the
// computers allowed control, the upload limits, and the share folder that the paths of
// clients from other computers must stay in.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

// The peer of a TCP connection as the link server judges it.
struct clientPeer_t {
  std::string address;          // dotted text
  bool onThisComputer = false;  // its address is one of this computer's
  // On this computer, and run by the link server's user or by root: it may act for any job.
  bool sameUser = false;
};

// The peer of the connected socket. Its user is read from the kernel's table of TCP
// connections, where this computer's end of the connection names its owner.
clientPeer_t identifyPeer(int socketHandle);
// The user owning the TCP connection from local to remote (dotted addresses), if any.
std::optional<uid_t> tcpConnectionOwner(const std::string& localAddress, uint16_t localPort,
                                        const std::string& remoteAddress, uint16_t remotePort);

inline constexpr wchar_t kLinkServerKey[] = L"SOFTWARE\\Orvanta\\qvUSB";
// Host names or addresses, separated by ";", "," or blanks, of the other computers whose
// clients get control rights. Empty: none.
inline constexpr wchar_t kControlComputersValue[] = L"Control Computers";
inline constexpr wchar_t kUploadLimitValue[] = L"Largest QVM Upload (MB)";
inline constexpr wchar_t kShareReserveValue[] = L"Least Free Share Space (MB)";
inline constexpr int kDefaultUploadLimitMegabytes = 256;
inline constexpr int kDefaultShareReserveMegabytes = 200;

struct clientSettings_t {
  std::wstring controlComputers;
  int64_t uploadLimitBytes = int64_t{kDefaultUploadLimitMegabytes} << 20;
  int64_t shareReserveBytes = int64_t{kDefaultShareReserveMegabytes} << 20;
};
// Read afresh from the registry (HKEY_CURRENT_USER).
clientSettings_t readClientSettings();
// True when the peer address is one of the listed computers (each resolved).
bool isControlComputer(const std::wstring& list, const std::string& peerAddress);

// The path resolved (".." and links) lies inside the folder. A path that does not exist yet
// is judged by its folder.
bool isInsideFolder(const std::wstring& path, const std::wstring& folder);
// Free bytes of the file system holding the folder; -1 when unknown.
int64_t freeSpaceOf(const std::wstring& folder);
