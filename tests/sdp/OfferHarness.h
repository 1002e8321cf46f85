#pragma once
// Offers as a call would ask for them: a profile with an address, precondition and SRTP
// choices, a dialog that keeps what was last sent, and text views of the result.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "runtime/records/CallRecords.h"
#include "tests/sdp/CreatorHarness.h"

// Reaches the catalogue lists of a creator for configurations no host record can carry.
class SdpCreatorTestAccess {
 public:
  static void ClearAudio(SdpCreator& creator) { creator.mAudioCodecs.clear(); }
  static void ClearText(SdpCreator& creator) {
    creator.mTextCodecs.clear();
    creator.mRedCodecs.clear();
  }
  static void ClearVideo(SdpCreator& creator) { creator.mVideoCodecs.clear(); }
};

namespace sdptest {

using Medium = resip::SdpContents::Session::Medium;

struct OfferSetup {
  int mno = 0;
  bool precondition = false;
  bool srtp = false;
  bool capabilities = false;
  bool rtt = false;
  bool softphone = false;
  bool gcf = false;
  std::string ipType = "ipv4";
  std::string address = "192.0.2.10";
  std::string pani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
  std::string impu = "sip:+15551234567@ims.example.net";
  ImsUserProfile::MEDIA_Config media = BaseMedia();
};

inline ProfileSetup ToProfile(const OfferSetup& s) {
  ProfileSetup p;
  p.mno = s.mno;
  p.impu = s.impu;
  p.pani = s.pani;
  p.softphone = s.softphone;
  p.gcf = s.gcf;
  p.media = s.media;
  p.media.audioSrtp = s.srtp;
  p.media.videoSrtp = s.srtp;
  p.media.videoCapabilities = s.capabilities;
  return p;
}

class OfferHarness {
 public:
  explicit OfferHarness(const OfferSetup& setup = OfferSetup()) : mHarness(ToProfile(setup)) {
    ImsUserProfile* p = mHarness.profile();
    p->mSupportPrecondition = setup.precondition;
    p->mIpType = setup.ipType;
    p->mLocalIpAddr = setup.address;
    mHarness.global().mCallConfig.mCallFlag1 = setup.rtt;
  }

  SdpCreator& creator() { return mHarness.creator(); }
  ImsUserProfile* profile() { return mHarness.profile(); }
  CallDialog& dialog() { return mDialog; }

  // The offer of one request; what succeeded becomes the dialog's local SDP, as call
  // control keeps it.
  int Offer(SESSION_MODIFY_TYPE type, int callType, resip::SdpContents& out,
            CallPullingData* pull = nullptr, bool withDialog = true) {
    CallSetupData setup(0, 1, "sip:b@x", "", "", "", "", callType, 0, 0, 0, nullptr, "", "", {},
                        "", "", false);
    const int result =
        creator().CreateSdpOffer(type, out, withDialog ? &mDialog : nullptr, &setup, pull);
    if (result == 0) mDialog.SetLocalSdp(&out);
    return result;
  }

 private:
  CreatorHarness mHarness;
  CallDialog mDialog;
};

inline std::string Body(const resip::SdpContents& sdp) {
  resip::SdpContents copy(sdp);
  copy.session();
  return copy.getBodyData().str();
}

// Media of the SDP as "name port" in order.
inline std::vector<std::string> MediaList(const resip::SdpContents& sdp) {
  std::vector<std::string> out;
  for (const Medium& m : sdp.session().media()) {
    out.push_back(m.name().str() + " " + std::to_string(m.port()));
  }
  return out;
}

inline const Medium* Find(const resip::SdpContents& sdp, const std::string& name) {
  for (const Medium& m : sdp.session().media()) {
    if (m.name() == name.c_str()) return &m;
  }
  return nullptr;
}

inline std::vector<std::string> Values(const Medium& medium, const std::string& name) {
  std::vector<std::string> out;
  if (!medium.existsInMedium(name.c_str())) return out;
  for (const resip::Data& v : medium.attributeHelper().getValues(name.c_str())) {
    out.push_back(v.str());
  }
  return out;
}

// The direction attribute of the medium, "" when it has none.
inline std::string Direction(const Medium& medium) {
  for (const char* d : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
    if (medium.existsInMedium(d)) return d;
  }
  return "";
}

inline std::vector<std::string> Bandwidths(const Medium& medium) {
  std::vector<std::string> out;
  for (const auto& b : medium.bandwidths()) {
    out.push_back(b.modifier().str() + ":" + std::to_string(b.value()));
  }
  return out;
}

inline std::vector<std::string> CodecNames(const Medium& medium) {
  std::vector<std::string> out;
  for (const auto& c : medium.codecs()) out.push_back(c.getName().str());
  return out;
}

// The body, parsed by our SDP reader and written again, is the same text.
inline ::testing::AssertionResult ParsesBack(const resip::SdpContents& sdp) {
  const std::string text = Body(sdp);
  resip::SdpContents parsed(
      resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
      resip::SdpContents::getStaticType());
  try {
    parsed.session();
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "parse failed: " << e.what() << "\n" << text;
  }
  resip::SdpContents again(parsed);
  again.session();
  const std::string written = again.getBodyData().str();
  if (written != text) {
    return ::testing::AssertionFailure() << "written again differs:\n" << text << "--\n"
                                         << written;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace sdptest
