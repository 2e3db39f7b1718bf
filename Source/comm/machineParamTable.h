#pragma once
// The named machine parameters: index, factory default and "Name;Description;unit" text of
// each word of the printer's parameter memory that has a name.

#include <array>
#include <cstdint>
#include <string>

constexpr int parameterMemoryWords = 1024;
constexpr int parameterMemoryBytes = parameterMemoryWords * 4;

using parameterWords_t = std::array<int32_t, parameterMemoryWords>;

// One named parameter. `init` registers a copy in the table by index, so entries made in
// other modules stay equal to the table's own.
class machineParam_t {
 public:
  machineParam_t() = default;
  machineParam_t(int byteOffset, const std::wstring& text) { init(byteOffset, text); }

  void init(int byteOffset, const std::wstring& text);

  int getIndex() const { return index_; }
  int32_t getDefault() const { return defaultValue_; }
  const std::wstring& getText() const { return text_; }
  // The text up to the first ";".
  std::wstring getName() const;
  bool hasText(const std::wstring& text) const { return text_ == text; }

  bool operator==(const machineParam_t&) const = default;

 private:
  int index_ = 0;
  int32_t defaultValue_ = 0;
  std::wstring text_;
};

// The parameter memory of a printer fresh from the factory.
const parameterWords_t& getDefaultsTable();

// The default of a registered index; 0 below 0 and above the highest registered index.
int32_t getParamDefault(int index);

// The entry registered at a word index, or null.
const machineParam_t* getParamEntry(int index);
int getHighestParamIndex();

// The entry at the hint when its name matches, else the first from index 1 up whose name
// matches; null when none does.
const machineParam_t* findParamByName(int indexHint, const std::wstring& name);

// The parameters the machine device reads directly.
namespace machineParams {
const machineParam_t& machineId();
const machineParam_t& modelOffsetY();
const machineParam_t& xStepSize();
const machineParam_t& yStepSize();
const machineParam_t& zStepSize();
const machineParam_t& pumpStepSize();
const machineParam_t& feederStepSize();
const machineParam_t& feedMoreWithGlue();
}  // namespace machineParams
