#pragma once
// The byte stores under an archive: a memory block (grown, or attached to the caller's
// bytes) and a disk file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class archiveFile_t {
 public:
  virtual ~archiveFile_t() = default;
  // Appends bytes; false when the store cannot take them.
  virtual bool write(const uint8_t* bytes, size_t count) = 0;
  // The whole content, for a loading archive.
  virtual std::span<const uint8_t> contents() const = 0;
  // Ends the writing; false when the last bytes could not be stored.
  virtual bool close() = 0;
};

class memoryFile_t : public archiveFile_t {
 public:
  // A block that grows as bytes are written.
  memoryFile_t();
  // The caller's bytes, read in place: they must outlive the file.
  memoryFile_t(const uint8_t* bytes, size_t count);

  bool write(const uint8_t* bytes, size_t count) override;
  std::span<const uint8_t> contents() const override;
  bool close() override { return true; }

  bool isAttached() const { return attached_ != nullptr; }
  // Takes the grown block out of the file, which is left empty.
  std::vector<uint8_t> detach();

 private:
  std::vector<uint8_t> block_;
  const uint8_t* attached_ = nullptr;
  size_t attachedCount_ = 0;
};

class diskFile_t : public archiveFile_t {
 public:
  ~diskFile_t() override;
  diskFile_t(const diskFile_t&) = delete;
  diskFile_t& operator=(const diskFile_t&) = delete;

  // Opens for writing (created or emptied when create is set, else it must exist);
  // null on failure.
  static std::unique_ptr<diskFile_t> openForWriting(const std::wstring& name, bool create);
  // Opens and reads the whole file; null on failure.
  static std::unique_ptr<diskFile_t> openForReading(const std::wstring& name);

  bool write(const uint8_t* bytes, size_t count) override;
  std::span<const uint8_t> contents() const override;
  bool close() override;

 private:
  explicit diskFile_t(int descriptor) : descriptor_(descriptor) {}

  int descriptor_;
  std::vector<uint8_t> contents_;
};
