#pragma once
// The workbench's GUI configuration "QVView.cfg": the view's colours and switches, units,
// grid spacing, kit cost and currency.

#include <cstdint>
#include <string>

#include "classSerializer.h"
#include "rgbaColor.h"

// Values of "Table Units" and "STL Open Units".
inline constexpr int32_t unitsMillimetres = 0;
inline constexpr int32_t unitsInches = 1;
inline constexpr int32_t unitsDetect = 2;

class qvViewConfig_t : public classSerializer_t {
 public:
  static constexpr const char* fileName = "QVView.cfg";

  // The defaults; "Table Units" by the user's locale (localeUnits.h).
  qvViewConfig_t();
  qvViewConfig_t(const qvViewConfig_t&) = default;
  qvViewConfig_t& operator=(const qvViewConfig_t&) = default;

  // An unknown key reads nothing; meeting one while both "Show Solid" and "Show Wireframe"
  // are off turns "Show Solid" on, so that a file cannot leave the models invisible. The
  // empty key met at the end of a file is no key.
  void readValue(std::istream& in, std::string key) override;
  void writeValues(std::ostream& out) const override;
  std::string typeName() const override { return "QVView GUI Configuration File"; }

  namedValue_t<rgbaColor_t> backgroundColor{"Background Color", {1, 1, 1, 0}};
  namedValue_t<rgbaColor_t> modelColor{"Model Color", {0, 128 / 255.0f, 192 / 255.0f, 1}};
  namedValue_t<rgbaColor_t> selectedModelColor{"Selected Model Color", {1, 1, 0, 1}};
  namedValue_t<rgbaColor_t> additionalCutsColor{"Additional Cuts Color", {0, 0, 1, 0.6f}};
  namedValue_t<rgbaColor_t> selectedAdditionalCutsColor{
      "Selected Additional Cuts Color", {128 / 255.0f, 128 / 255.0f, 1, 0.6f}};
  namedValue_t<rgbaColor_t> invalidModelColor{"Invalid Model Color", {1, 0, 0, 1}};
  namedValue_t<rgbaColor_t> selectedInvalidModelColor{"Selected Invalid Model Color",
                                                      {1, 0.5f, 0.5f, 1}};
  namedValue_t<rgbaColor_t> wireframeColor{"Wireframe Color", {0, 0, 0, 1}};
  namedValue_t<rgbaColor_t> badEdgesColor{"Bad Edges Color", {0, 0, 0, 1}};
  namedValue_t<rgbaColor_t> boundingBoxColor{"Bounding Box Color", {0, 0, 1, 0}};
  namedValue_t<rgbaColor_t> safeBoxColor{"Safe Box Color", {0, 1, 1, 1}};
  namedValue_t<rgbaColor_t> chopPlaneColor{"Chop Plane Color", {0.6f, 0.6f, 1, 0.5f}};
  namedValue_t<rgbaColor_t> selectedCutFrameColor{"Selected Cut Frame Color",
                                                  {0.25f, 0.25f, 1, 1}};
  namedValue_t<rgbaColor_t> selectedWireframeColor{"Selected Wireframe Color",
                                                   {0.25f, 0.5f, 0.375f, 1}};
  namedValue_t<int32_t> tableUnits{"Table Units", unitsMillimetres};
  namedValue_t<bool> showTable{"Show Table", true};
  namedValue_t<bool> showTableBox{"Show Table Box", false};
  namedValue_t<bool> showBoundingBox{"Show Bounding Box", false};
  namedValue_t<bool> showSafeBox{"Show Safe Box", true};
  namedValue_t<bool> showGrid{"Show Grid", true};
  namedValue_t<bool> showRuler{"Show Ruler", true};
  namedValue_t<bool> showSolid{"Show Solid", true};
  namedValue_t<bool> showWireframe{"Show Wireframe", false};
  namedValue_t<int32_t> stlOpenUnits{"STL Open Units", unitsDetect};
  namedValue_t<double> gridJumpX{"Grid Jump X", 20.0};  // mm
  namedValue_t<double> gridJumpY{"Grid Jump Y", 20.0};  // mm
  namedValue_t<double> kitCost{"Kit Cost", 0.0};
  namedValue_t<std::string> currency{"Currency", "$"};

 private:
  // Calls visit with every entry in file order.
  template <class Self, class Visit>
  static void forEachEntry(Self& self, Visit&& visit);
};
