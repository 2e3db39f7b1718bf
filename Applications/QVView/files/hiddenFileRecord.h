#pragma once
// The records, per user, of the hidden files that saves make beside their jobs, so that what a
// save cut short (killed, or the power lost) left there goes with the next save of that job,
// and nothing else ever does: a name alone never proves that a file is a save's own.

#include <sys/types.h>

#include <filesystem>
#include <string>

// The workbench's "Saves in progress" folder under the user's application-data folder.
std::filesystem::path hiddenFileRecordsFolder();

// The record of one save's hidden file: a small file of the folder, locked for the save's
// life, so that a record whose lock can be taken belongs to a save that has ended.
class hiddenFileRecord_t {
 public:
  // folder: where records go, none when empty; job: the absolute path the save replaces.
  hiddenFileRecord_t(std::filesystem::path folder, std::string job);
  // Removes the record.
  ~hiddenFileRecord_t();
  hiddenFileRecord_t(const hiddenFileRecord_t&) = delete;
  hiddenFileRecord_t& operator=(const hiddenFileRecord_t&) = delete;

  // Makes the record, empty and locked, with its name on the disk, so that keeping it later is
  // one small write. False when none can be made.
  bool prepare();
  // Records the hidden file's path, device and inode, on the disk before it returns. False
  // when no record can be kept; the save goes on without one.
  bool keep(const std::string& hidden, dev_t device, ino_t inode);
  // To be called once the hidden name is gone: it was renamed or removed.
  void remove();

 private:
  std::filesystem::path folder_;
  std::string job_;
  std::string path_;
  // Holds the lock while the save lives.
  int descriptor_ = -1;
};

// Removes each hidden file of the job that a save which has ended recorded, where the name
// still holds that very file, then its record. Records of saves still running and of other
// jobs stay, and no folder but the job's is looked into.
void removeLeftoversOfEndedSaves(const std::filesystem::path& folder, const std::string& job);
