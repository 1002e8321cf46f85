/*
 * Compiles the pattern afresh for each call, searches one short text and hands back the last
 * sub-match; the two public searches differ only in the case flag.
 */
#include "xcap/RegEx.h"

#include <regex>

#include "runtime/Log.h"

namespace {

bool Search(const std::string& pattern, const std::string& text, std::string& out, bool icase) {
  if (text.size() > RegEx::kMaxText) {
    IMS_LOG(1, "RegEx: text of %d bytes not searched", static_cast<int>(text.size()));
    return false;
  }
  try {
    auto flags = std::regex::ECMAScript;
    if (icase) flags |= std::regex::icase;
    std::regex re(pattern, flags);
    std::smatch match;
    if (!std::regex_search(text, match, re)) return false;
    // For a(b)(c) on xabcx this is c; a last group that took no part gives an empty text with
    // true.
    out = match[match.size() - 1].str();
    return true;
  } catch (const std::regex_error& e) {
    IMS_LOG(1, "RegEx: pattern refused: %s", e.what());
    return false;
  }
}

}  // namespace

bool RegEx::Find(const std::string& pattern, const std::string& text, std::string& out) {
  return Search(pattern, text, out, false);
}

bool RegEx::FindICase(const std::string& pattern, const std::string& text, std::string& out) {
  return Search(pattern, text, out, true);
}
