// One counted reference on a resource, held for as long as the holder lives:
// copying adds a reference, destruction and replacement release one. The new
// reference is always added before the old one is released, so assigning a
// holder to itself or to another holder of the same object is safe.
#pragma once

#include <utility>

template <class T> class ZResourceHold {
public:
  ZResourceHold() = default;
  ZResourceHold(T* object) : Object_p(object) { // one reference added (null: none)
    if (Object_p != nullptr) Object_p->AddRef();
  }
  ZResourceHold(const ZResourceHold& other) : ZResourceHold(other.Object_p) {}
  ZResourceHold(ZResourceHold&& other) noexcept : Object_p(std::exchange(other.Object_p, nullptr)) {}
  ~ZResourceHold() { Reset(nullptr); }

  ZResourceHold& operator=(const ZResourceHold& other) { // the other's object referenced, then the old one released
    Reset(other.Object_p);
    return *this;
  }
  ZResourceHold& operator=(ZResourceHold&& other) noexcept { // takes over the other's reference
    if (this != &other) {
      T* old = std::exchange(Object_p, std::exchange(other.Object_p, nullptr));
      if (old != nullptr) old->Release();
    }
    return *this;
  }

  void Reset(T* object) { // references the new object, then releases the old one
    if (object != nullptr) object->AddRef();
    T* old = std::exchange(Object_p, object);
    if (old != nullptr) old->Release();
  }
  T* Get() const { return Object_p; }
  T* operator->() const { return Object_p; }
  operator T*() const { return Object_p; }

private:
  T* Object_p = nullptr;
};
