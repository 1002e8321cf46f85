#pragma once
// The fields of a request record as a script sets them: one table entry per member (its
// script name, the member it stands for, its type), from which the parser, the printer and
// the --help text all come. A structure inside a record is reached as "name.field", an item
// of a list as "name[N]" (a list of structures as "name[N].field", the list growing to N+1
// items), a value of a text map as "name[key]".
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/imshost/FieldText.h"

namespace imshost {

// The address of an exported symbol of the loaded library, or null.
using SymbolLookup = std::function<void*(const char* symbol)>;

struct Field {
  enum Kind { VALUE, STRUCT, STRUCT_LIST };
  Kind kind = VALUE;
  std::string name;        // as scripts write it
  std::string member;      // the record member it stands for ("mMediaConfig")
  std::string type;        // "int", "text", "list of text", ... or the structure's type
  std::vector<Field> fields;  // of a structure, or of each item of a list of structures
  // Stores the value at `rest` (what follows the name: "", ".field", "[N]", "[N].field").
  std::function<bool(void* object, const std::string& rest, const std::string& value,
                     const SymbolLookup& lookup, std::string* why)>
      set;
  // Appends the field's printed values, named from `name` on.
  std::function<void(void* object, const std::string& name, fieldtext::Out& out)> get;
};

// The script name of a member: "mProfileId" is "profileId", "mCFU" is "CFU", "pTime" stays.
std::string ScriptName(const std::string& member);
// Stores value at the field path `key` ("media.pTime", "message.headers[x]"); false with
// *why naming the part of the path that no field has, or the value that does not fit.
bool SetField(const std::vector<Field>& fields, void* object, const std::string& key,
              const std::string& value, const SymbolLookup& lookup, std::string* why);
void GetFields(const std::vector<Field>& fields, void* object, const std::string& prefix,
               fieldtext::Out& out);
// Every settable path with its type ("media.pTime" "unsigned"), in table order.
void ListFields(const std::vector<Field>& fields, const std::string& prefix,
                std::vector<std::pair<std::string, std::string>>* out);

namespace fieldvalue {

// Values as scripts write them.
inline bool Parse(const std::string& s, long long lo, long long hi, long long* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

template <typename I>
std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, bool> Parse(
    const std::string& s, I* out) {
  long long v = 0;
  const long long lo = std::is_signed_v<I> ? static_cast<long long>(std::numeric_limits<I>::min()) : 0;
  const long long hi = static_cast<long long>(
      std::min<unsigned long long>(std::numeric_limits<I>::max(), LLONG_MAX));
  if (!Parse(s, lo, hi, &v)) return false;
  *out = static_cast<I>(v);
  return true;
}

inline bool Parse(const std::string& s, bool* out) {
  if (s == "1" || s == "true") *out = true;
  else if (s == "0" || s == "false") *out = false;
  else return false;
  return true;
}

inline bool Parse(const std::string& s, std::string* out) {
  *out = s;
  return true;
}

template <typename E>
std::enable_if_t<std::is_enum_v<E>, bool> Parse(const std::string& s, E* out) {
  std::underlying_type_t<E> v{};
  if (!Parse(s, &v)) return false;
  *out = static_cast<E>(v);
  return true;
}

inline std::vector<std::string> SplitList(const std::string& s) {
  std::vector<std::string> items;
  if (s.empty()) return items;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

template <typename T>
struct IsList : std::false_type {};
template <typename T>
struct IsList<std::vector<T>> : std::true_type {};
template <typename T>
struct IsList<std::list<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <>
struct IsMap<std::map<std::string, std::string>> : std::true_type {};
template <>
struct IsMap<std::multimap<std::string, std::string>> : std::true_type {};

template <typename M>
std::string TypeText() {
  if constexpr (std::is_same_v<M, bool>) return "flag";
  else if constexpr (std::is_enum_v<M>) return "number";
  else if constexpr (std::is_same_v<M, std::string>) return "text";
  else if constexpr (std::is_integral_v<M> && std::is_signed_v<M>) return "int";
  else if constexpr (std::is_integral_v<M>) return "unsigned";
  else if constexpr (IsList<M>::value) return "list of " + TypeText<typename M::value_type>();
  else if constexpr (IsMap<M>::value) return "key:value list";
  else static_assert(sizeof(M) == 0, "no script form for this member type");
}

// "[N]" as an index below a bound that keeps a list small; -1 otherwise.
inline long Index(const std::string& rest, size_t* after = nullptr) {
  if (rest.size() < 3 || rest[0] != '[') return -1;
  const size_t close = rest.find(']');
  if (close == std::string::npos) return -1;
  long long n = 0;
  if (!Parse(rest.substr(1, close - 1), 0, 999, &n)) return -1;
  if (after) *after = close + 1;
  return static_cast<long>(n);
}

template <typename C>
typename C::value_type& Item(C& items, long n) {
  while (items.size() <= static_cast<size_t>(n)) items.emplace_back();
  auto it = items.begin();
  std::advance(it, n);
  return *it;
}

// A member's value from its text; `rest` picks one item of a list or map.
template <typename M>
bool SetValue(M& member, const std::string& rest, const std::string& value, std::string* why) {
  if constexpr (IsList<M>::value) {
    if (!rest.empty()) {
      size_t after = 0;
      const long n = Index(rest, &after);
      if (n < 0 || after != rest.size()) {
        *why = "bad index " + rest;
        return false;
      }
      typename M::value_type item{};
      if (!Parse(value, &item)) return false;
      Item(member, n) = item;
      return true;
    }
    M items;
    for (const std::string& text : SplitList(value)) {
      typename M::value_type item{};
      if (!Parse(text, &item)) return false;
      items.push_back(item);
    }
    member = std::move(items);
    return true;
  } else if constexpr (IsMap<M>::value) {
    if (!rest.empty()) {
      if (rest.size() < 3 || rest[0] != '[' || rest.back() != ']') {
        *why = "bad key " + rest;
        return false;
      }
      const std::string key = rest.substr(1, rest.size() - 2);
      member.erase(key);
      member.emplace(key, value);
      return true;
    }
    M pairs;
    for (const std::string& item : SplitList(value)) {
      const size_t colon = item.find(':');
      if (colon == std::string::npos || colon == 0) return false;
      pairs.emplace(item.substr(0, colon), item.substr(colon + 1));
    }
    member = std::move(pairs);
    return true;
  } else {
    if (!rest.empty()) {
      *why = "a plain value has no " + rest;
      return false;
    }
    return Parse(value, &member);
  }
}

}  // namespace fieldvalue

// A value member reached through `at` (a member pointer or an accessor of the object).
template <typename T, typename M>
Field Via(const char* member, std::function<M&(T&)> at, const char* name = nullptr) {
  Field f;
  f.member = member;
  f.name = name ? name : ScriptName(member);
  f.type = fieldvalue::TypeText<M>();
  f.set = [at](void* o, const std::string& rest, const std::string& value, const SymbolLookup&,
               std::string* why) {
    return fieldvalue::SetValue(at(*static_cast<T*>(o)), rest, value, why);
  };
  f.get = [at](void* o, const std::string& name, fieldtext::Out& out) {
    fieldtext::Put(out, name.c_str(), at(*static_cast<T*>(o)));
  };
  return f;
}

template <typename T, typename M>
Field Member(const char* member, M T::*p, const char* name = nullptr) {
  return Via<T, M>(member, [p](T& o) -> M& { return o.*p; }, name);
}

// A value printed only as set or empty (a password, a message body).
inline Field Hidden(Field f) {
  auto get = f.get;
  f.get = [get](void* o, const std::string& name, fieldtext::Out& out) {
    fieldtext::Out shown;
    get(o, name, shown);
    for (RecordField& r : shown) {
      r.value = r.value.empty() ? "" : "***";
      r.text = true;
    }
    out.insert(out.end(), shown.begin(), shown.end());
  };
  return f;
}

// The name, member, type and inner fields of a structure or a list of structures; the setter
// and printer come from the maker.
inline Field Nested(Field::Kind kind, const char* member, const char* type,
                    std::vector<Field> fields, const char* name) {
  Field f;
  f.kind = kind;
  f.member = member;
  f.name = name ? name : ScriptName(member);
  f.type = type;
  f.fields = std::move(fields);
  return f;
}

// A structure reached through `at`, which may build it (a pointer the constructor left null)
// or return null when there is none to set.
template <typename T, typename S>
Field Struct(const char* member, const char* type, std::vector<Field> fields,
             std::function<S*(T&, const SymbolLookup*)> at, const char* name = nullptr) {
  Field f = Nested(Field::STRUCT, member, type, std::move(fields), name);
  auto shared = std::make_shared<std::vector<Field>>(f.fields);
  f.set = [at, shared, type](void* o, const std::string& rest, const std::string& value,
                             const SymbolLookup& lookup, std::string* why) {
    if (rest.size() < 2 || rest[0] != '.') {
      *why = std::string(type) + " is set field by field (name.field)";
      return false;
    }
    S* s = at(*static_cast<T*>(o), &lookup);
    if (!s) {
      *why = std::string("no ") + type + " to set";
      return false;
    }
    return SetField(*shared, s, rest.substr(1), value, lookup, why);
  };
  f.get = [at, shared](void* o, const std::string& name, fieldtext::Out& out) {
    if (S* s = at(*static_cast<T*>(o), nullptr)) GetFields(*shared, s, name + ".", out);
  };
  return f;
}

template <typename T, typename S>
Field Inner(const char* member, const char* type, S T::*p, std::vector<Field> fields,
            const char* name = nullptr) {
  return Struct<T, S>(member, type, std::move(fields),
                      [p](T& o, const SymbolLookup*) { return &(o.*p); }, name);
}

// A list of structures, set item by item ("name[N].field").
template <typename T, typename S>
Field StructList(const char* member, const char* type, std::vector<S> T::*p,
                 std::vector<Field> fields, const char* name = nullptr) {
  Field f = Nested(Field::STRUCT_LIST, member, type, std::move(fields), name);
  auto shared = std::make_shared<std::vector<Field>>(f.fields);
  f.set = [p, shared](void* o, const std::string& rest, const std::string& value,
                      const SymbolLookup& lookup, std::string* why) {
    size_t after = 0;
    const long n = fieldvalue::Index(rest, &after);
    if (n < 0 || after + 1 >= rest.size() || rest[after] != '.') {
      *why = "a list of structures is set as name[N].field, not " + rest;
      return false;
    }
    S& item = fieldvalue::Item(static_cast<T*>(o)->*p, n);
    return SetField(*shared, &item, rest.substr(after + 1), value, lookup, why);
  };
  f.get = [p, shared](void* o, const std::string& name, fieldtext::Out& out) {
    std::vector<S>& items = static_cast<T*>(o)->*p;
    for (size_t i = 0; i < items.size(); ++i)
      GetFields(*shared, &items[i], name + "[" + std::to_string(i) + "].", out);
  };
  return f;
}

// A member of type M of T: "FIELD(T, mMember)" names it after the member.
#define IMSHOST_FIELD(T, member) ::imshost::Member(#member, &T::member)
#define IMSHOST_FIELD_AS(name, T, member) ::imshost::Member(#member, &T::member, name)

}  // namespace imshost
