#pragma once
// The recipient list of a list INVITE or REFER: a resource list whose entries are all copied
// as "to", sent as its own body part with the recipient-list disposition.
#include <string>
#include <vector>

namespace resip {
class Contents;
}

namespace recipientlist {

// One entry per participant, in order. raw keeps each text as it stands; otherwise a
// participant is reduced to user part and host, and one that is no URI is left out. The
// caller owns the result.
resip::Contents* MakeCopyControlList(const std::vector<std::string>& participants, bool raw);

// The participant as the list writes it: user@host, empty when it is no URI.
std::string AorNoPort(const std::string& participant);

}  // namespace recipientlist
