/*
 * Calls objects by member name: the constructor casts to ILateBound once, and Call, Get and both
 * forms of Let then go through Target, which raises when nothing is held.
 */
#include "platform/late_bound.h"

#include "platform/text.h"

namespace platform {

LateObject::LateObject(const ObjectPtr& obj) {
  if (!obj) return;
  obj_ = std::dynamic_pointer_cast<ILateBound>(obj);
  if (!obj_) throw AutomationError(kErrTypeMismatch, "Type mismatch: the object cannot be called by member name");
}

LateObject LateObject::Create(const std::string& progid) { return LateObject(CreateObject(progid)); }

ILateBound& LateObject::Target(const std::string& member) const {
  if (!obj_) throw AutomationError(kErrObjectNotSet, std::string(kObjectNotSetText) + " (calling " + member + ")");
  return *obj_;
}

Variant LateObject::Call(const std::string& member, std::vector<Variant> args) const {
  return Target(member).Invoke(member, args);
}

LateObject LateObject::Get(const std::string& member, std::vector<Variant> args) const {
  Variant v = Target(member).Invoke(member, args);
  // An object value can still hold a null pointer; without the second test Get would return an
  // empty LateObject and the error would come only at the next call.
  if (!v.IsObject() || !v.ToObject()) throw AutomationError(kErrObjectRequired, "Object required: " + member);
  return LateObject(v.ToObject());
}

void LateObject::Let(const std::string& member, const Variant& value) const {
  // The interface takes its arguments by non-const reference, so even an empty list needs a named
  // variable.
  std::vector<Variant> none;
  Target(member).Let(member, none, value);
}

void LateObject::Let(const std::string& member, std::vector<Variant> args, const Variant& value) const {
  Target(member).Let(member, args, value);
}

std::string FoldMember(const std::string& member) {
  return AsciiLower(member);
}

}  // namespace platform
