#pragma once
// STL files as models: one model read from a file, every model written as one solid.

#include "qvFile.h"

class qvSTLFile : public qvFile {
 public:
  using qvFile::qvFile;

  // One model, or none for a file without facets. Facets that were repeated (ASCII) or not
  // numbers are dropped and the model marked as from a source with errors.
  qvModelsContainer read(std::istream& in, uint64_t length) override;
  // Binary for binaryMode, ASCII otherwise; the preview is not kept in STL files.
  void write(std::ostream& out, const qvModelsContainer& job, int mode,
             const imageBuffer_t& preview) override;
};
