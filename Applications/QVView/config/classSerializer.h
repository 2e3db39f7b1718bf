#pragma once
// Base of the settings kept as key/value text: a type line, an empty line, then per
// setting its key line, its value line and an empty line.

#include <istream>
#include <ostream>
#include <string>

class classSerializer_t {
 public:
  virtual ~classSerializer_t() = default;

  // Reads the value that follows in the stream into the setting the key names; an
  // unknown key (the empty key at the end of a file included) reads nothing.
  virtual void readValue(std::istream& in, std::string key) = 0;
  // Every key line, value line and empty line, in the class's fixed order.
  virtual void writeValues(std::ostream& out) const = 0;
  // The first line of the file.
  virtual std::string typeName() const { return {}; }

  // Nothing changes and nothing is reported when the file cannot be opened, its first
  // line is not the type name, or a value does not read (the values read before stay).
  void load(const std::wstring& path);
  // Nothing is reported when the file cannot be created.
  void save(const std::wstring& path) const;

  // The same text in memory, as a job file carries it.
  void readFrom(std::istream& in);
  void writeTo(std::ostream& out) const;
  std::string text() const;

  // Files are written with CR LF on every platform; both CR LF and LF are read.
  static constexpr const char* lineEnd = "\r\n";

 protected:
  classSerializer_t() = default;
  classSerializer_t(const classSerializer_t&) = default;
  classSerializer_t& operator=(const classSerializer_t&) = default;

  // Key line, value line (written by writeValue), empty line.
  template <class WriteValue>
  static void writeEntry(std::ostream& out, const std::string& key, WriteValue&& writeValue) {
    out << key << lineEnd;
    writeValue(out);
    out << lineEnd << lineEnd;
  }
};

// One setting: the key text of the file beside its value.
template <class T>
struct namedValue_t {
  std::string key;
  T value;
};
