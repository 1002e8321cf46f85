#pragma once
// Reference-counted pointers with thread-safe counts.
#include <memory>

namespace resip {

template <typename T>
using SharedPtr = std::shared_ptr<T>;

}  // namespace resip
