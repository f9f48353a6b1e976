// Late binding: calling an object by member name, the way a script holding an
// untyped object variable calls it. Out-of-process applications the add-in
// drives (the spreadsheet application, "Excel.Application") are reached this
// way only: the add-in never sees their classes, only member names.
//
//   obj.Member(args)          ILateBound::Invoke: reads a property or calls a method
//   obj.Member(args) = value  ILateBound::Let: assigns a property
//
// Member names compare without regard to letter case, as the automation
// runtime compares them. Every member may raise AutomationError.
#pragma once

#include <string>
#include <vector>

#include "platform/automation.h"

namespace platform {

class ILateBound : public IDispatch {
 public:
  // obj.member(args) = value. Raises kErrNoSuchMember for a member the object
  // lacks and an error naming the member for one that cannot be assigned.
  virtual void Let(const std::string& member, std::vector<Variant>& args, const Variant& value) = 0;
};

// What an object variable holds: an object called by member name. Empty until
// set; calling an empty one raises kErrObjectNotSet.
class LateObject {
 public:
  LateObject() = default;
  // Raises type mismatch when obj is not a late-bound object; nothing stays nothing.
  explicit LateObject(const ObjectPtr& obj);
  // CreateObject(progid).
  static LateObject Create(const std::string& progid);

  // obj.member(args): the value it answers.
  Variant Call(const std::string& member, std::vector<Variant> args = {}) const;
  // obj.member(args) where the answer is an object; raises kErrObjectRequired
  // (naming the member) when it is not.
  LateObject Get(const std::string& member, std::vector<Variant> args = {}) const;
  // obj.member = value; obj.member(args) = value.
  void Let(const std::string& member, const Variant& value) const;
  void Let(const std::string& member, std::vector<Variant> args, const Variant& value) const;

  explicit operator bool() const { return static_cast<bool>(obj_); }
  const std::shared_ptr<ILateBound>& object() const { return obj_; }

 private:
  ILateBound& Target(const std::string& member) const;
  std::shared_ptr<ILateBound> obj_;
};

// The member name folded for comparison ("ColorIndex" and "colorindex" are one member).
std::string FoldMember(const std::string& member);

}  // namespace platform
