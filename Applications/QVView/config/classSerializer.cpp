#include "classSerializer.h"

#include <locale>
#include <sstream>

#include "longNameFileStream.h"
#include "textUtilities.h"

namespace {

// Numbers go through the stream's default format in the "C" locale, whatever the caller
// did to the stream before; its own settings come back afterwards.
class defaultNumberFormat_t {
 public:
  explicit defaultNumberFormat_t(std::ios& stream)
      : stream(stream),
        flags(stream.flags()),
        precision(stream.precision()),
        locale(stream.imbue(std::locale::classic())) {
    stream.flags(std::ios_base::dec | std::ios_base::skipws);
    stream.precision(6);
  }
  ~defaultNumberFormat_t() {
    stream.flags(flags);
    stream.precision(precision);
    stream.imbue(locale);
  }
  defaultNumberFormat_t(const defaultNumberFormat_t&) = delete;
  defaultNumberFormat_t& operator=(const defaultNumberFormat_t&) = delete;

 private:
  std::ios& stream;
  std::ios_base::fmtflags flags;
  std::streamsize precision;
  std::locale locale;
};

}  // namespace

void classSerializer_t::readFrom(std::istream& in) {
  const defaultNumberFormat_t format(in);
  if (readLine(in, false) != typeName() || in.fail()) return;
  while (in.good()) {
    std::string key;
    // A line of blanks is a key like any other; at the end of the text the key is empty.
    do key = readLine(in, false);
    while (key.empty() && in.good());
    readValue(in, key);
  }
}

void classSerializer_t::writeTo(std::ostream& out) const {
  const defaultNumberFormat_t format(out);
  out << typeName() << lineEnd << lineEnd;
  writeValues(out);
}

std::string classSerializer_t::text() const {
  std::ostringstream out;
  writeTo(out);
  return out.str();
}

void classSerializer_t::load(const std::wstring& path) {
  longname_ifstream in(path, std::ios_base::in | std::ios_base::binary);
  if (in.is_open()) readFrom(in);
}

void classSerializer_t::save(const std::wstring& path) const {
  longname_ofstream out(path, std::ios_base::out | std::ios_base::trunc | std::ios_base::binary);
  if (out.is_open()) writeTo(out);
}
