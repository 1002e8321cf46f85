/*
 * Splits the parameter list of an authentication header into a map and, in the other direction,
 * builds an Authorization line. Reading is one left-to-right pass over a position that the helpers
 * advance; writing sends quoted values through QuoteValue. Both builders fill a local string first
 * and hand it over at the end.
 */
#include "xcap/AuthParams.h"

#include <cctype>

namespace xcapauth {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Wider than the RFC token set: / : @ [ ] ? and ; are let through as well.
bool IsTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': case '/':
    case ':': case '@': case '[': case ']': case '?': case ';':
      return true;
    default:
      return false;
  }
}

void SkipBlanks(const std::string& text, size_t* pos) {
  while (*pos < text.size() && IsBlank(text[*pos])) ++*pos;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool ParseAuthParams(const std::string& text, std::map<std::string, std::string>* params) {
  params->clear();
  size_t pos = 0;
  SkipBlanks(text, &pos);
  // The scheme: a token followed by a blank rather than "=".
  size_t start = pos;
  while (pos < text.size() && IsTokenChar(text[pos])) ++pos;
  size_t after = pos;
  SkipBlanks(text, &after);
  // In "Digest realm=x" the first word ends at 6 and the next non-blank is "r", so reading goes on
  // at 7. In "nextnonce=x" a "=" follows, so the word is a name and the position returns to the
  // start.
  if (pos > start && (after >= text.size() || text[after] != '=')) {
    pos = after;
  } else {
    pos = start;
  }
  while (pos < text.size()) {
    SkipBlanks(text, &pos);
    // Empty list elements are allowed: "a=1,,b=2" gives two parameters.
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos >= text.size()) break;
    size_t nameStart = pos;
    while (pos < text.size() && IsTokenChar(text[pos])) ++pos;
    if (pos == nameStart) return false;
    std::string name = Lower(text.substr(nameStart, pos - nameStart));
    SkipBlanks(text, &pos);
    if (pos >= text.size() || text[pos] != '=') return false;
    ++pos;
    SkipBlanks(text, &pos);
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < text.size()) {
        char c = text[pos++];
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (c == '\\' && pos < text.size()) {
          value.push_back(text[pos++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          value.push_back(c);
        }
      }
      if (!closed) return false;
    } else {
      size_t valueStart = pos;
      while (pos < text.size() && text[pos] != ',' && !IsBlank(text[pos])) ++pos;
      value = text.substr(valueStart, pos - valueStart);
    }
    // emplace keeps the first value of a repeated name. Pairs stored before a later syntax error
    // stay in the map although the result is false.
    params->emplace(name, value);
    SkipBlanks(text, &pos);
    // Parameters must be separated by a comma: "a=1 b=2" fails here.
    if (pos < text.size() && text[pos] != ',') return false;
  }
  return true;
}

bool QuoteValue(const std::string& value, std::string* out) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '\r' || c == '\n') return false;
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  *out = quoted;
  return true;
}

bool MakeDigestAuthorization(const std::vector<DigestParam>& params, std::string* line) {
  std::string out = "Authorization: Digest ";
  for (size_t i = 0; i < params.size(); ++i) {
    const DigestParam& p = params[i];
    std::string text = p.value;
    if (p.quoted && !QuoteValue(p.value, &text)) return false;
    // A token has no escaping, so a character that would end it or start another parameter is
    // refused.
    if (!p.quoted && p.value.find_first_of("\r\n,\" ") != std::string::npos) return false;
    if (i) out += ", ";
    out += std::string(p.name) + "=" + text;
  }
  *line = out;
  return true;
}

}  // namespace xcapauth
