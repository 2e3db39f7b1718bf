#pragma once
// File streams opened by a wide file name, so that any name the system can hold opens.

#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

// A file stream buffer over a C stream. The narrow buffer moves bytes unchanged; the wide
// one writes each character as one 8-bit byte (characters above U+00FF cannot be written)
// and reads each byte back as the character of the same value.
template <class CharT>
class basic_longname_filebuf : public std::basic_streambuf<CharT> {
 public:
  using traits_type = std::char_traits<CharT>;
  using int_type = typename traits_type::int_type;
  using pos_type = typename traits_type::pos_type;
  using off_type = typename traits_type::off_type;

  // A buffer over a C stream that the caller keeps: it is not closed on destruction.
  explicit basic_longname_filebuf(std::FILE* file = nullptr);
  ~basic_longname_filebuf() override;
  basic_longname_filebuf(const basic_longname_filebuf&) = delete;
  basic_longname_filebuf& operator=(const basic_longname_filebuf&) = delete;

  // Null when a file is already open, the mode is not one the buffer knows, or the file
  // cannot be opened (or positioned at its end when the mode asks for that).
  basic_longname_filebuf* open(const std::wstring& name, std::ios_base::openmode mode);
  // Null when no file is open or closing it fails.
  basic_longname_filebuf* close();
  bool is_open() const { return file != nullptr; }

  // The C mode text for an open mode (the at-end flag aside), or null for a combination
  // that cannot be opened.
  static const char* modeText(std::ios_base::openmode mode);

 protected:
  int_type overflow(int_type c = traits_type::eof()) override;
  int_type pbackfail(int_type c = traits_type::eof()) override;
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(CharT* s, std::streamsize n) override;
  std::streamsize xsputn(const CharT* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir way,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
  pos_type seekpos(pos_type pos,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
  std::basic_streambuf<CharT>* setbuf(CharT* buffer, std::streamsize count) override;
  int sync() override;

 private:
  std::FILE* file;
  bool ownsFile = false;
};

// An input file stream of bytes opened by a wide name.
template <class CharT>
class basic_longname_ifstream : public std::basic_istream<CharT> {
 public:
  basic_longname_ifstream();
  // Opens with the mode plus in; failbit when that fails.
  explicit basic_longname_ifstream(const std::wstring& name,
                                   std::ios_base::openmode mode = std::ios_base::in);
  ~basic_longname_ifstream() override = default;

  bool is_open() const { return buffer.is_open(); }
  void close();
  basic_longname_filebuf<CharT>* rdbuf() const {
    return const_cast<basic_longname_filebuf<CharT>*>(&buffer);
  }

 private:
  basic_longname_filebuf<CharT> buffer;
};

// An output file stream opened by a wide name; the wide one writes 8-bit text.
template <class CharT>
class basic_longname_ofstream : public std::basic_ostream<CharT> {
 public:
  basic_longname_ofstream();
  // Opens with the mode plus out; failbit when that fails.
  explicit basic_longname_ofstream(const std::wstring& name,
                                   std::ios_base::openmode mode = std::ios_base::out);
  ~basic_longname_ofstream() override = default;

  // Opens with the mode plus out; failbit when that fails, the state untouched otherwise.
  void open(const std::wstring& name, std::ios_base::openmode mode = std::ios_base::out);
  bool is_open() const { return buffer.is_open(); }
  // The narrow stream sets failbit when closing fails; the wide one only closes.
  void close();
  basic_longname_filebuf<CharT>* rdbuf() const {
    return const_cast<basic_longname_filebuf<CharT>*>(&buffer);
  }

 private:
  basic_longname_filebuf<CharT> buffer;
};

extern template class basic_longname_filebuf<char>;
extern template class basic_longname_filebuf<wchar_t>;
extern template class basic_longname_ifstream<char>;
extern template class basic_longname_ofstream<char>;
extern template class basic_longname_ofstream<wchar_t>;

using longname_ifstream = basic_longname_ifstream<char>;
using longname_ofstream = basic_longname_ofstream<char>;
using longname_wofstream = basic_longname_ofstream<wchar_t>;

// The length of the stream's data; the read position is left where it was (a negative
// position counts as 0).
template <class CharT>
std::streamoff getStreamLength(std::basic_istream<CharT>& stream) {
  std::streamoff kept = stream.tellg();
  if (kept < 0) kept = 0;
  stream.seekg(0, std::ios_base::end);
  const std::streamoff length = stream.tellg();
  stream.seekg(kept, std::ios_base::beg);
  return length;
}

// The length from the write position to the end of the data; the write position is left
// where it was (a negative position counts as 0).
template <class CharT>
std::streamoff getRemainingStreamLength(std::basic_ostream<CharT>& stream) {
  std::streamoff kept = stream.tellp();
  if (kept < 0) kept = 0;
  stream.seekp(0, std::ios_base::end);
  const std::streamoff end = stream.tellp();
  stream.seekp(kept, std::ios_base::beg);
  return end - kept;
}
