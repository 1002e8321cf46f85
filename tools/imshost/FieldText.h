#pragma once
// Field values as text, shared by the readers of lent records and of built request records.
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "tools/imshost/RecordFields.h"

namespace imshost {
namespace fieldtext {

using Out = std::vector<RecordField>;

template <typename M>
inline std::string Text(const M& v) {
  if constexpr (std::is_same_v<M, bool>)
    return v ? "1" : "0";
  else if constexpr (std::is_enum_v<M>)
    return std::to_string(static_cast<long long>(v));
  else
    return std::to_string(v);
}

template <typename M>
inline void Put(Out& out, const char* name, const M& v) {
  out.push_back(RecordField{name, Text(v), false});
}

inline void Put(Out& out, const char* name, const std::string& v) {
  out.push_back(RecordField{name, v, true});
}

template <typename C>
void PutList(Out& out, const char* name, const C& items) {
  std::string joined;
  bool text = false;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ",";
    if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>) {
      joined += item;
      text = true;
    } else {
      joined += Text(item);
    }
  }
  out.push_back(RecordField{name, joined, text || joined.empty()});
}

template <typename T>
inline void Put(Out& out, const char* name, const std::vector<T>& v) {
  PutList(out, name, v);
}
template <typename T>
inline void Put(Out& out, const char* name, const std::list<T>& v) {
  PutList(out, name, v);
}
template <typename K>
inline void PutPairs(Out& out, const char* name, const K& v) {
  std::string joined;
  for (const auto& kv : v) joined += (joined.empty() ? "" : ",") + kv.first + ":" + kv.second;
  out.push_back(RecordField{name, joined, true});
}
inline void Put(Out& out, const char* name, const std::multimap<std::string, std::string>& v) {
  PutPairs(out, name, v);
}
inline void Put(Out& out, const char* name, const std::map<std::string, std::string>& v) {
  PutPairs(out, name, v);
}

}  // namespace fieldtext
}  // namespace imshost
