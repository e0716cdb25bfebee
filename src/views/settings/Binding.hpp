#pragma once

#include <functional>

namespace corvane {

// A two-way binding: every read asks the owner, every write goes straight to it; the page
// keeps no copy between edits.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

}  // namespace corvane
