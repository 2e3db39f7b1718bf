#pragma once
// The tools that select models and move, rotate, scale and align them on the table, with the
// operations their dialog bars call.

#include "mouseFunction.h"

#include <cstdint>

class qvSelectFunction_t : public qvBaseResizeCutFunction_t {
 public:
  using qvBaseResizeCutFunction_t::qvBaseResizeCutFunction_t;
  bool clickReplacesSelection() override { return true; }
};

class qvMoveModelFunction_t : public qvBaseResizeCutFunction_t {
 public:
  // Starts in relative mode, activated.
  qvMoveModelFunction_t(std::wstring name, baseUndo_t* undo, viewScene_t* scene,
                        viewCamera_t* camera, qvModelsContainer* container);

  // The selection drag, then the models slide by the delta of two table picks.
  bool drag() override;
  // The selection press, then the table point under the cursor.
  bool buttonDown() override;

  // Zero in relative mode or without a selection of some height; otherwise the lower corner of
  // the selection box.
  vec3d_t getPosition() const;
  void setRelativeMode() { relativeMode_ = 1; }
  void setAbsoluteMode() { relativeMode_ = 0; }
  bool relativeMode() const { return relativeMode_ != 0; }
  // moveBy in the current mode, then an undo point.
  void moveSelection(const vec3d_t& v);
  // Relative: by v. Absolute: so that the selection box's lower corner lands on v.
  void moveBy(const vec3d_t& v, bool relative);
  // Every model and cut centred across the table in X, pushed to Y = 0, set down on Z = 0.
  void centerAllModels();
  bool hasSelection() const;

 private:
  vec3d_t lastTablePoint_;
  uint8_t relativeMode_ = 1;
};

class qvRotateModelFunction_t : public qvBaseResizeCutFunction_t {
 public:
  // A step turns 0.2 degrees a pixel, after a dead zone of 20 pixels in x.
  static constexpr int kDeadZone = 20;
  static constexpr double kDegreesPerPixel = 0.2;

  using qvBaseResizeCutFunction_t::qvBaseResizeCutFunction_t;

  bool drag() override;
  bool buttonDown() override;
  bool hoversCuts() override { return false; }

  // Per model with its cuts, unless everything is selected and the axis is vertical.
  void rotateSelection(const vec3d_t& axis, double degrees, bool recordUndo);
  // A cut touches a selected model and the axis is not vertical.
  bool rotationLosesCuts(const vec3d_t& axis) const;
  void removeSelectedCuts();

 private:
  point2i_t lastPoint_;
  uint8_t waiting_ = 0;
};

class qvScaleModelFunction_t : public qvBaseResizeCutFunction_t {
 public:
  using qvBaseResizeCutFunction_t::qvBaseResizeCutFunction_t;
  bool hoversCuts() override { return false; }
  bool clickReplacesSelection() override { return true; }
  // The caller checks the factors first (isScaleAllowed).
  void scaleSelection(const vec3d_t& factors);
};

class qvAlignToFaceFunction_t : public qvBaseActionFunction_t {
 public:
  using qvBaseActionFunction_t::qvBaseActionFunction_t;
  // Turns the clicked face down onto the table, keeping the model's lowest Z.
  bool buttonDown() override;
  // The surface under the cursor belongs to a model that a cut touches.
  bool losesPeelingCuts() override;
};

class qvAlignToModelFunction_t : public qvBaseActionFunction_t {
 public:
  using qvBaseActionFunction_t::qvBaseActionFunction_t;
  // The selection moves along X (or Y) to take the clicked model's centre.
  bool buttonDown() override;

  uint8_t alignMatchesX = 0;
};

// The horizontal part of the axis is shorter than 2^-52.
bool isVerticalAxis(const vec3d_t& axis);
