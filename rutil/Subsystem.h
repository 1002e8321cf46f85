#pragma once
// A log area, passed by value or const reference; its name heads the stack's log lines.
// The predefined ones are constant-initialised, so logging works during static start-up.
#include <iosfwd>

namespace resip {

class Subsystem {
 public:
  // Extra areas; they follow the overall log level.
  constexpr explicit Subsystem(const char* name) : mName(name), mIndex(-1) {}

  constexpr const char* name() const { return mName; }
  // Slot of a predefined area in the per-subsystem level table; -1 for extra areas.
  constexpr int index() const { return mIndex; }

  static constexpr int kCount = 14;

  static const Subsystem APP;
  static const Subsystem CONTENTS;
  static const Subsystem DNS;
  static const Subsystem DUM;
  static const Subsystem PRESENCE;
  static const Subsystem SDP;
  static const Subsystem SIP;
  static const Subsystem TEST;
  static const Subsystem TRANSACTION;
  static const Subsystem TRANSPORT;
  static const Subsystem STATS;
  static const Subsystem REPRO;
  static const Subsystem NONE;
  static const Subsystem IMS;

 private:
  constexpr Subsystem(int index, const char* name) : mName(name), mIndex(index) {}

  const char* mName;
  int mIndex;
};

inline constexpr Subsystem Subsystem::APP{0, "RESIP:APP"};
inline constexpr Subsystem Subsystem::CONTENTS{1, "RESIP:CONTENTS"};
inline constexpr Subsystem Subsystem::DNS{2, "RESIP:DNS"};
inline constexpr Subsystem Subsystem::DUM{3, "RESIP:DUM"};
inline constexpr Subsystem Subsystem::PRESENCE{4, "RESIP:PRESENCE"};
inline constexpr Subsystem Subsystem::SDP{5, "RESIP:SDP"};
inline constexpr Subsystem Subsystem::SIP{6, "RESIP"};
inline constexpr Subsystem Subsystem::TEST{7, "RESIP:TEST"};
inline constexpr Subsystem Subsystem::TRANSACTION{8, "RESIP:TRANSACTION"};
inline constexpr Subsystem Subsystem::TRANSPORT{9, "RESIP:TRANSPORT"};
inline constexpr Subsystem Subsystem::STATS{10, "RESIP:STATS"};
inline constexpr Subsystem Subsystem::REPRO{11, "REPRO:APP"};
inline constexpr Subsystem Subsystem::NONE{12, "UNDEFINED"};
inline constexpr Subsystem Subsystem::IMS{13, "IMS"};

bool operator==(const Subsystem& a, const Subsystem& b);
inline bool operator!=(const Subsystem& a, const Subsystem& b) { return !(a == b); }
std::ostream& operator<<(std::ostream& os, const Subsystem& s);

}  // namespace resip
