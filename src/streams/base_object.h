// The root of every record, list and stream: a virtual destructor, and the
// class identity (its dynamic type) by which a stream finds its stream type.
#pragma once

#include <typeinfo>

namespace zelm {

class BaseObject {
 public:
  BaseObject() = default;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;
  virtual ~BaseObject() = default;

  const std::type_info& ClassIdentity() const { return typeid(*this); }
};

}  // namespace zelm
