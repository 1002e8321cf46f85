#pragma once
// Log prefixes of the engine adapters: METHOD_NAME gives "Class::Method()" for "%s: ..."
// lines; FN_NAME gives "Class::Method" for lines written as "%s(): ...".
#include <string>

#include "runtime/Log.h"

inline std::string FunctionName(const char* pretty) {
  std::string name = methodName(pretty);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, "()") == 0) name.resize(name.size() - 2);
  return name;
}

#define FN_NAME (FunctionName(__PRETTY_FUNCTION__).c_str())
