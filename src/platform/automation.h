// The automation runtime: the one exception type of a failing member, the
// Variant for values that are not always of one type, and the ProgID registry
// through which the tool, the add-in and tests hand objects to each other.
//
// This library is shared (one copy per process) so that the registry the tool
// fills is the registry the add-in reads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using Long = std::int32_t;     // a 32-bit automation integer
using Integer = std::int16_t;  // a 16-bit automation integer

// The automation runtime's error numbers. The tool's own are named in
// orvane/store/errors.h, the add-in's in host/errors.h.
//
// The tool's error for a write it refuses: the object is checked out, locked
// or frozen, or was fetched read-only. Named here because both sides rely on
// it: the tool raises it, the add-in's workers tell it from other failures.
inline constexpr Long kErrObjectLocked = static_cast<Long>(0x8004200E);
// The tool's error for a save that depends on objects as they were read when
// one of them was changed (or deleted) by another user since: nothing is
// written. Named here for the same reason.
inline constexpr Long kErrChangedSinceRead = static_cast<Long>(0x8004200F);
inline constexpr Long kErrCannotCreate = 429;                            // no component for a ProgID
inline constexpr Long kErrTypeMismatch = 13;
inline constexpr Long kErrSubscript = 9;                                 // index or key not present
inline constexpr Long kErrInvalidCall = 5;
inline constexpr Long kErrObjectRequired = 424;
inline constexpr Long kErrPathFile = 75;
// Files, folders and libraries.
inline constexpr Long kErrFileNotFound = 53;
inline constexpr Long kErrDeviceIO = 57;
inline constexpr Long kErrPastEndOfFile = 62;          // reading a line at the end of a file
inline constexpr Long kErrDeviceUnavailable = 68;      // a drive that is not there
inline constexpr Long kErrPathNotFound = 76;
inline constexpr Long kErrLibraryLoad = 48;            // a library that cannot be loaded
inline constexpr Long kErrNoEntryPoint = 453;          // a library without the function asked for
inline constexpr Long kErrOverflow = 6;                                  // a number beyond the 32-bit range
inline constexpr Long kErrObjectNotSet = 91;  // an object variable the code goes on with holds Nothing
inline constexpr const char* kObjectNotSetText = "Object variable or With block variable not set";
inline constexpr Long kErrWrongArguments = 450;  // "Wrong number of arguments or invalid property assignment"
inline constexpr Long kErrApplication = 1004;    // "Application-defined or object-defined error"

// A failing member "raises an automation error in its caller".
class AutomationError : public std::runtime_error {
 public:
  AutomationError(Long number, std::string description, std::string source = {});
  Long number;
  std::string description;
  std::string source;
};

// Base of every automation object. Objects are shared: a teardown with visible
// effects runs in the destructor when the last reference goes.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;
};
using ObjectPtr = std::shared_ptr<Object>;

// A value of one of the automation types. Used only where a value is not
// always of one type (IsMoreThan, OrvSetSetting, command results, ids that
// callers pass as text or number).
class Variant {
 public:
  using Value = std::variant<std::monostate, bool, Integer, Long, double, std::string, ObjectPtr>;
  Variant() = default;
  Variant(bool v) : v_(v) {}
  Variant(Integer v) : v_(v) {}
  Variant(Long v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(ObjectPtr v) : v_(std::move(v)) {}
  template <class T>
  Variant(std::shared_ptr<T> v) : v_(std::static_pointer_cast<Object>(std::move(v))) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsBoolean() const { return std::holds_alternative<bool>(v_); }
  bool IsNumber() const;
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsObject() const { return std::holds_alternative<ObjectPtr>(v_); }

  // Conversions as the automation runtime makes them; a value that cannot be
  // converted raises error 13 (type mismatch).
  bool ToBoolean() const;   // numbers: non-zero is True; texts "True"/"False" or a number
  Long ToLong() const;      // numbers rounded half to even; texts holding a number
  double ToDouble() const;
  std::string ToText() const;  // Booleans as "True"/"False", Empty as ""
  ObjectPtr ToObject() const;  // Empty gives nothing; a non-object raises

  const Value& value() const { return v_; }
  bool operator==(const Variant& other) const;

 private:
  Value v_;
};

// Late-bound calls by member name, the way the tool's menus call an add-in's
// methods. An unknown member raises error 438.
inline constexpr Long kErrNoSuchMember = 438;
class IDispatch : public Object {
 public:
  virtual Variant Invoke(const std::string& member, std::vector<Variant>& args) = 0;
  // The members that Invoke answers, in the class's interface order.
  virtual std::vector<std::string> MemberNames() const = 0;
};

// ProgID registry. A factory answers a new (or the running) object.
using Factory = std::function<ObjectPtr()>;
void RegisterProgID(const std::string& progid, Factory factory);
void UnregisterProgID(const std::string& progid);
bool IsRegistered(const std::string& progid);

// The object of a ProgID. Raises error 429 "ActiveX component can't create
// object" (naming the ProgID) when nothing is registered under it or the
// factory answers nothing.
ObjectPtr CreateObject(const std::string& progid);

template <class T>
std::shared_ptr<T> CreateObjectAs(const std::string& progid) {
  auto obj = std::dynamic_pointer_cast<T>(CreateObject(progid));
  if (!obj) throw AutomationError(kErrTypeMismatch, "Type mismatch: " + progid, progid);
  return obj;
}

// Casts an object to an interface, raising type mismatch when it is not one.
template <class T>
std::shared_ptr<T> As(const ObjectPtr& obj) {
  if (!obj) throw AutomationError(kErrObjectRequired, "Object required");
  auto typed = std::dynamic_pointer_cast<T>(obj);
  if (!typed) throw AutomationError(kErrTypeMismatch, "Type mismatch");
  return typed;
}

// Message pump: DoEvents runs the tool's pending work. The tool installs the
// pump; without one DoEvents does nothing.
void SetMessagePump(std::function<void()> pump);
void DoEvents();

}  // namespace platform
