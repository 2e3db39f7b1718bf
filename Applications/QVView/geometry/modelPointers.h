#pragma once
// Element copy, assignment and deletion of the container's cloning entity pointers, and the
// pointer that owns one entity and copies it by cloning.

#include <memory>
#include <type_traits>
#include <utility>

// A new copy of the entity, owned by the caller, whether its clone hands out a raw or an owning
// pointer.
template <class Entity>
Entity* cloneOf(const Entity& entity) {
  auto copy = entity.clone();
  if constexpr (std::is_pointer_v<decltype(copy)>) {
    return copy;
  } else {
    return copy.release();
  }
}

// Stores a clone of the source's entity, or null; nothing when there is no destination.
template <class Entity>
void cloneModelPointer(Entity** destination, Entity* const* source) {
  if (destination == nullptr) return;
  *destination = *source != nullptr ? cloneOf(**source) : nullptr;
}

// Replaces the destination's entity by a clone of the source's (null stays null); a slot
// assigned to itself keeps its entity.
template <class Entity>
Entity** assignModelPointer(Entity** destination, Entity* const* source) {
  if (destination == source) return destination;
  Entity* copy = *source != nullptr ? cloneOf(**source) : nullptr;
  delete *destination;
  *destination = copy;
  return destination;
}

// Deletes the held entity, if any; the holder keeps its value.
template <class Entity>
void deleteHeldObject(Entity* const* holder) {
  if (*holder != nullptr) delete *holder;
}

// Owns one entity (or none); a copy holds a clone of it.
template <class Entity>
class cloningPointer_t {
 public:
  cloningPointer_t() = default;
  explicit cloningPointer_t(std::unique_ptr<Entity> entity) : entity_(entity.release()) {}
  cloningPointer_t(const cloningPointer_t& other) { cloneModelPointer(&entity_, &other.entity_); }
  cloningPointer_t& operator=(const cloningPointer_t& other) {
    assignModelPointer(&entity_, &other.entity_);
    return *this;
  }
  cloningPointer_t(cloningPointer_t&& other) noexcept
      : entity_(std::exchange(other.entity_, nullptr)) {}
  cloningPointer_t& operator=(cloningPointer_t&& other) noexcept {
    if (this != &other) {
      deleteHeldObject(&entity_);
      entity_ = std::exchange(other.entity_, nullptr);
    }
    return *this;
  }
  ~cloningPointer_t() { deleteHeldObject(&entity_); }

  Entity* get() const { return entity_; }
  Entity* operator->() const { return entity_; }
  Entity& operator*() const { return *entity_; }
  explicit operator bool() const { return entity_ != nullptr; }

 private:
  Entity* entity_ = nullptr;
};
