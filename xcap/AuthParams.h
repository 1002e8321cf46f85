#pragma once
// The auth-params of an HTTP challenge or Authentication-Info value (RFC 7235): token or
// quoted-string values, names compared whole and without regard to case.
#include <map>
#include <string>
#include <vector>

namespace xcapauth {

// Parameters by lower-case name. A leading scheme token ("Digest") is skipped. False when the
// text ends inside a quoted string or a parameter has no name.
bool ParseAuthParams(const std::string& text, std::map<std::string, std::string>* params);

// value written inside double quotes, with '"' and '\' escaped. False (and out left alone)
// when the value holds CR or LF, which no header may carry.
bool QuoteValue(const std::string& value, std::string* out);

// One auth-param of an Authorization value: written as a quoted-string or as a token.
struct DigestParam {
  const char* name;
  std::string value;
  bool quoted;
};

// The header line "Authorization: Digest " with the params in their order. False when a
// value cannot stand in it: CR or LF anywhere, a separator or blank in a token.
bool MakeDigestAuthorization(const std::vector<DigestParam>& params, std::string* line);

}  // namespace xcapauth
