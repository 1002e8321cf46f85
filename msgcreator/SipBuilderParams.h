#pragma once
// Small helpers of the builder's sources: parameters by name and header values put first.
//
// Parameters the builder writes go to the category's by-name list, which is written in the
// order of adding (the typed list is written before it), so the Contact keeps its order.
// Reading and removing also look at the typed list, where a parsed message keeps known names.
#include <string>

#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/ParserCategory.h"
#include "resip/stack/ParserContainer.h"
#include "resip/stack/Token.h"

namespace builderparams {

inline resip::ParameterTypes::Type KnownType(const std::string& name) {
  return resip::ParameterTypes::getType(name.data(), static_cast<unsigned int>(name.size()));
}

inline bool HasParam(const resip::ParserCategory& pc, const std::string& name) {
  if (pc.exists(resip::ExtensionParameter(resip::Data(name)))) return true;
  const resip::ParameterTypes::Type type = KnownType(name);
  return type != resip::ParameterTypes::UNKNOWN && pc.getParameterByEnum(type) != nullptr;
}

inline void RemoveParam(resip::ParserCategory& pc, const std::string& name) {
  pc.remove(resip::ExtensionParameter(resip::Data(name)));
  const resip::ParameterTypes::Type type = KnownType(name);
  if (type != resip::ParameterTypes::UNKNOWN) pc.removeParameterByEnum(type);
}

// name=value, in double quotes when quoted; an existing parameter of the name is rewritten.
inline void AddParam(resip::ParserCategory& pc, const std::string& name, const std::string& value,
                     bool quoted) {
  const resip::ParameterTypes::Type type = KnownType(name);
  if (type != resip::ParameterTypes::UNKNOWN && pc.getParameterByEnum(type) != nullptr) {
    pc.removeParameterByEnum(type);
  }
  pc.param(resip::ExtensionParameter(resip::Data(name))) = resip::Data(value);
  if (resip::Parameter* p = pc.getParameterByData(resip::Data(name))) p->setQuoted(quoted);
}

// A parameter without value, unless one of that name is there already.
inline void AddFlag(resip::ParserCategory& pc, const std::string& name) {
  if (!HasParam(pc, name)) pc.param(resip::ExtensionParameter(resip::Data(name)));
}

// Text "name=value" (value possibly quoted) or "name" as one parameter, never duplicated.
inline void AddParamText(resip::ParserCategory& pc, const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    AddFlag(pc, text);
    return;
  }
  const std::string name = text.substr(0, eq);
  if (HasParam(pc, name)) return;
  std::string value = text.substr(eq + 1);
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  if (quoted) value = value.substr(1, value.size() - 2);
  AddParam(pc, name, value, quoted);
}

template <class T>
void InsertFirstValue(resip::ParserContainer<T>& values, const T& value) {
  resip::ParserContainer<T> first;
  first.push_back(value);
  for (const auto& v : values) first.push_back(v);
  values = first;
}

inline void AddTokenOnce(resip::ParserContainer<resip::Token>& tokens, const std::string& tag) {
  for (const auto& t : tokens) {
    if (t.value() == resip::Data(tag)) return;
  }
  tokens.push_back(resip::Token(resip::Data(tag)));
}

// RFC 3261 token characters only.
inline bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string("-.!%*_+`'~").find(static_cast<char>(c)) != std::string::npos;
    if (!ok) return false;
  }
  return true;
}

}  // namespace builderparams
