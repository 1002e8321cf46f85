#pragma once
// Profiles as the user agent manager builds them, with the addresses, P-CSCF and common
// configuration a registered user agent has; every message a test builds is linted when the
// test ends.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "msgcreator/SipMessageBuilder.h"
#include "platform/android/properties.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/records/UAProfileData.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/ua/StackSeam.h"
#include "ua/BaseDialog.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"
#include "ua/UserIdentity.h"

namespace buildertest {

using zeltest::UaFields;

inline std::string Encode(const resip::SipMessage& msg) {
  std::ostringstream out;
  msg.encode(out);
  return out.str();
}

// The values of every header line with that name joined by ", "; "" when there is none.
inline std::string Line(const std::string& wire, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t body = wire.find("\r\n\r\n");
  std::string joined;
  for (size_t at = wire.find(key); at != std::string::npos && at < body;
       at = wire.find(key, at + key.size())) {
    const size_t start = at + key.size();
    if (!joined.empty()) joined += ", ";
    joined += wire.substr(start, wire.find("\r\n", start) - start);
  }
  return joined;
}

inline bool Has(const std::string& wire, const std::string& name) {
  return wire.find("\r\n" + name + ": ") != std::string::npos;
}

class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Building messages needs no socket: a profile opens its transports on its own SIP port
    // (the record's fixed one) in whatever stack is installed, and without this stand-in the
    // root would install the real one.
    SipStackInterface* stack = SipStackInterface::GetInstance();
    if (!stack->GetStack()) stack->InstallStack(std::make_unique<zeltest::CapturingStack>(&sJournal));
    platform::properties::ClearAll();
    mConfig.mAllowList = {"INVITE", "ACK",    "OPTIONS", "CANCEL",  "BYE", "UPDATE",
                          "INFO",   "REFER",  "NOTIFY",  "MESSAGE", "PRACK"};
  }

  void TearDown() override {
    for (const auto& wire : mWires) siplint::ExpectParsesBack(wire);
    siplint::ExpectTsharkClean(mWires);
  }

  // A registered profile: IPv4 address, one P-CSCF with its protected port, identity record.
  ImsUserProfile* Profile(UaFields fields = UaFields(), int mno = 0) {
    fields.mno = static_cast<unsigned>(mno);
    fields.profileId = static_cast<int>(mProfiles.size()) + 1;
    mRecords.push_back(zeltest::MakeRecord(fields));
    mProfiles.emplace_back(mManager.CreateUserProfile(mRecords.back().get()));
    ImsUserProfile* p = mProfiles.back().get();
    p->mGlobalConfig = &mConfig;
    p->mLocalIpAddr = "10.0.0.5";
    p->mIpType = "ipv4";
    p->mPcscfAddrList = {"10.0.0.1"};
    p->mSServerPort = 5062;
    p->mFeatureList.clear();
    p->mPrefId.clear();
    mIdentities.push_back(std::make_unique<UserIdentity>(p->mPdn, p->mImpu, p->mImpi));
    mIdentities.back()->Assign(1, 5081, 5080);
    p->mUserIdentity = mIdentities.back().get();
    return p;
  }

  // Build, expect success, and keep the wire form (with the transport the stack would fill
  // into our Via) for the lint.
  std::string Built(SipMessageBuilder& builder, resip::SipMessage* out = nullptr) {
    resip::SipMessage local;
    resip::SipMessage& msg = out ? *out : local;
    const int result = builder.Build(&msg);
    EXPECT_EQ(result, 0);
    return result == 0 ? Keep(msg) : std::string();
  }

  std::string Keep(const resip::SipMessage& msg) {
    resip::SipMessage copy(msg);
    if (copy.exists(resip::h_Vias) && !copy.header(resip::h_Vias).empty() &&
        copy.header(resip::h_Vias).front().transport().empty()) {
      copy.header(resip::h_Vias).front().transport() = "UDP";
    }
    const std::string wire = Encode(copy);
    mWires.push_back(wire);
    return wire;
  }

  // A request the network sent, parsed from text written with "\n".
  static std::unique_ptr<resip::SipMessage> Received(const std::string& text) {
    std::string wire;
    for (char c : text) {
      if (c == '\n') wire += '\r';
      wire += c;
    }
    return std::unique_ptr<resip::SipMessage>(
        resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
  }

  static inline zeltest::Journal sJournal;
  GlobalConfig mConfig;
  UserAgentManager mManager{nullptr};
  std::vector<std::unique_ptr<UAProfileData>> mRecords;
  std::vector<std::unique_ptr<ImsUserProfile>> mProfiles;
  std::vector<std::unique_ptr<UserIdentity>> mIdentities;
  std::vector<std::string> mWires;
};

inline const char* kInvite =
    "INVITE sip:dev@10.0.0.5:5070 SIP/2.0\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpeer1\n"
    "Record-Route: <sip:10.0.0.1:5062;lr>\n"
    "Max-Forwards: 69\n"
    "From: \"Peer\" <sip:peer@ims.example.net>;tag=peer-tag\n"
    "To: <sip:user@ims.example.net>\n"
    "Call-ID: call-1@10.0.0.1\n"
    "CSeq: 7 INVITE\n"
    "Contact: <sip:peer@10.0.0.9:5060>\n"
    "Content-Length: 0\n\n";

}  // namespace buildertest
