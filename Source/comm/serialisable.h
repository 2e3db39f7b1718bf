#pragma once
// The base of every record that travels in archive streams, and the table of their classes.

#include <cstdint>
#include <memory>
#include <string_view>

class archive_t;
class serialisable_t;

// What the archive knows of a record class: the name written in class records, the
// schema number and how to make an empty record of it.
struct serialisableClass_t {
  const char* name;
  uint16_t schema;
  std::unique_ptr<serialisable_t> (*create)();
};

class serialisable_t {
 public:
  virtual ~serialisable_t() = default;
  virtual const serialisableClass_t& getRuntimeClass() const = 0;
  // Writes the fields when the archive stores, reads them when it loads.
  virtual void Serialize(archive_t& archive) = 0;
  // A reader that meets a second reference to a record hands out a copy of it.
  virtual std::unique_ptr<serialisable_t> clone() const = 0;

 protected:
  serialisable_t() = default;
  serialisable_t(const serialisable_t&) = default;
  serialisable_t& operator=(const serialisable_t&) = default;
};

// The class information and copy of a record class D that has a static runtimeClass().
template <class D>
class serialisableRecord_t : public serialisable_t {
 public:
  const serialisableClass_t& getRuntimeClass() const override { return D::runtimeClass(); }
  std::unique_ptr<serialisable_t> clone() const override {
    return std::make_unique<D>(static_cast<const D&>(*this));
  }
};

// The registered class of that name, or null. Names are compared exactly.
const serialisableClass_t* findSerialisableClass(std::string_view name);
