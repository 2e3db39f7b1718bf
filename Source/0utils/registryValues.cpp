/*
 * Reads and writes registry values as text, with numbers stored in decimal. Readers take a default
 * that stands in for a value that can't be read, is too long or isn't a number.
 */
#include "registryValues.h"

#include <locale>
#include <sstream>

#include "winadds.h"

namespace {

// The system reads a value into 1024 bytes: UTF-16 units and their terminating NUL.
constexpr size_t kReadBufferBytes = 1024;

// Characters above U+FFFF take two units: one such character and one letter make 4 units with the
// terminator, so 8 bytes.
size_t utf16BytesWithTerminator(const std::wstring& text) {
  size_t units = 1;
  for (wchar_t c : text) units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units * 2;
}

}  // namespace

bool setRegistryString(const std::wstring& keyPath, const std::wstring& valueName,
                       const std::wstring& value, registryRoot_t root) {
  return qvplatform::registrySetValue(root, keyPath, valueName, value) == 0;
}

std::wstring getRegistryString(const std::wstring& keyPath, const std::wstring& valueName,
                               const std::wstring& defaultValue, registryRoot_t root) {
  std::wstring value;
  if (qvplatform::registryGetValue(root, keyPath, valueName, value) != 0) return defaultValue;
  // A value of 511 units just fits in 1024 bytes with its terminator; one of 512 gives the
  // default.
  if (utf16BytesWithTerminator(value) > kReadBufferBytes) return defaultValue;
  return value;
}

// The default travels as text and is parsed back when the value is missing. "12abc" gives 12,
// while "abc" or a number too large for int gives the default.
int getRegistryInt(const std::wstring& keyPath, const std::wstring& valueName, int defaultValue,
                   registryRoot_t root) {
  std::wistringstream stream(getRegistryString(keyPath, valueName, toWstring(defaultValue), root));
  stream.imbue(std::locale::classic());
  int value = 0;
  stream >> value;
  return stream.fail() ? defaultValue : value;
}

bool setRegistryInt(const std::wstring& keyPath, const std::wstring& valueName, int value,
                    registryRoot_t root) {
  return setRegistryString(keyPath, valueName, toWstring(value), root);
}

int deleteRegistryValue(const std::wstring& keyPath, const std::wstring& valueName,
                        registryRoot_t root) {
  // The key is opened first so that its error can be returned. The result of the deletion itself
  // isn't passed on.
  if (int error = qvplatform::registryOpenKey(root, keyPath); error != 0) return error;
  qvplatform::registryDeleteValue(root, keyPath, valueName);
  return 0;
}
