#pragma once
// The view's snapshot undo stacks: each record holds the whole state after an operation, undo
// and redo put a neighbouring snapshot back. One stack for the camera, one for the models.

#include "matrix4d.h"
#include "modelsContainer.h"

#include <memory>
#include <string>
#include <vector>

class viewCamera_t;
class viewScene_t;

class baseUndoRecord_t {
 public:
  virtual ~baseUndoRecord_t() = default;
  // Equal records merge when pushed one after the other; the base never equals.
  virtual bool equals(const baseUndoRecord_t& other) const;

  std::wstring name;
};

class baseUndo_t {
 public:
  static constexpr int kTrimAt = 1000;
  static constexpr int kTrimBy = 500;

  baseUndo_t() = default;
  // Records go from the last to the first.
  virtual ~baseUndo_t();
  baseUndo_t(const baseUndo_t&) = delete;
  baseUndo_t& operator=(const baseUndo_t&) = delete;

  // Records the current state after an operation, named.
  void push(const std::wstring& name);
  // A history that begins at the current state, saved there: nothing before it comes back.
  void startAfresh(const std::wstring& name);
  // Re-snapshots the current record in place (its name becomes empty).
  void replaceCurrent();
  // The same, naming the new record: a run of steps folded into one record keeps its name.
  void replaceCurrent(const std::wstring& name);
  void undo();
  void redo();
  // Empty at index 0 or below.
  std::wstring currentName() const;

  bool canUndo() const { return currentIndex_ > 0; }
  bool canRedo() const { return currentIndex_ < recordCount() - 1; }
  int currentIndex() const { return currentIndex_; }
  int savedIndex() const { return savedIndex_; }
  void setSavedIndex(int index) { savedIndex_ = index; }
  int recordCount() const { return int(records_.size()); }
  const baseUndoRecord_t& record(int index) const { return *records_[size_t(index)]; }

  // A new record of the current state, its name empty.
  virtual std::unique_ptr<baseUndoRecord_t> makeRecord() const = 0;
  // Puts the record's state back; a record of another stack's kind is ignored.
  virtual void restore(const baseUndoRecord_t& record) = 0;

 private:
  std::vector<std::unique_ptr<baseUndoRecord_t>> records_;
  int currentIndex_ = -1;
  int savedIndex_ = 0;
};

class cameraUndo_t : public baseUndo_t {
 public:
  class cameraUndoRecord_t : public baseUndoRecord_t {
   public:
    transform3d_t transform;  // copied whole, cached inverse and its flag included
    double angle = 0;
    int perspective = 0;
    bool framingTable = false;

    // Exact on the 16 matrix values, the angle and the flags; the cached inverse is not compared.
    bool equals(const baseUndoRecord_t& other) const override;
  };

  cameraUndo_t(viewScene_t& scene, viewCamera_t& camera) : scene_(scene), camera_(camera) {}
  ~cameraUndo_t() override = default;

  std::unique_ptr<baseUndoRecord_t> makeRecord() const override;
  // Sets both changed flags; callers apply the projection and redraw.
  void restore(const baseUndoRecord_t& record) override;

 private:
  viewScene_t& scene_;
  viewCamera_t& camera_;
};

class modelUndo_t : public baseUndo_t {
 public:
  class modelUndoRecord_t : public baseUndoRecord_t {
   public:
    explicit modelUndoRecord_t(const qvModelsContainer& c) : container(c) {}
    qvModelsContainer container;
  };

  modelUndo_t() = default;
  ~modelUndo_t() override = default;
  void setContainer(qvModelsContainer* container) { container_ = container; }

  std::unique_ptr<baseUndoRecord_t> makeRecord() const override;
  void restore(const baseUndoRecord_t& record) override;

 private:
  qvModelsContainer* container_ = nullptr;
};
