#pragma once
// The SDP of video share, the one-way live video sent to the other party of a call: the
// sender's offer, the receiver's answer and the video medium that advertises video share in
// an OPTIONS 200 OK. H.264 only, from a fixed catalogue of eight configurations chosen by the
// access network and, when answering, by the best profile-level-id the peer offered. Built
// on demand with the current profile. Scheduler thread only.
#include <map>
#include <memory>
#include <vector>

#include "resip/stack/SdpContents.h"

class ImsUserProfile;
class StartVshSession;

// An SDP body the caller owns.
using SdpContentsPtr = std::unique_ptr<resip::SdpContents>;

class VshSdpCreator {
 public:
  using Medium = resip::SdpContents::Session::Medium;

  struct CodecConfig {
    int payloadType;
    int packetizationMode;
    int width;
    int height;
    int clockRate;
    int as;  // kbit/s
    int frameRate;
    std::vector<unsigned char> sps;  // bytes 1 to 3 are the profile-level-id
    std::vector<unsigned char> pps;
  };

  // Resolution identifiers, least demanding first.
  static constexpr int QCIF_1_1_CBP = 4;
  static constexpr int QVGA_1_2_CBP = 6;
  static constexpr int QVGA_1_3_CBP = 8;

  explicit VshSdpCreator(ImsUserProfile* profile);

  // Null when the profile has no video port left (or there is no profile). The request is
  // not read.
  SdpContentsPtr CreateSdpOffer(StartVshSession* request);
  // The session lines alone when the offer has no video; null when no video port is left.
  SdpContentsPtr CreateSdpAnswer(resip::SdpContents* offer);
  // Port 0, the configuration of the current access network, no bandwidth or direction.
  Medium CreateMediumForOptions200OK();

  // 8 on LTE, 6 on Wi-Fi or the listed radio technologies, else 4; reads the creator's own
  // profile.
  int GetResolutionforCurrentNWK(ImsUserProfile* profile);
  // The best identifier among the peer's H.264 codecs and that codec's payload type; 0, or
  // 1 when the medium has none (the outputs are then left as they were).
  int GetResolutionfromRemoteSDP(const Medium& medium, int& resolution, int& payloadType);
  // Payload type -1: the configuration's own.
  void AddCodec(Medium& medium, const CodecConfig& config, int payloadType);

  const std::map<int, CodecConfig>& GetConfigs() const { return mConfigs; }

 private:
  void AddSession(resip::SdpContents& sdp);

  ImsUserProfile* mProfile;
  std::map<int, CodecConfig> mConfigs;
  std::vector<int> mRadioList;
};
