/*
 * Gives DNS records their text forms and rewrites an input by a NAPTR substitution expression. The
 * constructor splits the expression into match, replacement and flags, and sets mValid only once
 * its checks have passed. apply() answers an invalid rule, a failed compile and a failed match
 * alike with an empty Data.
 */
#include "rutil/DnsRecords.h"

#include <regex.h>

#include <ostream>

#include "rutil/DnsUtil.h"

namespace resip {

Data DnsHostRecord::host() const { return DnsUtil::inet_ntop(addr); }
Data DnsAAAARecord::host() const { return DnsUtil::inet_ntop(addr); }

namespace {
constexpr size_t kMaxRegExp = 255;  // one DNS character-string
}

NaptrRegExp::NaptrRegExp(const Data& text) : mText(text) {
  if (text.size() < 3 || text.size() > kMaxRegExp + 3) return;
  const char delim = text[0];
  // A backslash would clash with escapes, a digit with group references such as \1, and i with the
  // flag.
  if (delim == '\\' || delim == 'i' || (delim >= '0' && delim <= '9')) return;
  // Split at unescaped delimiters; an escaped delimiter is kept as the plain character.
  std::vector<Data> parts(1);
  // "!^a(.*)$!b\1!i" splits into ^a(.*)$, b\1 and i; without flags the closing delimiter is still
  // needed, as it opens the empty third part.
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == delim) {
        parts.back() += delim;
      } else {
        // Other escapes keep their backslash for regcomp() and apply(); taking both characters
        // together stops the second from starting an escape itself.
        parts.back() += c;
        parts.back() += text[i + 1];
      }
      ++i;
    } else if (c == delim) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 3) return;
  mMatch = parts[0];
  mReplacement = parts[1];
  mFlags = parts[2];
  for (size_t i = 0; i < mFlags.size(); ++i) {
    if (mFlags[i] != 'i') return;
  }
  mValid = !mMatch.empty();
}

Data NaptrRegExp::apply(const Data& input) const {
  if (!mValid) return Data();
  regex_t re;
  int cflags = REG_EXTENDED;
  if (mFlags.find('i') != Data::npos) cflags |= REG_ICASE;
  if (::regcomp(&re, mMatch.c_str(), cflags) != 0) return Data();
  // Slot 0 is the whole match, 1 to 9 the groups; a group that took no part has rm_so -1 and adds
  // nothing.
  regmatch_t m[10];
  const int rc = ::regexec(&re, input.c_str(), 10, m, 0);
  ::regfree(&re);
  if (rc != 0) return Data();
  Data out;
  // Input reaches the result only through groups: match ^a(.*)$ with replacement b\1 turns a12
  // into b12.
  for (size_t i = 0; i < mReplacement.size(); ++i) {
    const char c = mReplacement[i];
    if (c == '\\' && i + 1 < mReplacement.size()) {
      const char n = mReplacement[++i];
      if (n >= '1' && n <= '9') {
        const regmatch_t& g = m[n - '0'];
        if (g.rm_so >= 0 && g.rm_eo >= g.rm_so) {
          out.append(input.data() + g.rm_so, static_cast<size_t>(g.rm_eo - g.rm_so));
        }
      } else {
        out += n;  // "\\" and other escaped characters stand for themselves
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const DnsNaptrRecord& r) {
  return os << "key=" << r.name << " order=" << r.order << " pref=" << r.preference
            << " flags=" << r.flags << " service=" << r.service << " regex=" << r.regexp.regexp()
            << " -> " << r.regexp.replacement() << " replacement=" << r.replacement;
}

std::ostream& operator<<(std::ostream& os, const DnsSrvRecord& r) {
  return os << "key=" << r.name << " p=" << r.priority << " w=" << r.weight
            << " port=" << r.port << " target=" << r.target;
}

}  // namespace resip
