// Security agreement (Security-Client with the IPsec parameters) and the Authorization of the
// initial REGISTER, with the forms later REGISTERs rewrite.
#include <string>
#include <vector>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "rutil/Random.h"
#include "ua/UserIdentity.h"

using namespace builderparams;

namespace {

std::vector<std::string> IntegrityAlgorithms(const std::string& choice) {
  if (choice == "both") return {"hmac-md5-96", "hmac-sha-1-96"};
  return {choice};
}

std::vector<std::string> EncryptionAlgorithms(const std::string& choice) {
  if (choice == "all") return {"des-ede3-cbc", "aes-cbc", "null"};
  if (choice == "both") return {"des-ede3-cbc", "aes-cbc"};
  return {choice};
}

}  // namespace

SipMessageBuilder& SipMessageBuilder::GenerateSecurityClient() {
  if (!mProfile) return *this;
  try {
    ImsUserProfile& p = *mProfile;
    if (p.mAuthAlgo.empty()) p.mAuthAlgo = "both";
    if (p.mEncrAlgo.empty()) p.mEncrAlgo = "all";
    if (p.mEncrAlgo == "none") p.mEncrAlgo = "null";
    const std::vector<std::string> integrity = IntegrityAlgorithms(p.mAuthAlgo);
    const std::vector<std::string> encryption = EncryptionAlgorithms(p.mEncrAlgo);
    if (!IsShipBuild()) {
      IMS_LOG(2, "AuthAlgo:%s EncrAlgo:%s from F/W", p.mAuthAlgo.c_str(), p.mEncrAlgo.c_str());
    }

    // Fresh unpredictable SPIs for every set-up; spi-s is always spi-c + 1.
    const unsigned r = static_cast<unsigned>(resip::Random::getCryptoRandom()) % 100000u;
    p.mLClientSpi = std::to_string(r + 100);
    p.mLServerSpi = std::to_string(r + 101);

    unsigned portC = p.mLClientPort;
    unsigned portS = p.mLServerPort;
    if (p.mUserIdentity) {
      portC = p.mUserIdentity->mClientPort;
      portS = p.mUserIdentity->mServerPort;
    } else {
      IMS_LOG(1, "%s: no identity record, local protected ports used", METHOD_NAME);
    }

    resip::ParserContainer<resip::Token>& values = mMessage.header(resip::h_SecurityClients);
    for (const auto& alg : integrity) {
      for (const auto& ealg : encryption) {
        resip::Token value{resip::Data("ipsec-3gpp")};
        AddParam(value, "prot", "esp", false);
        AddParam(value, "mod", "trans", false);
        AddParam(value, "spi-c", p.mLClientSpi, false);
        AddParam(value, "spi-s", p.mLServerSpi, false);
        AddParam(value, "port-c", std::to_string(portC), false);
        AddParam(value, "port-s", std::to_string(portS), false);
        AddParam(value, "alg", alg, false);
        AddParam(value, "ealg", ealg, false);
        values.push_back(value);
        if (!IsShipBuild()) IMS_LOG(2, "Add IPSec:%s:%s", alg.c_str(), ealg.c_str());
      }
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::ModifySecurityClient(const std::string& portC,
                                                           const std::string& spiC,
                                                           const std::string& spiS) {
  try {
    if (!mMessage.exists(resip::h_SecurityClients)) return *this;
    for (auto& value : mMessage.header(resip::h_SecurityClients)) {
      if (!HasParam(value, "port-c")) continue;
      AddParam(value, "port-c", portC, false);
      AddParam(value, "spi-c", spiC, false);
      AddParam(value, "spi-s", spiS, false);
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::GenerateAuthorization() {
  if (!mProfile) return *this;
  try {
    ImsUserProfile& p = *mProfile;
    if (p.mAuthUserName.empty()) p.mAuthUserName = p.mImpi;
    resip::Auth auth;
    auth.scheme() = "Digest";
    auth.param(resip::p_username) = resip::Data(p.mImpi);
    auth.param(resip::p_realm) = resip::Data(!p.mRealm.empty() ? p.mRealm : p.mDomain);
    auth.param(resip::p_uri) = resip::Data("sip:" + p.mDomain);
    auth.param(resip::p_nonce) = resip::Data::Empty();
    auth.param(resip::p_response) = resip::Data::Empty();
    if (p.mDigestAlgo != "none") {
      auth.param(resip::p_algorithm) = resip::Data(p.mDigestAlgo);
    } else if (static_cast<int>(p.mMno) == 12) {
      IMS_LOG(2,
              "%s: BMC doesnot support regialogo and the algorithim paramenetr neednot be "
              "addded at all.",
              METHOD_NAME);
    }
    // Without an algorithm none is written: "algorithm=" with no value does not parse.
    mMessage.header(resip::h_Authorizations).push_back(auth);
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::ModifyAuthorization(
    const std::string& nonce, const std::string& response, const std::string& nc,
    const std::string& qop, const std::string& cnonce, const std::string& opaque,
    const std::string& auts, const std::string& algorithm, const std::string& realm) {
  try {
    if (!mMessage.exists(resip::h_Authorizations) ||
        mMessage.header(resip::h_Authorizations).empty()) {
      return *this;
    }
    resip::Auth& auth = mMessage.header(resip::h_Authorizations).front();
    if (!nonce.empty()) auth.param(resip::p_nonce) = resip::Data(nonce);
    if (!response.empty()) auth.param(resip::p_response) = resip::Data(response);
    if (!nc.empty()) auth.param(resip::p_nc) = resip::Data(nc);
    if (!qop.empty()) auth.param(resip::p_qop) = resip::Data(qop);
    if (!cnonce.empty()) auth.param(resip::p_cnonce) = resip::Data(cnonce);
    if (!opaque.empty()) auth.param(resip::p_opaque) = resip::Data(opaque);
    if (!algorithm.empty()) auth.param(resip::p_algorithm) = resip::Data(algorithm);
    if (!realm.empty()) auth.param(resip::p_realm) = resip::Data(realm);
    if (!auts.empty()) {
      AddParam(auth, "auts", auts, true);
    } else if (HasParam(auth, "auts")) {
      RemoveParam(auth, "auts");
    }
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}
