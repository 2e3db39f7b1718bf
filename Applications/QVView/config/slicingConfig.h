#pragma once
// The settings that slicing and path building take from the user, kept as a key/value
// file and inside every job file.

#include <cstdint>
#include <string>
#include <vector>

#include "classSerializer.h"
#include "machineTools.h"

struct slicingTolerances_t {
  double areaTolerance = 0.01;
  double ordererTolerance = 0.02;
  double spiralAreaTolerance = 0.1;
  double spiralOrdererTolerance = 0.002;
  double fixData = 0.000001;
  double zFoldEdgeDistance = 1.1;
  double zFoldGlueStripWidth = 100.0;
  double shortLength = 1.0;
  double quadTolerance = 0.04;
  double stripInterval = 10.0;
  double spiralWidth = 0.0;
  double glueStripJump = 20.0;
  double peelingCutsExpansion = 0.0;
  int32_t fullPrimerEvery = 1;   // layers
  int32_t stripPrimerEvery = 2;  // layers
  bool useUpDownDivision = false;
  bool useDarkAllDivision = false;
  double upDownIgnoreDistance = 0.6;
  double darkAllIgnoreDistance = 0.6;
  bool useTaalatTaninim = true;

  bool operator==(const slicingTolerances_t&) const = default;
};

class qvSlicingConfig_t : public classSerializer_t {
 public:
  qvSlicingConfig_t();
  qvSlicingConfig_t(const qvSlicingConfig_t&) = default;
  qvSlicingConfig_t& operator=(const qvSlicingConfig_t&) = default;

  void readValue(std::istream& in, std::string key) override;
  void writeValues(std::ostream& out) const override;
  std::string typeName() const override { return "QVView Slicing Configuration File"; }

  // Equal settings: the key names the configuration carries and the logical tools' other
  // values (safe distance, double anti-glue, spare flag) do not count.
  bool operator==(const qvSlicingConfig_t& other) const;

  // The largest strip plus the distance to it. Not in the file: recomputed whenever the
  // reader meets a key that is none of the settings, so once at the end of every load.
  void recomputeStripMargin();

  // Empty when a build with this material can start, else the text to fail it with.
  // Values a file from elsewhere may carry that would divide by zero or never end
  // (a thickness that is not a positive number or lies outside the layers a printer
  // builds, no logical tools, a strip primer interval below 1, a material index outside
  // the list) are refused here.
  std::wstring buildProblem(int materialIndex) const;

  // At most this many elements per list are read: a job file from another computer
  // must not make the reader exhaust memory.
  static constexpr int32_t maxListCount = 10000;

  double stripMargin = 22.0;  // mm
  namedValue_t<std::vector<qvMachineMaterial>> materials{"Materials List", {qvMachineMaterial{}}};
  namedValue_t<toolsList_t> tools{"Tools List", defaultToolsList()};
  namedValue_t<slicingTolerances_t> tolerances{"Tolerances", {}};
  namedValue_t<double> distanceToStrip{"Distance To Strip", 5.0};  // mm
  namedValue_t<double> stripLower{"Strip Lower", 10.0};            // mm
  namedValue_t<double> stripMiddle{"Strip Middle", 15.0};          // mm
  namedValue_t<double> stripUpper{"Strip Upper", 17.0};            // mm
  namedValue_t<double> zFoldRatio{"Z-Fold Ratio", 0.06};
  namedValue_t<double> zFoldMin{"Z-Fold Min", 0.0};    // mm^2
  namedValue_t<double> zFoldMax{"Z-Fold Max", 100.0};  // mm^2
  namedValue_t<int32_t> cachedLayers{"Dynamic-Height Num Cached Layers", 3};
  namedValue_t<bool> additionalCutsFirst{"Additional Cuts First", true};
  namedValue_t<bool> pseudoDraft{"Pseudo Draft", false};
  namedValue_t<bool> newAgAlgorithm{"New AG Algorithm", false};

 private:
  // Calls visit with every setting in file order.
  template <class Self, class Visit>
  static void forEachSetting(Self& self, Visit&& visit);
};

// The failure text of a build whose configuration cannot be used.
inline constexpr const wchar_t* badConfigurationText = L"Bad configuration file. Please re-install.";

// The thinnest and the thickest layer a printer of the system builds, mm. Only a build
// refuses a material outside them: the configuration takes any number.
inline constexpr double thinnestLayer = 0.01;
inline constexpr double thickestLayer = 1.0;
