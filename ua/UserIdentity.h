#pragma once
// One identity (PDN, IMPU, IMPI) with the registration identifier and the protected port pair
// its user agent offers in the security agreement. Handed out by the user agent manager and
// kept for the life of the process; a profile points at its record without owning it.
#include <string>

class UserIdentity {
 public:
  UserIdentity(const std::string& pdn, const std::string& impu, const std::string& impi)
      : mRegiId(0), mClientPort(0), mServerPort(0), mPdn(pdn), mImpu(impu), mImpi(impi) {}

  // The three texts alone decide: the numbers are what changes between uses.
  bool operator==(const UserIdentity& other) const {
    return mPdn == other.mPdn && mImpu == other.mImpu && mImpi == other.mImpi;
  }
  bool operator!=(const UserIdentity& other) const { return !(*this == other); }

  void Assign(unsigned regiId, unsigned clientPort, unsigned serverPort) {
    mRegiId = regiId;
    mClientPort = clientPort;
    mServerPort = serverPort;
  }

  unsigned mRegiId;
  unsigned mClientPort;  // port-c of Security-Client: the port base + 1
  unsigned mServerPort;  // port-s of Security-Client: the port base
  std::string mPdn;
  std::string mImpu;
  std::string mImpi;
};
