#pragma once
// Element copy and assignment of the container's cloning entity pointers.

// Stores a clone of the source's entity, or null; nothing when there is no destination.
template <class Entity>
void cloneModelPointer(Entity** destination, Entity* const* source) {
  if (destination == nullptr) return;
  *destination = *source != nullptr ? (*source)->clone() : nullptr;
}

// Replaces the destination's entity by a clone of the source's (null stays null); a slot
// assigned to itself keeps its entity.
template <class Entity>
Entity** assignModelPointer(Entity** destination, Entity* const* source) {
  if (destination == source) return destination;
  Entity* copy = *source != nullptr ? (*source)->clone() : nullptr;
  delete *destination;
  *destination = copy;
  return destination;
}
