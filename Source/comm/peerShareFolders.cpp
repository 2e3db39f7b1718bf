/*
 * Finds a peer's mount folder in the user's registry, where an empty value counts as no peer, and
 * checks the spelling of host names.
 */
#include "peerShareFolders.h"

#include "registryValues.h"

std::optional<std::wstring> peerShareFolder(const std::wstring& host) {
  if (host.empty()) return std::nullopt;
  const std::wstring folder = getRegistryString(kPeerSharesKey, host, L"", HKEY_CURRENT_USER);
  if (folder.empty()) return std::nullopt;
  return folder;
}

bool isHostNameSyntax(const std::wstring& host) {
  // Also turns away the empty name, in which nothing but dots is found.
  if (host.find_first_not_of(L".") == std::wstring::npos) return false;
  for (const wchar_t c : host) {
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool digit = c >= L'0' && c <= L'9';
    if (!letter && !digit && c != L'-' && c != L'.') return false;
  }
  return true;
}
