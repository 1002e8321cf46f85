#include "xcap/XcapLogMask.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr const char* kHidden = "xxxxx";

using Range = std::pair<size_t, size_t>;  // [begin, end) of a value to hide

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsWs(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool SameNoCase(const std::string& text, size_t pos, size_t len, const char* word) {
  if (std::strlen(word) != len) return false;
  for (size_t i = 0; i < len; ++i) {
    char a = text[pos + i];
    char b = word[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

struct Header {
  size_t nameBegin;
  size_t nameLen;
  size_t valueBegin;  // after the colon
  size_t end;         // end of the header, folded lines included
};

// Every header of the text, one per line, folded continuation lines joined to the header.
std::vector<Header> Headers(const std::string& text) {
  std::vector<Header> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    size_t n = pos;
    while (n < next && IsTokenChar(text[n])) ++n;
    size_t c = n;
    while (c < next && IsBlank(text[c])) ++c;
    if (n > pos && c < next && text[c] == ':') {
      size_t end = next;
      while (end < text.size() && IsBlank(text[end])) {
        size_t more = text.find('\n', end);
        end = more == std::string::npos ? text.size() : more + 1;
      }
      out.push_back(Header{pos, n - pos, c + 1, end});
      next = end;
    }
    pos = next;
  }
  return out;
}

std::string Apply(const std::string& text, std::vector<Range> hidden) {
  if (hidden.empty()) return text;
  std::string out;
  size_t from = 0;
  for (const Range& r : hidden) {
    out.append(text, from, r.first - from);
    out.append(kHidden);
    from = r.second;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Unquoted value of [b, e) compared with the B-TID.
bool ValueIs(const std::string& text, size_t b, size_t e, const std::string& value) {
  return !value.empty() && e - b == value.size() && text.compare(b, e - b, value) == 0;
}

// The parameters of one credentials or Authentication-Info value in [pos, e): the values of
// the names listed are hidden, and the user name when it is the B-TID.
void ScanParams(const std::string& text, size_t pos, size_t e, const char* const* names,
                const std::string& btid, std::vector<Range>& out) {
  while (pos < e) {
    if (IsWs(text[pos]) || text[pos] == ',') {
      ++pos;
      continue;
    }
    size_t nameBegin = pos;
    while (pos < e && IsTokenChar(text[pos])) ++pos;
    if (pos == nameBegin) {
      ++pos;
      continue;
    }
    size_t nameLen = pos - nameBegin;
    size_t p = pos;
    while (p < e && IsWs(text[p])) ++p;
    if (p >= e || text[p] != '=') continue;  // the scheme, or a token68
    ++p;
    while (p < e && IsWs(text[p])) ++p;
    size_t vb, ve;
    if (p < e && text[p] == '"') {
      vb = p + 1;
      ve = vb;
      while (ve < e && text[ve] != '"') ve += text[ve] == '\\' && ve + 1 < e ? 2 : 1;
      if (ve > e) ve = e;
      pos = ve < e ? ve + 1 : e;
    } else {
      vb = p;
      while (p < e && !IsWs(text[p]) && text[p] != ',') ++p;
      ve = p;
      pos = p;
    }
    bool hide = false;
    for (const char* const* n = names; *n; ++n) hide = hide || SameNoCase(text, nameBegin, nameLen, *n);
    if (!hide && SameNoCase(text, nameBegin, nameLen, "username")) hide = ValueIs(text, vb, ve, btid);
    if (hide && ve > vb) out.emplace_back(vb, ve);
  }
}

}  // namespace

namespace xcapmask {

std::string MaskHeaderValues(const std::string& text) {
  // Challenges stay readable in the log but for their nonces: the BSF's carries the AKA
  // challenge.
  static const char* const kChallenge[] = {"nonce", "nextnonce", "rspauth", "cnonce", "nc", nullptr};
  std::vector<Range> hidden;
  for (const Header& h : Headers(text)) {
    if (SameNoCase(text, h.nameBegin, h.nameLen, "WWW-Authenticate") ||
        SameNoCase(text, h.nameBegin, h.nameLen, "Proxy-Authenticate") ||
        SameNoCase(text, h.nameBegin, h.nameLen, "Authentication-Info")) {
      ScanParams(text, h.valueBegin, h.end, kChallenge, std::string(), hidden);
      continue;
    }
    if (!SameNoCase(text, h.nameBegin, h.nameLen, "Authorization") &&
        !SameNoCase(text, h.nameBegin, h.nameLen, "Proxy-Authorization") &&
        !SameNoCase(text, h.nameBegin, h.nameLen, "Cookie") &&
        !SameNoCase(text, h.nameBegin, h.nameLen, "Set-Cookie") &&
        !SameNoCase(text, h.nameBegin, h.nameLen, "X-3GPP-Asserted-Identity")) {
      continue;
    }
    size_t b = h.valueBegin;
    size_t e = h.end;
    while (b < e && IsWs(text[b])) ++b;
    while (e > b && IsWs(text[e - 1])) --e;
    if (e > b) hidden.emplace_back(b, e);
  }
  return Apply(text, hidden);
}

std::string MaskExchangeCopy(const std::string& text, const std::string& btid) {
  static const char* const kCredentials[] = {"response", "cnonce", "nc", "auts", "nonce", nullptr};
  static const char* const kInfo[] = {"rspauth", "cnonce", "nc", "nextnonce", nullptr};
  static const char* const kChallenge[] = {"nonce", nullptr};
  std::vector<Range> hidden;
  for (const Header& h : Headers(text)) {
    if (SameNoCase(text, h.nameBegin, h.nameLen, "Authorization") ||
        SameNoCase(text, h.nameBegin, h.nameLen, "Proxy-Authorization")) {
      ScanParams(text, h.valueBegin, h.end, kCredentials, btid, hidden);
    } else if (SameNoCase(text, h.nameBegin, h.nameLen, "Authentication-Info")) {
      ScanParams(text, h.valueBegin, h.end, kInfo, std::string(), hidden);
    } else if (SameNoCase(text, h.nameBegin, h.nameLen, "WWW-Authenticate") ||
               SameNoCase(text, h.nameBegin, h.nameLen, "Proxy-Authenticate")) {
      // The BSF's nonce is the AKA challenge, which reaches the host only as 10002.
      ScanParams(text, h.valueBegin, h.end, kChallenge, std::string(), hidden);
    } else if (SameNoCase(text, h.nameBegin, h.nameLen, "X-3GPP-Asserted-Identity")) {
      // A configured number, not the user's own identity.
      size_t b = h.valueBegin;
      size_t e = h.end;
      while (b < e && IsWs(text[b])) ++b;
      while (e > b && IsWs(text[e - 1])) --e;
      if (e > b) hidden.emplace_back(b, e);
    }
  }
  return Apply(text, hidden);
}

}  // namespace xcapmask
