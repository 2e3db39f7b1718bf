/*
 * Two registry-like hives are kept as text files, in which a line with a key in brackets is
 * followed by that key's name=value lines. Lookups parse the whole file into a map. Changes go
 * through updateHive, which locks, reads, edits the map and replaces the file as a whole. Key
 * paths are brought to one normal form before use, while value names keep their spelling and are
 * compared without regard to case. The registry calls return 0 or an error number, which they also
 * leave in errno.
 */
#include "registryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <system_error>
#include <vector>

#include "textEncoding.h"
#include "userFolders.h"

namespace qvplatform {

namespace {

// A key's values stand in a vector, so they are written back in the order, and with the spelling
// of the name, in which they were first set.
struct namedValue {
  std::wstring name;
  std::wstring value;
};

// Keys by their folded path; the hive's root key is the empty path.
using hiveContent = std::map<std::wstring, std::vector<namedValue>>;

// Only the letters A to Z are folded, so the result does not depend on the locale; accented
// letters in different case stay different.
wchar_t foldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

bool sameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

// "SOFTWARE\\Orvanta\\qvmComm" and "software\\orvanta\\QVMCOMM\\" name the same key.
std::wstring normalKeyPath(std::wstring_view keyPath) {
  std::wstring result;
  size_t start = 0;
  while (start <= keyPath.size()) {
    size_t end = keyPath.find(L'\\', start);
    if (end == std::wstring_view::npos) end = keyPath.size();
    if (end > start) {
      if (!result.empty()) result += L'\\';
      for (size_t i = start; i < end; ++i) result += foldCase(keyPath[i]);
    }
    start = end + 1;
  }
  return result;
}

// The key and every key above it, root first.
std::vector<std::wstring> keyAndParents(const std::wstring& key) {
  // Expects a path in normal form: a\b\c gives the empty root path, a, a\b and a\b\c.
  std::vector<std::wstring> keys{std::wstring()};
  for (size_t i = 0; i < key.size(); ++i)
    if (key[i] == L'\\') keys.push_back(key.substr(0, i));
  if (!key.empty()) keys.push_back(key);
  return keys;
}

const char* hiveName(registryHive hive) {
  return hive == registryHive::localMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Line breaks, "=" and "[" would end a field or start a key line; "%" introduces the escapes.
std::string escapeField(std::wstring_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : utf8FromWide(text)) {
    // The text "a=b" becomes "a%3Db". All the escaped characters are ASCII, so the bytes of
    // multi-byte UTF-8 characters pass through unchanged.
    if (c == '%' || c == '\n' || c == '\r' || c == '=' || c == '[' || c == '\0') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::wstring unescapeField(std::string_view field) {
  std::string bytes;
  for (size_t i = 0; i < field.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands, so "100%" reads back as "100%".
    if (field[i] == '%' && i + 2 < field.size() && hexDigit(field[i + 1]) >= 0 &&
        hexDigit(field[i + 2]) >= 0) {
      bytes += static_cast<char>(hexDigit(field[i + 1]) * 16 + hexDigit(field[i + 2]));
      i += 2;
    } else {
      bytes += field[i];
    }
  }
  // Decoded only when all bytes are together, since a single byte may be just part of a character.
  return wideFromUtf8(bytes);
}

hiveContent parseHive(std::string_view text) {
  hiveContent content;
  // The root key exists even when the text is empty.
  content[std::wstring()];
  std::vector<namedValue>* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A value line written by formatHive cannot be mistaken for a key line, because a "[" in its
    // name is escaped. A "]" needs no escape: only the last one on the line is cut off.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::wstring key = normalKeyPath(unescapeField(line.substr(1, line.size() - 2)));
      // Adds parents that have no line of their own, so that each key in the map has its whole
      // chain above it.
      for (const auto& k : keyAndParents(key)) content[k];
      // A std::map does not move its elements when it grows, so this pointer stays good while
      // other keys are added. A key that appears twice collects the values of both places.
      current = &content[key];
      continue;
    }
    // The first "=" ends the name, as one inside a name is written as %3D. Lines without "=" and
    // lines before the first key are ignored.
    size_t equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos) continue;
    current->push_back(
        {unescapeField(line.substr(0, equals)), unescapeField(line.substr(equals + 1))});
  }
  return content;
}

std::string formatHive(const hiveContent& content) {
  std::string text;
  // The map's order puts the root first, as "[]", and each parent before its children.
  for (const auto& [key, values] : content) {
    text += '[';
    text += escapeField(key);
    text += "]\n";
    for (const auto& v : values) {
      text += escapeField(v.name);
      text += '=';
      text += escapeField(v.value);
      text += '\n';
    }
  }
  return text;
}

int fail(int error) {
  errno = error;
  return error;
}

// Readers need no lock: writers replace the file by a rename, so a reader sees either the
// old or the new file, never a half-written one.
int readHive(registryHive hive, hiveContent& content) {
  int fd = open(registryHiveFile(hive).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A hive that has no file yet counts as empty, with just its root key; any other failure is
    // reported.
    if (errno != ENOENT) return fail(errno);
    content = parseHive({});
    return 0;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      int error = errno;
      close(fd);
      return fail(error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  content = parseHive(text);
  return 0;
}

int writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // write may take only part of the text, so the next round goes on from the first byte not yet
    // written.
    done += static_cast<size_t>(n);
  }
  return 0;
}

int replaceHive(registryHive hive, const hiveContent& content) {
  const auto target = registryHiveFile(hive);
  // The new file stands beside the old one, so the rename stays within one file system and swaps
  // them in a single step. One fixed name is enough because updateHive holds the hive's write lock
  // here.
  const auto temporary = std::filesystem::path(target).concat(".new");
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  int error = writeAll(fd, formatHive(content));
  // The data must reach the disk before the rename, or a crash could leave the hive's name on an
  // incomplete file.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // A failed close can be the first sign of a failed write, so it counts, but it does not hide an
  // earlier error.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  // On failure only the temporary file is removed.
  if (error != 0) {
    unlink(temporary.c_str());
    return fail(error);
  }
  return 0;
}

// The hive's exclusive write lock (flock on a lock file beside it); threads of one process
// exclude each other too, since each holds its own open file description.
class hiveWriteLock {
 public:
  // A constructor cannot return an error, so a failure is kept in error_, and the caller must
  // check error() before it relies on the lock.
  explicit hiveWriteLock(registryHive hive) {
    std::error_code ec;
    std::filesystem::create_directories(registryFolder(), ec);
    if (ec) {
      error_ = ec.value();
      return;
    }
    // The lock has a file of its own because each rename puts a new file under the hive's name: a
    // lock on the hive file would stay with the replaced one.
    auto path = registryFolder() / (std::string(hiveName(hive)) + ".lock");
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // Blocks until the present holder lets go; an interrupted wait is taken up again.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  ~hiveWriteLock() {
    // Closing the descriptor also drops the flock.
    if (fd_ >= 0) close(fd_);
  }
  hiveWriteLock(const hiveWriteLock&) = delete;
  hiveWriteLock& operator=(const hiveWriteLock&) = delete;

  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Reads the hive under its write lock, lets change() edit it and writes it back when
// change() returns 0 and reports a modification.
template <typename Change>
int updateHive(registryHive hive, Change change) {
  // Held until the function returns, so the reading and the replacing form one step and no other
  // writer's change in between is lost.
  hiveWriteLock lock(hive);
  if (lock.error() != 0) return fail(lock.error());
  hiveContent content;
  if (int error = readHive(hive, content); error != 0) return error;
  bool modified = false;
  // An error from change() leaves the file as it was, even if the map was already edited.
  if (int error = change(content, modified); error != 0) return fail(error);
  return modified ? replaceHive(hive, content) : 0;
}

void addKey(hiveContent& content, const std::wstring& key, bool& modified) {
  for (const auto& k : keyAndParents(key)) {
    // try_emplace leaves an existing key and its values alone, so modified is set only when a key
    // is really new.
    if (content.try_emplace(k).second) modified = true;
  }
}

}  // namespace

std::filesystem::path registryFolder() {
  if (const char* folder = std::getenv("QV_REGISTRY_DIR"); folder != nullptr && folder[0] != '\0')
    return folder;
  return configHomeFolder() / "Orvanta" / "registry";
}

std::filesystem::path registryHiveFile(registryHive hive) {
  return registryFolder() / (std::string(hiveName(hive)) + ".reg");
}

int registryCreateKey(registryHive hive, std::wstring_view keyPath) {
  const std::wstring key = normalKeyPath(keyPath);
  return updateHive(hive, [&](hiveContent& content, bool& modified) {
    // Creating a key that exists succeeds without rewriting the file.
    addKey(content, key, modified);
    return 0;
  });
}

int registryOpenKey(registryHive hive, std::wstring_view keyPath) {
  hiveContent content;
  if (int error = readHive(hive, content); error != 0) return error;
  // The root key is found even in a hive without a file, because parseHive adds it.
  return content.count(normalKeyPath(keyPath)) != 0 ? 0 : fail(ENOENT);
}

int registrySetValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName,
                     std::wstring_view value) {
  const std::wstring key = normalKeyPath(keyPath);
  return updateHive(hive, [&](hiveContent& content, bool& modified) {
    addKey(content, key, modified);
    auto& values = content[key];
    for (auto& v : values) {
      if (sameName(v.name, valueName)) {
        // Keeps a true that addKey may have set. Storing an equal value again causes no write.
        modified = modified || v.value != value;
        v.value = value;
        return 0;
      }
    }
    values.push_back({std::wstring(valueName), std::wstring(value)});
    modified = true;
    return 0;
  });
}

int registryGetValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName,
                     std::wstring& value) {
  hiveContent content;
  if (int error = readHive(hive, content); error != 0) return error;
  auto found = content.find(normalKeyPath(keyPath));
  // A missing key and a missing value both give ENOENT, and the caller's value is then left
  // untouched.
  if (found == content.end()) return fail(ENOENT);
  for (const auto& v : found->second) {
    if (sameName(v.name, valueName)) {
      value = v.value;
      return 0;
    }
  }
  return fail(ENOENT);
}

int registryDeleteValue(registryHive hive, std::wstring_view keyPath, std::wstring_view valueName) {
  const std::wstring key = normalKeyPath(keyPath);
  return updateHive(hive, [&](hiveContent& content, bool& modified) {
    auto found = content.find(key);
    // This result makes updateHive return before it writes.
    if (found == content.end()) return ENOENT;
    auto& values = found->second;
    for (auto it = values.begin(); it != values.end(); ++it) {
      if (sameName(it->name, valueName)) {
        // Erasing makes the iterator invalid, so the search must end here. The key itself stays,
        // even without values.
        values.erase(it);
        modified = true;
        return 0;
      }
    }
    return ENOENT;
  });
}

}  // namespace qvplatform
