#pragma once
// The name a save moves the previous file to until the new one is complete.

#include <string>

// "dir/part.qvm" gives "dir/part Backup.qvm", or "dir/part Backup_2.qvm" and so on up to _199
// when that exists; empty when all are taken. Only a '.' of the file's own name counts.
std::wstring makeBackupFileName(const std::wstring& path);
