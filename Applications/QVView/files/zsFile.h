#pragma once
// The writer of ZS slice files: the text file that carries a sliced job to the printer,
// one block of path records per layer.

#include "slcFile.h"

#include <memory>

class qvZSFile : public qvSLCFile {
 public:
  // Null when the writer cannot be made; dynamic marks a job sliced while it is built.
  static std::unique_ptr<qvZSFile> create(bool dynamic);

  void writeHeader(std::ostream& out, const zsHeaderInfo_t& info) override;
  void writeHeaderEnd(std::ostream& out) override;
  void changeTool(std::ostream& out, int32_t tool) override;
  void penUpDown(std::ostream& out, int down) override;
  void writeArc(std::ostream& out, double radius, double beginAngle, double sweep) override;
  void addPoint(std::ostream& out, zsPoint_t point) override;
  void flushPolyline(std::ostream& out) override;
  void endLayer(std::ostream& out) override;
  void writeLayerText(std::ostream& out, const std::string& text) override;

  // The model name as the header carries it: blanks and line feeds become "_", bytes from
  // 0x80 on "*".
  static std::string headerName(const std::wstring& name);

 private:
  explicit qvZSFile(bool dynamic) : qvSLCFile(dynamic) {}
  void appendNumber(int64_t value);
};
