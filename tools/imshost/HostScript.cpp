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
  if (errno != 0 || *end != '\0' || v >= kFirstHostTrans) return false;
  *out = static_cast<unsigned int>(v);
  return true;
}

// Words of one line; false for a quote left open or an unknown escape.
bool SplitWords(const std::string& line, std::vector<std::string>* out, std::string* why) {
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (++i == line.size()) break;
        switch (line[i]) {
          case '"': word += '"'; break;
          case '\\': word += '\\'; break;
          case 'n': word += '\n'; break;
          case 'r': word += '\r'; break;
          case 't': word += '\t'; break;
          default:
            *why = std::string("unknown escape \\") + line[i];
            return false;
        }
      } else {
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      if (inWord) out->push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') quoted = true;
    else word += c;
  }
  if (quoted) {
    *why = "unterminated quote";
    return false;
  }
  if (inWord) out->push_back(word);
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
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    size_t first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos || raw[first] == '#') continue;
    std::vector<std::string> w;
    std::string why;
    if (!SplitWords(raw, &w, &why)) return fail(why);
    if (w.empty()) continue;
    if (w[0] == "wait") {
      if (w.size() != 1) return fail("wait takes nothing");
      out->waits.push_back(lineNo);
      continue;
    }
    if (w[0] == "step") {
      if (w.size() < 2) return fail("a step needs a name");
      const size_t at = raw.find("step") + 4;
      const size_t from = raw.find_first_not_of(" \t", at);
      const size_t to = raw.find_last_not_of(" \t\r");
      out->steps.push_back(ScriptStep{lineNo, raw.substr(from, to + 1 - from)});
      continue;
    }
    if (w[0] == "expect") {
      ScriptExpect e;
      e.line = lineNo;
      e.notify = w.size() >= 2 && w[1] == "notify";
      if (!e.notify && (w.size() < 2 || !ParseTrans(w[1], &e.transId))) {
        return fail("expect needs a transaction or notify");
      }
      for (size_t i = 2; i < w.size(); ++i)
        if (!ParseField(w[i], &e.fields)) return fail("expected field=value, got " + w[i]);
      if (e.notify) {
        auto count = e.fields.find("count");
        if (count != e.fields.end()) {
          unsigned int n = 0;
          if (!ParseTrans(count->second, &n) || n == 0) return fail("count needs a number");
          e.count = static_cast<int>(n);
          e.fields.erase(count);
        }
      }
      out->expects.push_back(e);
      continue;
    }
    ScriptRequest r;
    r.line = lineNo;
    if (!ParseTrans(w[0], &r.transId)) return fail("a request starts with its transaction");
    if (w.size() < 2) return fail("a request needs an identifier");
    r.request = w[1];
    for (size_t i = 2; i < w.size(); ++i) {
      if (!ParseField(w[i], &r.fields)) return fail("expected field=value, got " + w[i]);
      size_t eq = w[i].find('=');
      r.fieldList.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
    }
    out->requests.push_back(r);
  }
  return true;
}

}  // namespace imshost
