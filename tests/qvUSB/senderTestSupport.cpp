/*
 * Lets a job file sender be tested without a machine. The recording device stores each queued
 * command as the bytes the machine would get, sendAvailable plays the accepting machine, and
 * compareMasked sets the recorded stream against a hex listing whose wildcards match any byte. The
 * file helpers work in binary, so that job files keep their bytes.
 */
#include "senderTestSupport.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "baseFileSender.h"
#include "hexListing.h"
#include "testEnvironment.h"

namespace qvtest {

recordingSenderDevice_t::recordingSenderDevice_t(const std::filesystem::path& baseFolder, int machine)
    : folders(baseFolder.wstring(), machine) {
  std::filesystem::create_directories(baseFolder);
  folders.createMachineFolders();
}

void recordingSenderDevice_t::queueFileCommand(uint8_t code, const messageBuffer_t* arguments) {
  bytes_t message{0, code};
  if (arguments) message.insert(message.end(), arguments->getData(), arguments->getData() + arguments->getLength());
  // Set last, when the size is known. The length counts the code and the arguments but not itself:
  // a code with three arguments makes five bytes and a length of 4. One byte holds it, so at most
  // 254 argument bytes fit.
  message[0] = static_cast<uint8_t>(message.size() - 1);
  messages.push_back(message);
}

bytes_t recordingSenderDevice_t::stream() const {
  bytes_t all;
  for (const bytes_t& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

std::vector<bytes_t> recordingSenderDevice_t::messagesWithCode(uint8_t code) const {
  std::vector<bytes_t> found;
  for (const bytes_t& m : messages)
    if (m.size() > 1 && m[1] == code) found.push_back(m);
  return found;
}

void sendAvailable(baseFileSender_t& sender) {
  // The limit on rounds ends a test whose sender makes no progress, which would otherwise hang.
  for (int i = 0; i < 10000 && !sender.isFinished() && !sender.hasSentModelEnd(); ++i) {
    if (sender.isHeaderPending()) {
      sender.sendHeader();
      if (!sender.isFinished() && !sender.isHeaderPending() && !sender.isHeaderAccepted())
        sender.onHeaderAccepted();
      continue;
    }
    sender.onBlockAccepted();
    // A block still pending after an acceptance means that the data written so far is used up; a
    // later call goes on from here once more was appended.
    if (sender.isBlockPending()) return;
  }
}

maskedBytes_t maskedHexListingFile(const std::string& dataFileName) {
  std::ifstream file(dataFile(dataFileName));
  const std::string listing((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Read twice with the wildcards as 00 and as ff: the bytes that differ are the wildcards.
  auto withWildcard = [&listing](const std::string& value) {
    std::string text;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
      const size_t comment = line.find('#');
      std::string data = line.substr(0, comment);
      // Only the part before the # is changed, so question marks in a comment stay. The search can
      // go on at the same place because neither 00 nor ff holds a question mark.
      for (size_t at = data.find("??"); at != std::string::npos; at = data.find("??", at))
        data.replace(at, 2, value);
      text += data + (comment == std::string::npos ? "" : line.substr(comment)) + "\n";
    }
    return bytesFromHexListing(text);
  };
  maskedBytes_t result;
  result.bytes = withWildcard("00");
  const bytes_t high = withWildcard("ff");
  result.any.resize(result.bytes.size());
  for (size_t i = 0; i < result.bytes.size(); ++i) result.any[i] = result.bytes[i] != high[i];
  return result;
}

std::string compareMasked(const maskedBytes_t& expected, const bytes_t& actual) {
  std::ostringstream out;
  if (expected.bytes.size() != actual.size())
    out << "length " << actual.size() << " instead of " << expected.bytes.size() << "; ";
  const size_t n = std::min(expected.bytes.size(), actual.size());
  for (size_t i = 0; i < n; ++i) {
    if (expected.any[i] || expected.bytes[i] == actual[i]) continue;
    out << "byte " << i << " is " << std::hex << int{actual[i]} << " instead of "
        << int{expected.bytes[i]} << std::dec;
    break;
  }
  return out.str();
}

bytes_t readFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return bytes_t(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::filesystem::path& path, const bytes_t& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps what is there, so a test can let a job file grow between two calls of sendAvailable.
void appendFileBytes(const std::filesystem::path& path, const bytes_t& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::app);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string readFileText(const std::filesystem::path& path) {
  const bytes_t bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace qvtest
