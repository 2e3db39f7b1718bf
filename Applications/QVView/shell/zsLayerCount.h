#pragma once
// The layer count a ZS file's header gives, for a dialog that sends the file as it is.

#include <string>

// "$" and eight integers: (highest Z - lowest Z) in 0.01 mm times 10000 over the layer
// thickness in nanometres, plus one, as decimal text. Empty for a file that cannot be read,
// is no ZS file, holds a number beyond 32 bits or a thickness of 0 or less, or gives a count
// that does not fit.
std::wstring zsLayerCountText(const std::wstring& path);
