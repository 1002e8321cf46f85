#pragma once
// The DTMF relay body of an INFO ("Signal=5", "Duration=160", any letter case, blanks around
// "="), read without a regular expression over the peer's text.
#include <cstddef>
#include <string>

struct CallDtmfRelay {
  static constexpr size_t kMaxDigits = 10;
  // -1 where the body has no such value (or more than ten digits for it).
  long long mSignal = -1;
  long long mDuration = -1;

  static CallDtmfRelay Read(const std::string& body);
};
