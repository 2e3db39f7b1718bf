#include "jobFilePreview.h"

#include "fileUtilities.h"
#include "longNameFileStream.h"
#include "textUtilities.h"

#include <algorithm>
#include <string_view>
#include <cstring>
#include <sstream>

namespace {

constexpr int kLinesSearched = 10;
constexpr size_t kTextBlock = 1 << 16;

// The white space of the C library: what separates numbers read from a stream.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isBlank(int c) { return c != '\n' && isSpace(c); }

int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

jobFileText_t::jobFileText_t(std::istream& in) : in_(in), block_(new char[kTextBlock]) {}

bool jobFileText_t::fillAhead(size_t wanted) {
  if (end_ - at_ >= wanted || ended_) return at_ < end_;
  std::memmove(block_.get(), block_.get() + at_, end_ - at_);
  end_ -= at_;
  at_ = 0;
  std::streambuf* buffer = in_.rdbuf();
  while (end_ < wanted && !ended_) {
    const std::streamsize read =
        buffer ? buffer->sgetn(block_.get() + end_, std::streamsize(kTextBlock - end_)) : 0;
    if (read <= 0) {
      ended_ = true;
      in_.setstate(std::ios_base::eofbit);
    }
    end_ += size_t(std::max<std::streamsize>(read, 0));
  }
  return at_ < end_;
}

void jobFileText_t::skipLine() {
  while (fillAhead(1)) {
    const char* const from = block_.get() + at_;
    const char* const end = block_.get() + end_;
    const char* at = from;
    while (at < end && *at != '\n') ++at;
    at_ = size_t(at - block_.get());
    if (at < end) {
      ++at_;
      return;
    }
  }
}

bool jobFileText_t::findLine(std::initializer_list<std::string_view> words, uint64_t lines,
                             std::string_view& found) {
  size_t longest = 0;
  for (const std::string_view word : words) longest = std::max(longest, word.size());
  // A word is compared once this much of the text is at hand (or the text has ended).
  const size_t wanted = longest + 1;
  // Set once the line's first word is looked at: the rest of the line is skipped.
  bool skipping = false;
  uint64_t line = 0;
  while (line < lines && fillAhead(wanted)) {
    const char* at = block_.get() + at_;
    const char* const end = block_.get() + end_;
    // One pass over the block for many short lines: no call for a line that does not match.
    while (at < end) {
      if (skipping) {
        while (at < end && *at != '\n') ++at;
        if (at == end) break;
        ++at;
        skipping = false;
        if (++line == lines) break;
        continue;
      }
      if (isBlank(*at)) {
        ++at;
        continue;
      }
      // An empty line, the cheapest filler.
      if (*at == '\n') {
        ++at;
        if (++line == lines) break;
        continue;
      }
      const size_t left = size_t(end - at);
      if (left < wanted && !ended_) break;
      for (const std::string_view word : words) {
        if (left < word.size() || at[0] != word[0] ||
            std::memcmp(at, word.data(), word.size()) != 0)
          continue;
        if (left > word.size() && !isSpace(at[word.size()])) continue;
        at_ = size_t(at - block_.get()) + word.size();
        found = word;
        return true;
      }
      skipping = true;
    }
    at_ = size_t(at - block_.get());
  }
  return false;
}

std::string jobFileText_t::restOfLine(size_t kept) {
  std::string rest;
  for (int c = peek(); c >= 0 && c != '\n' && rest.size() < kept; c = peek()) {
    rest.push_back(char(c));
    ++at_;
  }
  skipLine();
  return rest;
}

bool jobFileText_t::readHexBytes(uint64_t count, std::vector<uint8_t>& bytes) {
  for (uint64_t i = 0; i < count; ++i) {
    int c = peek();
    while (c >= 0 && isSpace(c)) {
      ++at_;
      c = peek();
    }
    uint64_t value = 0;
    bool digits = false;
    for (int digit = hexDigit(c); digit >= 0; digit = hexDigit(c)) {
      // Only the low eight bits are kept: the high ones need not be.
      value = value << 4 | uint64_t(digit);
      digits = true;
      ++at_;
      c = peek();
    }
    if (!digits || (c >= 0 && !isSpace(c))) return false;
    bytes.push_back(uint8_t(value));
  }
  return true;
}

bool jpegPreviewCount(const std::string& restOfLine, long long& count) {
  std::istringstream words(restOfLine);
  std::string type;
  count = 0;
  return words >> type >> count && type == "JPG" && count >= 1 && count <= kLargestListedPreview;
}

bool readJobFilePreview(const std::wstring& path, imageBuffer_t& preview) {
  preview.clear();
  if (toUpper(getFileExtension(path)) != L"QVM") return false;
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (!in.is_open()) return false;
  in.seekg(0, std::ios_base::end);
  const std::streamoff end = in.tellg();
  in.seekg(0);
  jobFileText_t text(in);
  std::string_view found;
  if (!text.findLine({"SOLID", "PREVIEW"}, kLinesSearched, found) || found == "SOLID") return false;
  long long count = 0;
  if (!jpegPreviewCount(text.restOfLine(), count)) return false;
  // Each byte needs at least one character: a count the file cannot hold allocates nothing.
  if (end < count) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(count));
  // A preview cut short gives no picture rather than bytes that were never there.
  if (!text.readHexBytes(uint64_t(count), bytes)) return false;
  preview.assign(bytes.data(), int32_t(bytes.size()), L"JPG");
  return true;
}
