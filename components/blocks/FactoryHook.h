#pragma once
// A replaceable creator for a component: tests install one that hands out
// fakes; the client's New<Component>() uses it when installed and the real
// component otherwise (so a binary calling New<Component>() links the real
// implementation; a test of the fakes alone calls TryCreate()).
// Install and reset on the UI thread only, while no component is created.

#include <functional>
#include <memory>
#include <utility>

namespace comp {

template <class Interface, class... Args>
class FactoryHook {
 public:
  using Creator = std::function<std::unique_ptr<Interface>(Args...)>;

  static void Install(Creator creator) { Slot() = std::move(creator); }
  static void Reset() { Slot() = nullptr; }
  static bool Installed() { return static_cast<bool>(Slot()); }
  // The installed creator's result, or nullptr when none is installed.
  static std::unique_ptr<Interface> TryCreate(Args... args) {
    if (Slot()) return Slot()(std::forward<Args>(args)...);
    return nullptr;
  }

 private:
  static Creator& Slot() {
    static Creator creator;
    return creator;
  }
};

}  // namespace comp
