// An array whose elements are left uninitialised, as
// std::make_unique_for_overwrite makes it, also where the C++ library has no
// such function (emscripten's).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace zelm {

template <class Array>
  requires std::is_unbounded_array_v<Array>
std::unique_ptr<Array> MakeForOverwrite(std::size_t count) {
#ifdef __cpp_lib_smart_ptr_for_overwrite
  return std::make_unique_for_overwrite<Array>(count);
#else
  return std::unique_ptr<Array>(new std::remove_extent_t<Array>[count]);
#endif
}

}  // namespace zelm
