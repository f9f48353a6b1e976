#include "platform/automation.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/text.h"

namespace platform {

// The base class is initialized before the members, so it copies d before description takes the
// text over.
AutomationError::AutomationError(Long n, std::string d, std::string s)
    : std::runtime_error(d), number(n), description(std::move(d)), source(std::move(s)) {}

namespace {

Long RoundToLong(double d) {
  double r = std::nearbyint(d);  // default rounding mode: halves to even
  // The negated range test makes NaN raise too, since it fails both comparisons. 2147483647.5
  // rounds to 2147483648 and overflows.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw AutomationError(kErrOverflow, "Overflow");
  return static_cast<Long>(r);
}

bool ParseNumber(const std::string& text, double& out) {
  std::size_t b = text.find_first_not_of(" \t");
  std::size_t e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  const char* first = text.data() + b;
  const char* last = text.data() + e + 1;
  // from_chars accepts a leading minus but no plus, so the plus is skipped here.
  if (*first == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, out);
  // The number must reach the end of the trimmed text: "12 " passes, "12x" does not.
  return ec == std::errc() && p == last;
}

struct Registry {
  std::mutex mu;
  std::unordered_map<std::string, Factory> factories;
};
Registry& TheRegistry() {
  static Registry r;
  return r;
}

std::function<void()>& Pump() {
  static std::function<void()> pump;
  return pump;
}

}  // namespace

bool Variant::IsNumber() const {
  return std::holds_alternative<Integer>(v_) || std::holds_alternative<Long>(v_) ||
         std::holds_alternative<double>(v_);
}

double Variant::ToDouble() const {
  // True counts as -1, so ToLong gives -1 for it as well.
  if (auto* b = std::get_if<bool>(&v_)) return *b ? -1.0 : 0.0;
  if (auto* i = std::get_if<Integer>(&v_)) return *i;
  if (auto* l = std::get_if<Long>(&v_)) return *l;
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (IsEmpty()) return 0.0;
  if (auto* s = std::get_if<std::string>(&v_)) {
    double d = 0;
    if (ParseNumber(*s, d)) return d;
  }
  throw AutomationError(kErrTypeMismatch, "Type mismatch");
}

Long Variant::ToLong() const { return RoundToLong(ToDouble()); }

bool Variant::ToBoolean() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  if (auto* s = std::get_if<std::string>(&v_)) {
    const std::string t = AsciiLower(*s);
    if (t == "true") return true;
    if (t == "false") return false;
  }
  return ToDouble() != 0.0;
}

std::string Variant::ToText() const {
  if (IsEmpty()) return {};
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* b = std::get_if<bool>(&v_)) return *b ? "True" : "False";
  if (auto* i = std::get_if<Integer>(&v_)) return std::to_string(*i);
  if (auto* l = std::get_if<Long>(&v_)) return std::to_string(*l);
  if (auto* d = std::get_if<double>(&v_)) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, p);
  }
  throw AutomationError(kErrTypeMismatch, "Type mismatch");
}

ObjectPtr Variant::ToObject() const {
  if (IsEmpty()) return nullptr;
  if (auto* o = std::get_if<ObjectPtr>(&v_)) return *o;
  throw AutomationError(kErrTypeMismatch, "Type mismatch");
}

// The held type counts too: an Integer 5 and a Long 5 are unequal. Objects compare by address.
bool Variant::operator==(const Variant& other) const { return v_ == other.v_; }

void RegisterProgID(const std::string& progid, Factory factory) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.factories[progid] = std::move(factory);
}

void UnregisterProgID(const std::string& progid) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mu);
  r.factories.erase(progid);
}

bool IsRegistered(const std::string& progid) {
  auto& r = TheRegistry();
  std::lock_guard lock(r.mu);
  return r.factories.count(progid) != 0;
}

ObjectPtr CreateObject(const std::string& progid) {
  Factory f;
  {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mu);
    auto it = r.factories.find(progid);
    // The factory is copied out so that it runs without the lock; one that itself calls the
    // registry would otherwise block on a mutex its own thread holds.
    if (it != r.factories.end()) f = it->second;
  }
  ObjectPtr obj = f ? f() : nullptr;
  if (!obj) throw AutomationError(kErrCannotCreate, "ActiveX component can't create object: " + progid, progid);
  return obj;
}

void SetMessagePump(std::function<void()> pump) { Pump() = std::move(pump); }

void DoEvents() {
  if (Pump()) Pump()();
}

}  // namespace platform
