#pragma once
// What the registration states leave in the profile between two REGISTERs, for tests that
// walk a registration through the creator, and small readers of header values.
#include <cstdint>
#include <string>
#include <vector>

#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "ua/ImsUserProfile.h"

namespace registertest {

// The value of parameter name in a header line: up to the next ';', ',' or the end.
inline std::string Param(const std::string& line, const std::string& name) {
  const std::string key = ";" + name + "=";
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t end = line.find_first_of(";,", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline std::vector<std::string> Plus(std::vector<std::string> parts, const std::string& more) {
  parts.push_back(more);
  return parts;
}

// The digest answer the authorizing state computed for a challenge.
inline void StoreDigestAnswer(ImsUserProfile& p, const std::string& nonce = "bm9uY2UtMQ==",
                              const std::string& response = "6629fae49393a05397450978507c4ef1") {
  p.mNonce = nonce;
  p.mResponse = response;
  p.mQop = "auth";
  p.mNonceCount = "00000001";
  p.mCnonce = "0a4f113b";
  p.mOpaque = "5ccc069c403ebaf9";
}

// The security agreement as the challenge handling records it: the device's protected ports
// from the first Security-Client of the REGISTER it answered, the P-CSCF's chosen mechanism,
// and Security-Verify for every later request.
inline void StoreSecurityAgreement(ImsUserProfile& p, resip::SipMessage& answered) {
  resip::Token& offer = answered.header(resip::h_SecurityClients).front();
  p.mLClientPort = static_cast<unsigned>(
      std::stoul(offer.param(resip::ExtensionParameter("port-c")).c_str()));
  p.mLServerPort = static_cast<unsigned>(
      std::stoul(offer.param(resip::ExtensionParameter("port-s")).c_str()));
  p.mSClientPort = 6001;
  p.mSServerPort = 6002;
  p.mSClientSpi = "3001";
  p.mSServerSpi = "3002";
  resip::Token server{resip::Data("ipsec-3gpp")};
  server.param(resip::ExtensionParameter("q")) = "0.1";
  for (const char* pair : {"prot=esp", "mod=trans", "spi-c=3001", "spi-s=3002", "port-c=6001",
                           "port-s=6002", "alg=hmac-sha-1-96", "ealg=aes-cbc"}) {
    const std::string text = pair;
    const size_t eq = text.find('=');
    server.param(resip::ExtensionParameter(resip::Data(text.substr(0, eq)))) =
        resip::Data(text.substr(eq + 1));
  }
  p.mSecurityVerify.clear();
  p.mSecurityVerify.push_back(server);
}

// The pair of security associations the SIM's answer set up: the current offer's SPIs, bound
// to the protected client port, as the registration records what it put in the kernel.
inline void StoreAssociationsInUse(ImsUserProfile& p) {
  p.mDeviceSasInUse[p.mLClientPort] = {
      static_cast<uint32_t>(std::stoul(p.mLClientSpi)),
      static_cast<uint32_t>(std::stoul(p.mLServerSpi))};
}

}  // namespace registertest
