/*
 * Hides secrets in two passes: the first walks the text line by line and collects the byte ranges
 * of secret values, the second rebuilds the text with the marker in place of each range. A line is
 * chosen by how it begins, and no state tells headers from bodies, so the same checks run on both.
 * The scanners append to one shared list whose ranges are never empty, never overlap and ascend;
 * the rebuild depends on that. Both public functions take this path and differ in whether the
 * result is a copy or replaces the input.
 */
#include "runtime/SipLogRedactor.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<size_t, size_t>;  // [begin, end) of a value to hide

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// RFC 3261 token characters.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its list, so a NUL byte has to be ruled out first.
  return c != '\0' && std::strchr("-.!%*_+`'~", c) != nullptr;
}

// RFC 7235 token68 characters, padding aside.
bool isToken68Char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t lineEnd(std::string_view t, size_t pos) {
  size_t nl = t.find('\n', pos);
  return nl == std::string_view::npos ? t.size() : nl + 1;
}

// End of a header that starts at `pos`, folded continuation lines included.
size_t headerEnd(std::string_view t, size_t pos) {
  // A blank line begins with CR or LF, not with a space or tab, so the end of the headers also
  // ends the last header.
  size_t end = lineEnd(t, pos);
  while (end < t.size() && (t[end] == ' ' || t[end] == '\t')) end = lineEnd(t, end);
  return end;
}

// End of the quoted string whose opening quote is at `pos`: the closing quote, or `e`.
size_t quotedEnd(std::string_view t, size_t pos, size_t e) {
  for (size_t i = pos + 1; i < e; ++i) {
    // An escaped character is skipped, so \" inside the string does not end it.
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i;
    }
  }
  return e;
}

// Empty values get no range: nonce="" stays as it is and no marker is put in.
void add(std::vector<Range>& out, size_t b, size_t e) {
  if (e > b) out.emplace_back(b, e);
}

// Which parameters of an authentication header are secret.
enum class AuthHeader { Credentials, Challenge, Info };

bool isSecretParam(AuthHeader kind, std::string_view name) {
  switch (kind) {
    case AuthHeader::Credentials:
      return equalsNoCase(name, "response") || equalsNoCase(name, "auts") ||
             equalsNoCase(name, "nonce") || equalsNoCase(name, "cnonce");
    case AuthHeader::Challenge:
      return equalsNoCase(name, "nonce");
    case AuthHeader::Info:
      return equalsNoCase(name, "nextnonce") || equalsNoCase(name, "cnonce");
  }
  return false;
}

// The secrets of one authentication header value in [pos, e): credentials (and token-scheme
// credentials such as Bearer), challenges or the answer's info.
void scanCredentials(std::string_view t, size_t pos, size_t e, std::vector<Range>& out,
                     AuthHeader kind) {
  bool afterScheme = false;
  while (pos < e) {
    if (isWs(t[pos])) {
      ++pos;
      continue;
    }
    if (t[pos] == ',') {
      afterScheme = false;
      ++pos;
      continue;
    }
    if (afterScheme) {
      // "Bearer <token68>": a word with at most trailing '=' padding, not a param name.
      size_t w = pos;
      while (w < e && isToken68Char(t[w])) ++w;
      size_t q = w;
      while (q < e && t[q] == '=') ++q;
      size_t next = q;
      while (next < e && isWs(t[next])) ++next;
      bool atEnd = q == e || isWs(t[q]) || t[q] == ',';
      // In "Digest realm = x" the word realm is followed by a blank and then '=', so it is a
      // parameter name; in "Bearer abc==" the word and its padding reach the end, and abc== is
      // hidden whole.
      if (w > pos && atEnd && (next == e || t[next] != '=')) {
        add(out, pos, q);
        pos = q;
        afterScheme = false;
        continue;
      }
    }
    size_t nameBegin = pos;
    while (pos < e && isTokenChar(t[pos])) ++pos;
    if (pos == nameBegin) {
      // A quoted string out of place is skipped whole, so its content is not read as parameters;
      // the result may be e + 1, which just ends the loop.
      pos = t[pos] == '"' ? quotedEnd(t, pos, e) + 1 : pos + 1;
      afterScheme = false;
      continue;
    }
    std::string_view name = t.substr(nameBegin, pos - nameBegin);
    size_t p = pos;
    while (p < e && isWs(t[p])) ++p;
    if (p >= e || t[p] != '=') {
      afterScheme = true;  // an auth scheme: Digest, Bearer, ...
      continue;
    }
    afterScheme = false;
    ++p;
    while (p < e && isWs(t[p])) ++p;
    size_t vb, ve;
    if (p < e && t[p] == '"') {
      // Only the text between the quotes is taken, so nonce="abc" becomes nonce="xxxxx" with its
      // quotes kept.
      vb = p + 1;
      ve = quotedEnd(t, p, e);
      pos = ve < e ? ve + 1 : e;
    } else {
      vb = p;
      while (p < e && !isWs(t[p]) && t[p] != ',') ++p;
      ve = p;
      pos = p;
    }
    if (isSecretParam(kind, name)) add(out, vb, ve);
  }
}

// a=crypto:<tag> <suite> inline:<key>[|lifetime][|mki];inline:...
void scanCrypto(std::string_view t, size_t pos, size_t e, std::vector<Range>& out) {
  static constexpr std::string_view kInline = "inline:";
  while (true) {
    // Cutting the view at e keeps the search inside this line, and each pass resumes after the
    // last key, so further keys on the line are found too. In inline:KEY|2^20|1:4 the range is KEY
    // alone.
    size_t at = t.substr(0, e).find(kInline, pos);
    if (at == std::string_view::npos) return;
    size_t kb = at + kInline.size();
    size_t ke = kb;
    while (ke < e && !isWs(t[ke]) && t[ke] != '|' && t[ke] != ';') ++ke;
    add(out, kb, ke);
    pos = ke;
  }
}

// The whole value of a header in [pos, e), surrounding blanks and line ends aside.
void scanWholeValue(std::string_view t, size_t pos, size_t e, std::vector<Range>& out) {
  while (pos < e && isWs(t[pos])) ++pos;
  while (e > pos && isWs(t[e - 1])) --e;
  add(out, pos, e);
}

// The values to hide, in text order.
std::vector<Range> HiddenRanges(std::string_view text) {
  std::vector<Range> hidden;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = lineEnd(text, pos);
    if (text.compare(pos, 9, "a=crypto:") == 0) {
      scanCrypto(text, pos + 9, next, hidden);
    } else {
      size_t n = pos;
      while (n < next && isTokenChar(text[n])) ++n;
      size_t c = n;
      while (c < next && (text[c] == ' ' || text[c] == '\t')) ++c;
      if (n > pos && c < next && text[c] == ':') {
        std::string_view name = text.substr(pos, n - pos);
        bool credentials =
            equalsNoCase(name, "Authorization") || equalsNoCase(name, "Proxy-Authorization");
        bool challenge =
            equalsNoCase(name, "WWW-Authenticate") || equalsNoCase(name, "Proxy-Authenticate");
        bool info = equalsNoCase(name, "Authentication-Info") ||
                    equalsNoCase(name, "Proxy-Authentication-Info");
        bool token = equalsNoCase(name, "Access_Token");
        if (credentials || challenge || info || token) {
          // Only these headers take in their folded lines. Continuations of other headers come up
          // as lines of their own, and their leading blank leaves no name to match.
          next = headerEnd(text, pos);
          if (token) {
            scanWholeValue(text, c + 1, next, hidden);
          } else {
            scanCredentials(text, c + 1, next, hidden,
                            credentials ? AuthHeader::Credentials
                                        : challenge ? AuthHeader::Challenge : AuthHeader::Info);
          }
        }
      }
    }
    pos = next;
  }
  return hidden;
}

std::string Redacted(std::string_view text, const std::vector<Range>& hidden) {
  std::string out;
  // Upper bound: each range removes at least one byte and adds one marker, so the appends below do
  // not reallocate.
  out.reserve(text.size() + hidden.size() * kRedactedValue.size());
  size_t from = 0;
  for (const Range& r : hidden) {
    // Needs r.first >= from: the size_t difference would wrap if ranges were out of order or
    // overlapped.
    out.append(text.substr(from, r.first - from));
    out.append(kRedactedValue);
    from = r.second;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::string RedactSipText(std::string_view text) {
  std::vector<Range> hidden = HiddenRanges(text);
  if (hidden.empty()) return std::string(text);
  return Redacted(text, hidden);
}

void RedactSipTextInPlace(std::string& text) {
  std::vector<Range> hidden = HiddenRanges(text);
  // The new text is complete before the assignment, as the ranges are offsets into the old one.
  if (!hidden.empty()) text = Redacted(text, hidden);
}
