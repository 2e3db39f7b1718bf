/*
 * Translates between share paths and paths this computer can open. localPathOfSharePath splits a
 * path with parseSharePath, then chooses the own share folder or the peer's mount folder by the
 * host; sharePathOnHost builds the form that parseSharePath takes apart.
 */
#include "peerShares.h"

#include <arpa/inet.h>

#include "hostAddress.h"
#include "sharedNames.h"
#include "systemInfo.h"
#include "textEncoding.h"
#include "textUtilities.h"

bool isPeerHost(const std::wstring& host) { return peerShareFolder(host).has_value(); }

bool isThisComputerHost(const std::wstring& host) {
  // Callers for whom an empty host means this computer must test for that first, as the job move
  // does.
  if (host.empty()) return false;
  if (toUpper(host) == toUpper(loopbackHostName) || toUpper(host) == toUpper(getComputerName()))
    return true;
  // Decided from this computer's names and addresses: a name is never looked up, so a name
  // server that does not answer holds nobody up.
  const std::string text = qvplatform::utf8FromWide(host);
  in_addr parsed{};
  return inet_pton(AF_INET, text.c_str(), &parsed) == 1 && isThisComputerAddress(text);
}

std::wstring sharePathOnHost(const std::wstring& host, const std::wstring& fileName) {
  return L"\\\\" + host + L"/" + kShareFolderName + L"/" + fileName;
}

std::optional<sharePath_t> parseSharePath(const std::wstring& path) {
  auto isSeparator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return std::nullopt;
  const size_t hostEnd = path.find_first_of(L"/\\", 2);
  if (hostEnd == std::wstring::npos || hostEnd == 2) return std::nullopt;
  const std::wstring share = kShareFolderName;
  // With the share QVM_SHARE, "\\ab/QVM_SHARE/x" has hostEnd 4, so the name starts at 4 + 1 + 9 +
  // 1 = 15.
  const size_t nameStart = hostEnd + 1 + share.size() + 1;
  // The size test comes first: it rules out an empty name and keeps the separator index in range.
  // Only the path's side is upper-cased, so the share name constant must be in capitals to match.
  if (path.size() <= nameStart || toUpper(path.substr(hostEnd + 1, share.size())) != share ||
      !isSeparator(path[nameStart - 1]))
    return std::nullopt;
  sharePath_t parsed{path.substr(2, hostEnd - 2), path.substr(nameStart)};
  // One plain name: nothing outside the share can be reached through it.
  if (parsed.fileName.find_first_of(L"/\\") != std::wstring::npos || parsed.fileName == L"." ||
      parsed.fileName == L"..")
    return std::nullopt;
  return parsed;
}

std::optional<std::wstring> localPathOfSharePath(const std::wstring& path) {
  auto isSeparator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  const bool looksLikeShare = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
  if (!looksLikeShare) return path;
  const std::optional<sharePath_t> parsed = parseSharePath(path);
  // A path with two leading separators that fails to parse gives none, and is never passed on as a
  // local path.
  if (!parsed) return std::nullopt;
  if (isThisComputerHost(parsed->host)) return getShareFolder() + L"/" + parsed->fileName;
  const std::optional<std::wstring> mount = peerShareFolder(parsed->host);
  if (!mount) return std::nullopt;
  return *mount + L"/" + parsed->fileName;
}
