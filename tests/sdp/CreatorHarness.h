#pragma once
// A profile with the media configuration a test chooses and the SDP creator built from it,
// plus text views of catalogue codecs.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "tests/support/LogLevel.h"

namespace sdptest {

// A host configuration close to a shipped one: payload numbers that do not clash.
inline ImsUserProfile::MEDIA_Config BaseMedia() {
  ImsUserProfile::MEDIA_Config m;
  m.audioPort = 1234;
  m.audioCodec = "AMR-WB,AMR,EVS,DTMFWB,DTMF";
  m.amrMaxRed = 220;
  m.amrbeMaxRed = 220;
  m.amrWbMaxRed = 220;
  m.amrbeWbMaxRed = 220;
  m.evsMaxRed = 220;
  m.amrMode = "";
  m.amrWbMode = "0,1,2";
  m.amrWbPayload = 97;
  m.amrPayload = 98;
  m.amrbePayload = 99;
  m.amrbeWbPayload = 104;
  m.amrOpenPayload = 0;
  m.evsPayload = 96;
  m.dtmfWbPayload = 100;
  m.dtmfPayload = 101;
  m.enableEvsCodec = true;
  m.evsDiscontinuousTransmission = "1";
  m.evsDtxRecv = "0";
  m.evsHeaderFull = "0";
  m.evsModeSwitch = "0";
  m.evsChannelSend = "0";
  m.evsChannelRecv = "0";
  m.evsChannelAwareReceive = "2";
  m.evsCodecModeRequest = "0";
  m.evsBitRateSend = "9.6-24.4";
  m.evsBitRateReceive = "9.6-24.4";
  m.evsBandwidthSend = "nb-swb";
  m.evsBandwidthReceive = "nb-swb";
  m.evsDefaultBandwidth = "swb";
  m.evsDefaultBitrate = "13.2";
  m.pTime = 20;
  m.maxTime = 240;
  m.videoCodec = "H264";
  m.videoPort = 2468;
  m.frameRate = 30;
  m.displayFormat = "vga";
  m.packetizationMode = "0,1";
  m.h264720pPayload = 112;
  m.h264720pLPayload = 110;
  m.h264VgaPayload = 114;
  m.h264VgaLPayload = 102;
  m.h264QvgaPayload = 116;
  m.h264QvgaLPayload = 118;
  m.h264CifPayload = 120;
  m.h264CifLPayload = 122;
  m.h263QcifPayload = 34;
  m.videoAs = 960;
  return m;
}

struct ProfileSetup {
  int mno = 0;
  std::string impu = "sip:+15551234567@ims.example.net";
  std::string pani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=0010100010000001";
  bool softphone = false;
  bool gcf = false;
  ImsUserProfile::MEDIA_Config media = BaseMedia();
};

class CreatorHarness {
 public:
  explicit CreatorHarness(const ProfileSetup& setup = ProfileSetup())
      : mProfile(std::make_unique<ImsUserProfile>(
            &mGlobal, 1, "lo", 0, "ims", setup.impu, "a@b", "", "b", false, 1, "udp", false,
            false, false, false, false, "", "", "", "", "", false, false, 0, 0, "",
            ImsUserProfile::MNO(setup.mno), "", "", "", "", "", "", "", setup.softphone, 0, 0,
            0, 0, false, 0, 0, setup.pani, false, setup.gcf, false, false, 0, false, false,
            5060, 0, "", "", false, false, false, "", 0, 0, 0, 0, "", false, false, 0, false, 0,
            false, false, false, false, false, std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0,
            0, 0, 0, 0, 0, 0, 0)) {
    mProfile->mMediaConfig = setup.media;
    mCreator = std::make_unique<SdpCreator>(mProfile.get());
  }

  SdpCreator& creator() { return *mCreator; }
  ImsUserProfile* profile() { return mProfile.get(); }
  GlobalConfig& global() { return mGlobal; }

 private:
  GlobalConfig mGlobal;
  std::unique_ptr<ImsUserProfile> mProfile;
  std::unique_ptr<SdpCreator> mCreator;
};

using Codec = resip::SdpContents::Session::Codec;

// The default level, which writes the lines a test looks for, for one test's life.
class LogAtDefaultLevel {
 public:
  LogAtDefaultLevel() : mSaved(CurrentLogLevel()) { zeltest::SetTestLogLevel(3); }
  ~LogAtDefaultLevel() { zeltest::SetTestLogLevel(mSaved); }

 private:
  int mSaved;
};

// "name/rate[/channels]" as the rtpmap line carries it.
inline std::string Rtpmap(const Codec& codec) {
  std::ostringstream out;
  out << codec;
  return out.str();
}

// The value of one of the codec's attribute lines; "" when it has none.
inline std::string AttrOf(const Codec& codec, const std::string& type) {
  auto found = codec.formatParameters().find(type);
  return found == codec.formatParameters().end() ? std::string() : found->second.str();
}

inline std::vector<int> Payloads(const std::list<Codec>& codecs) {
  std::vector<int> out;
  for (const Codec& codec : codecs) out.push_back(codec.payloadType());
  return out;
}

// "payload name/rate" per codec, for catalogue comparisons.
inline std::vector<std::string> Describe(const std::list<Codec>& codecs) {
  std::vector<std::string> out;
  for (const Codec& codec : codecs) {
    out.push_back(std::to_string(codec.payloadType()) + " " + Rtpmap(codec));
  }
  return out;
}

// Every number of the line is an RTP payload number and none is used twice.
inline ::testing::AssertionResult UniqueOnLine(const std::vector<const std::list<Codec>*>& lists) {
  std::set<int> seen;
  for (const auto* list : lists) {
    for (const Codec& codec : *list) {
      const int payload = codec.payloadType();
      if (payload < 0 || payload > 127) {
        return ::testing::AssertionFailure() << "payload " << payload << " of "
                                             << Rtpmap(codec) << " is out of range";
      }
      if (!seen.insert(payload).second) {
        return ::testing::AssertionFailure() << "payload " << payload << " used twice";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace sdptest
