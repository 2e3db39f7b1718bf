#pragma once
// The preview picture stored near the top of a job file, read without reading the job: what
// the open dialog and the thumbnailer show for a file.

#include "imageBuffer.h"

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The largest preview byte count the search accepts.
inline constexpr long long kLargestListedPreview = 10000000;

// The "PREVIEW JPG n" block of a text job file (".qvm" in any letter case) within its first
// ten lines, before any "SOLID": its n hexadecimal bytes. False, and the buffer empty, when
// there is none, when n is above the limit or when fewer than n bytes follow.
bool readJobFilePreview(const std::wstring& path, imageBuffer_t& preview);

// The count of a preview line's rest ("JPG" and the count, as in "PREVIEW JPG 20480"): false
// for another type or a count outside 1 ... kLargestListedPreview.
bool jpegPreviewCount(const std::string& restOfLine, long long& count);

// A job file's text taken from its stream a block at a time: the preview scans may look at
// every line of a file of 100 MB, which a character at a time through the stream cannot do
// fast enough for a file manager. It reads ahead of what it hands out.
class jobFileText_t {
 public:
  explicit jobFileText_t(std::istream& in);

  // Looks at no more than lines lines for one whose first word (after blanks) is one of the
  // words; found is that word, and the rest of its line stays. Every line looked at before
  // it is taken whole. False when no such line came first.
  bool findLine(std::initializer_list<std::string_view> words, uint64_t lines,
                std::string_view& found);
  // The rest of the line, at most kept characters of it; its line end is taken.
  std::string restOfLine(size_t kept = keptPreviewLine);
  // The preview's bytes: count numbers in hexadecimal, white space of any kind between them,
  // each giving its low eight bits. False, with fewer bytes, when the text ends first or holds
  // a word that is no hexadecimal number.
  bool readHexBytes(uint64_t count, std::vector<uint8_t>& bytes);

  // The type and the count stand at the start of a preview line.
  static constexpr size_t keptPreviewLine = 256;

 private:
  // The next byte, or -1 at the end.
  int peek() { return at_ < end_ || fillAhead(1) ? static_cast<unsigned char>(block_[at_]) : -1; }
  // Keeps at least wanted bytes (no more than a block) ahead unless the text ends first;
  // false when nothing is left.
  bool fillAhead(size_t wanted);
  void skipLine();

  std::istream& in_;
  std::unique_ptr<char[]> block_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};
