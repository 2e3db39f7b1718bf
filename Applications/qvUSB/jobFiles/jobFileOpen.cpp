/*
 * Opens, creates, copies and removes job files through descriptors, so that the file that was
 * checked is the one that is used. jobFilePlace_t decides how a path is reached, and the public
 * functions go through it. Streams are then opened on the descriptor's entry under /proc/self/fd,
 * which exists only while the descriptor is open, so each descriptor is closed after its stream
 * has been opened.
 */
#include "jobFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sharedNames.h"
#include "textEncoding.h"
#include "winadds.h"

namespace {

// The stream reopens the descriptor's own file, whatever its name names by now.
std::wstring descriptorPath(int fd) { return L"/proc/self/fd/" + std::to_wstring(fd); }

// The name is cut out at the folder's length plus one, which is right only when the folder doesn't
// end in a slash.
std::wstring withoutTrailingSlash(std::wstring folder) {
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

// A plain name in the share is reached through the share folder's descriptor, never through
// a link at the name; any other path, a local user's own file, by the path.
class jobFilePlace_t {
 public:
  explicit jobFilePlace_t(const std::wstring& path) : path(qvplatform::utf8FromWide(path)) {
    const std::wstring share = withoutTrailingSlash(getShareFolder());
    if (share.empty() || !isPlainNameIn(path, share)) return;
    inShare = true;
    name = qvplatform::utf8FromWide(path.substr(share.size() + 1));
    folder = ::open(qvplatform::utf8FromWide(share).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~jobFilePlace_t() {
    // The caller may still read errno of the open.
    const int error = errno;
    if (folder >= 0) ::close(folder);
    errno = error;
  }
  jobFilePlace_t(const jobFilePlace_t&) = delete;
  jobFilePlace_t& operator=(const jobFilePlace_t&) = delete;

  int open(int flags, mode_t mode = 0) const {
    if (!inShare) return ::open(path.c_str(), flags, mode);
    // When the share folder could not be opened, the call fails instead of falling back to the
    // full path, which would follow links.
    if (folder < 0) return -1;
    return ::openat(folder, name.c_str(), flags | O_NOFOLLOW, mode);
  }
  // Only a regular file; in the share never a link.
  bool remove() const {
    if (!inShare) return ::unlink(path.c_str()) == 0;
    struct stat info {};
    return folder >= 0 && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && ::unlinkat(folder, name.c_str(), 0) == 0;
  }

 private:
  std::string path;
  bool inShare = false;
  std::string name;
  int folder = -1;
};

// O_EXCL makes the open fail with EEXIST when the name is taken, even by a dangling link, so an
// existing file is never overwritten. createNewFile relies on that error to try its next name.
constexpr int newFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// In "/share", the path "/share/a.zs" passes. "/share/sub/a.zs", "/share/.." and "/shared/a.zs" do
// not, nor does "/share/" with no name after it.
bool isPlainNameIn(const std::wstring& path, const std::wstring& folder) {
  const std::wstring root = withoutTrailingSlash(folder);
  if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != L'/')
    return false;
  const std::wstring name = path.substr(root.size() + 1);
  return name.find(L'/') == std::wstring::npos && name != L"." && name != L"..";
}

// The result is never null; a failure gives a stream that isn't open. O_NONBLOCK keeps the open
// from hanging on a pipe that has no writer, and the check for a regular file then rejects it.
std::unique_ptr<longname_ifstream> openJobFile(const std::wstring& path) {
  const int fd = jobFilePlace_t(path).open(O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::make_unique<longname_ifstream>();
  struct stat info {};
  std::unique_ptr<longname_ifstream> stream;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    stream = std::make_unique<longname_ifstream>(descriptorPath(fd), std::ios_base::in | std::ios_base::binary);
  else
    stream = std::make_unique<longname_ifstream>();
  ::close(fd);
  return stream;
}

// Tries base.ext, base_2.ext and so on, with numbers below limit: a limit of 4 ends at base_3.ext.
// An empty result means that no name was free or that another error occurred.
std::wstring createNewFile(const std::wstring& base, const std::wstring& extension, int limit,
                           longname_ofstream& stream) {
  for (int i = 1; i < limit; ++i) {
    const std::wstring name = i == 1 ? base + L"." + extension
                                     : std::wstring(wstringBuilder_t() << base << L"_" << i << L"." << extension);
    const int fd = jobFilePlace_t(name).open(newFileFlags, 0666);
    // The temporary jobFilePlace_t is already destroyed here, and errno is still that of the open
    // only because its destructor restores it.
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    stream.open(descriptorPath(fd), std::ios_base::out | std::ios_base::binary);
    ::close(fd);
    return stream.is_open() ? name : std::wstring();
  }
  return {};
}

bool copyJobFileToNewFile(const std::wstring& from, const std::wstring& to) {
  const std::unique_ptr<longname_ifstream> in = openJobFile(from);
  if (!in->is_open()) return false;
  const jobFilePlace_t target(to);
  const int fd = target.open(newFileFlags, 0666);
  if (fd < 0) return false;
  bool written = true;
  {
    longname_ofstream out(descriptorPath(fd), std::ios_base::out | std::ios_base::binary);
    ::close(fd);
    char buffer[65536];
    while (out.good() && in->read(buffer, sizeof buffer).gcount() > 0) out.write(buffer, in->gcount());
    out.flush();
    // The last read normally ends in eof and fail together, so only bad() tells a real read error.
    // The flush before it brings out write errors still held in the buffer.
    written = out.good() && !in->bad();
  }
  // Reached only after the output stream is closed. A target that already existed returned
  // earlier, so what is removed is this call's own partial copy.
  if (!written) target.remove();
  return written;
}

bool removeJobFile(const std::wstring& path) { return jobFilePlace_t(path).remove(); }
