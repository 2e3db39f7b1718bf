/*
 * Reads and writes files through the C library's FILE calls behind the standard stream interface,
 * opening them by a wide name converted to UTF-8. The buffer methods set up no get or put area, so
 * single characters go straight to fgetc, fputc and ungetc, and buffering, position and flushing
 * are those of the FILE. The stream classes attach their own buffer, add their direction to the
 * open mode and turn a null result from the buffer into failbit. Wide streams carry one byte per
 * character, so their offsets count bytes and characters alike.
 */
#include "longNameFileStream.h"

#include <cstdio>
#include <string>
#include <type_traits>

#include "textEncoding.h"

namespace {

using std::ios_base;

// Each character travels as one byte; a wide character above U+00FF has no byte, as in the
// default conversion of the system's C library.
template <class CharT>
bool byteOf(typename std::char_traits<CharT>::int_type c, unsigned char& byte) {
  const CharT character = std::char_traits<CharT>::to_char_type(c);
  if constexpr (std::is_same_v<CharT, char>) {
    byte = static_cast<unsigned char>(character);
    return true;
  } else {
    // Both ends are checked because wchar_t can be signed. U+00E9 becomes byte E9, while U+20AC is
    // refused and leaves byte unset, so callers must test the result first.
    if (character < 0 || character > 0xFF) return false;
    byte = static_cast<unsigned char>(character);
    return true;
  }
}

template <class CharT>
typename std::char_traits<CharT>::int_type characterOf(int byte) {
  // Going through to_int_type keeps byte FF apart from end of file: as a char it may be -1, but it
  // comes back as 255.
  if constexpr (std::is_same_v<CharT, char>)
    return std::char_traits<char>::to_int_type(static_cast<char>(byte));
  else
    return std::char_traits<CharT>::to_int_type(static_cast<CharT>(byte));
}

// A direction other than beg or end counts as relative to the current position.
int whenceOf(ios_base::seekdir way) {
  if (way == ios_base::beg) return SEEK_SET;
  if (way == ios_base::end) return SEEK_END;
  return SEEK_CUR;
}

}  // namespace

template <class CharT>
basic_longname_filebuf<CharT>::basic_longname_filebuf(std::FILE* file) : file(file) {}

template <class CharT>
basic_longname_filebuf<CharT>::~basic_longname_filebuf() {
  // Closes only a file marked as owned, as open() marks its own. A failing fclose goes unreported
  // here, so a writer that must know calls close() itself.
  if (ownsFile) close();
}

// The flags must match a row exactly: out | trunc | binary gives "wb", while in | trunc has no row
// and gives null. The ate flag is in no row, so the caller takes it off first.
template <class CharT>
const char* basic_longname_filebuf<CharT>::modeText(ios_base::openmode mode) {
  const ios_base::openmode in = ios_base::in, out = ios_base::out, trunc = ios_base::trunc,
                           app = ios_base::app, bin = ios_base::binary;
  static const struct {
    ios_base::openmode mode;
    const char* text;
  } table[] = {
      {in, "r"},
      {out, "w"},
      {out | trunc, "w"},
      {out | app, "a"},
      {in | bin, "rb"},
      {out | bin, "wb"},
      {out | trunc | bin, "wb"},
      {out | app | bin, "ab"},
      {in | out, "r+"},
      {in | out | trunc, "w+"},
      {in | out | app, "a+"},
      {in | out | bin, "r+b"},
      {in | out | trunc | bin, "w+b"},
      {in | out | app | bin, "a+b"},
  };
  for (const auto& row : table)
    if (row.mode == mode) return row.text;
  return nullptr;
}

template <class CharT>
basic_longname_filebuf<CharT>* basic_longname_filebuf<CharT>::open(const std::wstring& name,
                                                                   ios_base::openmode mode) {
  // A file already held makes the call fail and stays open; close() has to come first.
  if (file) return nullptr;
  const char* text = modeText(mode & ~ios_base::ate);
  if (text == nullptr) return nullptr;
  // Not handed down to the programs this one starts.
  const std::string cMode = std::string(text) + "e";
  std::FILE* opened = std::fopen(qvplatform::utf8FromWide(name).c_str(), cMode.c_str());
  if (opened == nullptr) return nullptr;
  // fopen has no mode for ate, so the move to the end is a step of its own. If it fails, the file
  // is closed again and the buffer stays without one.
  if ((mode & ios_base::ate) && fseeko(opened, 0, SEEK_END) != 0) {
    std::fclose(opened);
    return nullptr;
  }
  file = opened;
  ownsFile = true;
  return this;
}

// The fields are cleared even when fclose fails, because the FILE can't be used after that call in
// either case. Called directly, this also closes a FILE that was given to the constructor. With no
// file it returns null, which the streams report as a failure.
template <class CharT>
basic_longname_filebuf<CharT>* basic_longname_filebuf<CharT>::close() {
  if (file == nullptr) return nullptr;
  const int result = std::fclose(file);
  file = nullptr;
  ownsFile = false;
  return result == 0 ? this : nullptr;
}

template <class CharT>
auto basic_longname_filebuf<CharT>::overflow(int_type c) -> int_type {
  // An eof argument means there is no character to write, so the call succeeds without touching
  // the file.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (file == nullptr) return traits_type::eof();
  unsigned char byte;
  if (!byteOf<CharT>(c, byte)) return traits_type::eof();
  return std::fputc(byte, file) == EOF ? traits_type::eof() : c;
}

// Only a known character can be put back. With no get area to remember the last one, unget()
// arrives here as eof and fails, while putback(c) works. The C library guarantees room for just
// one character.
template <class CharT>
auto basic_longname_filebuf<CharT>::pbackfail(int_type c) -> int_type {
  if (file == nullptr || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
  unsigned char byte;
  if (!byteOf<CharT>(c, byte)) return traits_type::eof();
  return std::ungetc(byte, file) == EOF ? traits_type::eof() : c;
}

template <class CharT>
auto basic_longname_filebuf<CharT>::uflow() -> int_type {
  if (file == nullptr) return traits_type::eof();
  const int byte = std::fgetc(file);
  if (byte == EOF) return traits_type::eof();
  return characterOf<CharT>(byte);
}

// Peeks by reading a character and pushing it back, so the next read returns it again. This uses
// the single guaranteed place of ungetc.
template <class CharT>
auto basic_longname_filebuf<CharT>::underflow() -> int_type {
  const int_type c = uflow();
  if (!traits_type::eq_int_type(c, traits_type::eof())) pbackfail(c);
  return c;
}

template <class CharT>
std::streamsize basic_longname_filebuf<CharT>::xsgetn(CharT* s, std::streamsize n) {
  // Bytes can go to the caller's array in one fread, and a short count means end of file or an
  // error. Wide characters take the base class's path, which fetches each through uflow() so that
  // its byte is widened.
  if constexpr (std::is_same_v<CharT, char>) {
    if (file == nullptr || n <= 0) return 0;
    return static_cast<std::streamsize>(std::fread(s, 1, static_cast<size_t>(n), file));
  } else {
    return std::basic_streambuf<CharT>::xsgetn(s, n);
  }
}

template <class CharT>
std::streamsize basic_longname_filebuf<CharT>::xsputn(const CharT* s, std::streamsize n) {
  // The wide path goes through overflow() one character at a time and stops at the first that has
  // no byte, so the count returned can be less than n.
  if constexpr (std::is_same_v<CharT, char>) {
    if (file == nullptr || n <= 0) return 0;
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file));
  } else {
    return std::basic_streambuf<CharT>::xsputn(s, n);
  }
}

// The open mode is ignored because a FILE has a single position for reading and writing.
template <class CharT>
auto basic_longname_filebuf<CharT>::seekoff(off_type off, ios_base::seekdir way, ios_base::openmode)
    -> pos_type {
  const pos_type invalid = pos_type(off_type(-1));
  if (file == nullptr) return invalid;
  // Asking where we are must not drop a character put back into the C stream.
  if ((off != 0 || way != ios_base::cur) && fseeko(file, off, whenceOf(way)) != 0) return invalid;
  const off_t position = ftello(file);
  return position < 0 ? invalid : pos_type(off_type(position));
}

template <class CharT>
auto basic_longname_filebuf<CharT>::seekpos(pos_type pos, ios_base::openmode) -> pos_type {
  const pos_type invalid = pos_type(off_type(-1));
  // Refusing negative positions keeps the -1 of a failed seekoff() from being used as a place in
  // the file.
  if (file == nullptr || off_type(pos) < 0) return invalid;
  if (fseeko(file, off_type(pos), SEEK_SET) != 0) return invalid;
  return pos;
}

// The count is in characters and setvbuf wants bytes: 512 characters of 4 bytes make 2048. It must
// come after opening but before the first read or write, and the array must last as long as the
// FILE uses it.
template <class CharT>
std::basic_streambuf<CharT>* basic_longname_filebuf<CharT>::setbuf(CharT* buffer,
                                                                   std::streamsize count) {
  if (file == nullptr || count < 0) return nullptr;
  if (std::setvbuf(file, reinterpret_cast<char*>(buffer), _IOFBF,
                   static_cast<size_t>(count) * sizeof(CharT)) != 0)
    return nullptr;
  return this;
}

template <class CharT>
int basic_longname_filebuf<CharT>::sync() {
  // With no file there is nothing to flush, which counts as success.
  if (file == nullptr) return 0;
  return std::fflush(file) == 0 ? 0 : -1;
}

// The base class is built before the buffer member, so it starts with a null buffer. init() then
// attaches the finished member and clears the badbit that null had set.
template <class CharT>
basic_longname_ifstream<CharT>::basic_longname_ifstream() : std::basic_istream<CharT>(nullptr) {
  this->init(&buffer);
}

template <class CharT>
basic_longname_ifstream<CharT>::basic_longname_ifstream(const std::wstring& name,
                                                        ios_base::openmode mode)
    : basic_longname_ifstream() {
  // The delegated constructor has already attached the buffer, so a failure set here isn't wiped
  // by init().
  if (buffer.open(name, mode | ios_base::in) == nullptr) this->setstate(ios_base::failbit);
}

template <class CharT>
void basic_longname_ifstream<CharT>::close() {
  if (buffer.close() == nullptr) this->setstate(ios_base::failbit);
}

template <class CharT>
basic_longname_ofstream<CharT>::basic_longname_ofstream() : std::basic_ostream<CharT>(nullptr) {
  this->init(&buffer);
}

template <class CharT>
basic_longname_ofstream<CharT>::basic_longname_ofstream(const std::wstring& name,
                                                        ios_base::openmode mode)
    : basic_longname_ofstream() {
  open(name, mode);
}

// A second open without a close sets failbit and leaves the first file open.
template <class CharT>
void basic_longname_ofstream<CharT>::open(const std::wstring& name, ios_base::openmode mode) {
  if (buffer.open(name, mode | ios_base::out) == nullptr) this->setstate(ios_base::failbit);
}

template <class CharT>
void basic_longname_ofstream<CharT>::close() {
  const bool closed = buffer.close() != nullptr;
  // Only the narrow stream reports a failed close; the wide one keeps its state.
  if constexpr (std::is_same_v<CharT, char>) {
    if (!closed) this->setstate(ios_base::failbit);
  }
}

// The member definitions are in this source file, so other files can link only against the types
// instantiated here.
template class basic_longname_filebuf<char>;
template class basic_longname_filebuf<wchar_t>;
template class basic_longname_ifstream<char>;
template class basic_longname_ofstream<char>;
template class basic_longname_ofstream<wchar_t>;
