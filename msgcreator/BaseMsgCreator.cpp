/*
 * Chooses whether an outgoing SIP message travels over UDP, TCP or TLS, and writes that choice
 * into the message. The long SelectTransType tries the profile's setting, then the transport
 * recorded for the method, then the encoded size against SizeLimit, and hands the result to
 * UpdateTransType. The overload for received requests records where a request came from in
 * mTransTypeMap, the state both share, and for UDP passes the response on to be measured. The
 * message must be complete before it gets here, because its size counts every header and the body.
 */
#include "msgcreator/BaseMsgCreator.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>

#include "msgcreator/SipBuilderParams.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Via.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"
#include "ua/IntfConf.h"

using namespace builderparams;

namespace {

// Matches upper case only, so the caller raises the text first. Any other name falls through to
// the later rules.
bool IsTransportName(const std::string& name) {
  return name == "UDP" || name == "TCP" || name == "TLS";
}

// The MTU of the interface through a fresh query socket; false when the socket cannot open.
bool ReadMtu(const std::string& interfaceName, int& mtu) {
  IntfConf conf;
  if (conf.Init() != 0) return false;
  mtu = conf.GetMtu(interfaceName.c_str());
  conf.Close();
  return true;
}

}  // namespace

BaseMsgCreator::BaseMsgCreator(ImsUserProfile* profile) : mProfile(profile) {
  IMS_LOG(2, "%s: profile handle :%d", METHOD_NAME, profile ? profile->mHandle : -1);
}

BaseMsgCreator::~BaseMsgCreator() = default;

std::string BaseMsgCreator::GetTransType(resip::MethodTypes method) const {
  auto it = mTransTypeMap.find(method);
  return it == mTransTypeMap.end() ? std::string() : it->second;
}

// Later rules override earlier ones: the profile's own value, then the Wi-Fi rule of mno 129, then
// the Orange rule. Dereferences mProfile unchecked, so the caller must have tested it. The result
// stays 0 when there is no configured value and the socket does not open or the IP type is neither
// ipv4 nor ipv6.
int BaseMsgCreator::SizeLimit(const std::string& interfaceName) const {
  const ImsUserProfile& p = *mProfile;
  const int mno = static_cast<int>(p.mMno);
  int mss = p.mMss;
  // A configured value other than 0 wins over the MTU here. With 0 and an MTU of 1500, ipv4 gives
  // 1472 and ipv6 gives 1432.
  if (mss == 0) {
    int mtu = 0;
    if (ReadMtu(interfaceName, mtu)) {
      mss = p.mIpType == "ipv6" ? mtu - 68 : p.mIpType == "ipv4" ? mtu - 28 : 0;
    }
  }
  if (mno == 129) {
    // On Wi-Fi this replaces even a configured value: an MTU of 1500 gives 1452 for ipv4. If the
    // MTU is not read, the value from above stays.
    if (p.mPdn == "wifi" || p.mCurPani.find("IEEE-802.11") != std::string::npos) {
      int mtu = 0;
      if (ReadMtu(interfaceName, mtu)) {
        if (p.mIpType == "ipv6") {
          mss = mtu - 68;
        } else if (p.mIpType == "ipv4") {
          mss = mtu - 48;
        }
      }
    }
    IMS_LOG(2, "%s() MSS SIZE VTR is = %d Bytes", "SelectTransType", mss);
  }
  if (p.IsOrange()) {
    int mtu = 0;
    // An MTU of 1400 gives 1200, whatever was worked out before; 1500 is outside the range and
    // leaves the earlier value. The lower bound keeps the result at 1 or more.
    if (ReadMtu(interfaceName, mtu) && mtu >= 201 && mtu <= 1499) mss = mtu - 200;
  }
  return mss;
}

int BaseMsgCreator::SelectTransType(resip::MethodTypes method, std::string& interfaceName,
                                    resip::SipMessage* msg, bool force) {
  if (!mProfile || !msg) {
    IMS_LOG(1, "%s: no profile or no message", METHOD_NAME);
    return -1;
  }
  try {
    const ImsUserProfile& p = *mProfile;
    // 1. The profile's setting, in any case.
    if (!p.mTransType.empty()) {
      std::string configured = p.mTransType;
      std::transform(configured.begin(), configured.end(), configured.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if (IsTransportName(configured)) {
        UpdateTransType(msg, configured);
        return 0;
      }
    }
    // 2. A connection-oriented transport this method already uses.
    if (!force) {
      // A recorded UDP is not reused, since the next message may be larger and has to be measured
      // again.
      const std::string known = GetTransType(method);
      if (known == "TCP" || known == "TLS") {
        UpdateTransType(msg, known);
        return 0;
      }
    }
    // 3. Measured as UDP. A response keeps the Via the peer wrote.
    const bool request = msg->isRequest();
    if (request && msg->exists(resip::h_Vias) && !msg->header(resip::h_Vias).empty()) {
      msg->header(resip::h_Vias).front().transport() = "UDP";
    }
    // 4. to 7. The limit.
    const int mss = SizeLimit(interfaceName);
    // Returns before UpdateTransType, so neither the forced target nor the recorded transport
    // changes.
    if (mss < 0) return mss;
    IMS_LOG(2, "%s: MSS Size:%d", METHOD_NAME, mss);

    // 9. The whole message as it goes on the wire, body included, counted once.
    std::ostringstream wire;
    msg->encode(wire);
    const long size = static_cast<long>(wire.str().size());

    // 10. and 11.
    const int mno = static_cast<int>(p.mMno);
    // With an MSS of 1472, mno 33 has a limit of 1272, so a message of 1300 bytes goes over TCP
    // there and over UDP elsewhere. A message exactly at the limit stays on UDP.
    const long limit = mno == 33 ? static_cast<long>(mss) - 200 : static_cast<long>(mss);
    std::string choice = size > limit ? "TCP" : "UDP";
    // Overrides the size rule only: a transport configured in the profile has already returned
    // above.
    if (mno == 29 && method == resip::INVITE) choice = "TCP";

    // 12.
    IMS_LOG(2, "%s: Selected %s transport[mss:%d, message:%ld]", METHOD_NAME, choice.c_str(),
            mss, size);
    UpdateTransType(msg, choice);
    // A TCP recorded here is taken again for the same method without measuring, until a call with
    // force or a received request replaces it. A configured transport is not recorded.
    mTransTypeMap[method] = choice;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: message cannot be measured, transport left as it is", METHOD_NAME);
    return -1;
  }
  return 0;
}

int BaseMsgCreator::SelectTransType(resip::MethodTypes method, resip::SipMessage* request,
                                    resip::SipMessage* response) {
  if (!mProfile || !request) {
    IMS_LOG(1, "%s: no profile or no request", METHOD_NAME);
    return 0;
  }
  // The transport the request arrived on, by its source tuple: a request kept to be answered
  // later can outlive the transport itself.
  const resip::TransportType type = request->getSource().getType();
  switch (type) {
    case resip::TLS:
      mTransTypeMap[method] = "TLS";
      break;
    case resip::TCP:
      mTransTypeMap[method] = "TCP";
      break;
    case resip::UDP:
      mTransTypeMap[method] = "UDP";
      // Runs after UDP is recorded, so that a response too large for UDP can overwrite the entry
      // with TCP.
      if (response) SelectTransType(method, mProfile->mInterface, response, true);
      break;
    default:
      break;
  }
  IMS_LOG(2, "%s: Trans type to receive:%s", METHOD_NAME, GetTransType(method).c_str());
  return 0;
}

void BaseMsgCreator::UpdateTransType(resip::SipMessage* msg, const std::string& transport) {
  if (!mProfile || !msg) return;
  const ImsUserProfile& p = *mProfile;
  // A response travels as RFC 3261 section 18.2.2 says, by the top Via the peer wrote (under
  // IPsec to the P-CSCF's protected client port): that Via is the peer's transaction key.
  if (msg->isRequest()) {
    if (msg->exists(resip::h_Vias) && !msg->header(resip::h_Vias).empty()) {
      resip::Via& via = msg->header(resip::h_Vias).front();
      via.transport() = resip::Data(transport);
      AddParam(via, "transport", transport, false);
    }
    // Clears the target of an earlier pass first; otherwise it would still steer the request when
    // the P-CSCF list is empty.
    msg->clearForceTarget();
    if (p.mPcscfAddrList.empty()) {
      IMS_LOG(1, "%s: no P-CSCF address, the request is routed by its headers", METHOD_NAME);
    } else {
      resip::Uri target;
      target.scheme() = "sip";
      target.host() = resip::Data(p.mPcscfAddrList.front());
      target.port() = static_cast<int>(p.mSServerPort);
      target.param(resip::p_transport) = resip::Data(transport);
      msg->setForceTarget(target);
    }
  }
  if (static_cast<int>(p.mMno) == 52 && p.IsRcsProfile()) {
    IMS_LOG(2, "%s: add transportType in Contact Header", METHOD_NAME);
    // A Contact of "*" has no URI to carry the parameter, so it is passed over.
    if (msg->exists(resip::h_Contacts) && !msg->header(resip::h_Contacts).empty() &&
        !msg->header(resip::h_Contacts).front().isAllContacts()) {
      msg->header(resip::h_Contacts).front().uri().param(resip::p_transport) =
          resip::Data(transport);
    }
  }
}
