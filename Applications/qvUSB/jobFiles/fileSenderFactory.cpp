/*
 * Chooses the sender class by the path's extension, whatever its case, so "a.bzs" and "A.BZS" give
 * the same class; callers must check for null, the result for other extensions.
 */
#include "baseFileSender.h"
#include "bzs1FileSender.h"
#include "fileUtilities.h"
#include "textUtilities.h"
#include "zsFileSender.h"

std::unique_ptr<baseFileSender_t> createFileSender(const fileSendParams_t& job,
                                                   fileSenderDevice_t& device, bool dumpMode) {
  const std::wstring extension = toUpper(getFileExtension(job.jobFilePath));
  if (extension == L"BZS") return std::make_unique<bzs1FileSender_t>(job, device, dumpMode);
  if (extension == L"ZS") return std::make_unique<zsFileSender_t>(job, device, dumpMode);
  return nullptr;
}
