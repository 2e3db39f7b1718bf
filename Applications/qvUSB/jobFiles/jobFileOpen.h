#pragma once
// Job files are opened as what they claim to be. Other computers write into the share, so a
// name there may have become a FIFO (opening it would block the server), a device, or a link
// to a file outside; the descriptor opened is checked, and the stream reads that very file.

#include <memory>
#include <string>

#include "longNameFileStream.h"

// The job file as a stream: a regular file opened without blocking and, in the share, through
// the share folder's descriptor and never through a link; else a stream that is not open.
std::unique_ptr<longname_ifstream> openJobFile(const std::wstring& path);

// Creates a new file that was not there (not even as a dangling link) for writing, in the share
// through its descriptor: base.ext,
// else base_2.ext, base_3.ext ... below the limit. The path made, or "" when none could be.
std::wstring createNewFile(const std::wstring& base, const std::wstring& extension, int limit,
                           longname_ofstream& stream);

// Copies the job file (opened as openJobFile does) to a new file made as createNewFile makes
// one, never over or through a name already there; false, with nothing left at `to`, when
// either fails.
bool copyJobFileToNewFile(const std::wstring& from, const std::wstring& to);

// The path names a file directly in the folder: one plain name, no sub-folder, "." or "..".
bool isPlainNameIn(const std::wstring& path, const std::wstring& folder);

// Deletes a job file. One in the share goes through the share folder's descriptor, and only
// when it is a regular file (never a link, FIFO or folder put there); one elsewhere, a local
// user's own, by its path (the last link is never followed). False when nothing was deleted.
bool removeJobFile(const std::wstring& path);
