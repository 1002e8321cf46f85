#include "tools/imshost/HostScript.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace imshost {

namespace {

bool ParseTrans(const std::string& word, unsigned int* out) {
  if (word.empty() || word[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > UINT_MAX) return false;
  *out = static_cast<unsigned int>(v);
  return true;
}

bool ParseField(const std::string& word, std::map<std::string, std::string>* fields) {
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  (*fields)[word.substr(0, eq)] = word.substr(eq + 1);
  return true;
}

}  // namespace

bool ParseScript(const std::string& text, Script* out, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  while (std::getline(in, raw)) {
    ++lineNo;
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (w[0] == "expect") {
      ScriptExpect e;
      e.line = lineNo;
      if (w.size() < 2 || !ParseTrans(w[1], &e.transId)) return fail("expect needs a transaction");
      for (size_t i = 2; i < w.size(); ++i)
        if (!ParseField(w[i], &e.fields)) return fail("expected field=value, got " + w[i]);
      out->expects.push_back(e);
      continue;
    }
    ScriptRequest r;
    r.line = lineNo;
    if (!ParseTrans(w[0], &r.transId)) return fail("a request starts with its transaction");
    if (w.size() < 2) return fail("a request needs an identifier");
    r.request = w[1];
    for (size_t i = 2; i < w.size(); ++i)
      if (!ParseField(w[i], &r.fields)) return fail("expected field=value, got " + w[i]);
    out->requests.push_back(r);
  }
  return true;
}

}  // namespace imshost
