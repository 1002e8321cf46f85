#pragma once
// The call SDP builder of one profile. At construction it derives what no call changes: the
// media configuration, the codec catalogue (ready codecs of every audio, telephone-event,
// video, T.140 and redundancy codec the profile may offer), the SRTP crypto suites and the
// base session description; offers and answers copy out of them. Built by the profile once
// its media configuration is stored. Scheduler thread only.
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "runtime/records/CallTypes.h"
#include "sdp/CallSdpTypes.h"
#include "sdp/MediaConfig.h"
#include "sdp/SdpUtil.h"

struct GlobalConfig;
class CallSetupData;
class ImsUserProfile;

// The b=AS (kbit/s), b=RS and b=RR (bit/s) values just written into a medium.
struct BW_list {
  int32_t as = 0;
  int32_t rs = 0;
  int32_t rr = 0;
};

// Origin user and session name of the video-share SDP.
extern const std::string gSdpUserName;
extern const std::string gSdpSessionName;

// One audio catalogue entry, selected by its token in the configured audio codec list.
enum AudioCodecName : int {
  AUDIO_PCMU = 0,
  AUDIO_PCMA = 1,
  AUDIO_AMR = 2,
  AUDIO_AMRBE = 3,
  AUDIO_AMR_WB = 4,
  AUDIO_AMRBE_WB = 5,
  AUDIO_AMROPEN = 6,
  AUDIO_DTMF = 7,
  AUDIO_DTMFWB = 8,
  AUDIO_EVS = 9,
  AUDIO_EXT1 = 10,
  AUDIO_EXT2 = 11,
};

enum TextCodecName : int {
  TEXT_T140 = 0,
  TEXT_RED = 1,
};

class SdpCreator {
 public:
  using Codec = resip::SdpContents::Session::Codec;
  using Medium = resip::SdpContents::Session::Medium;
  using Session = resip::SdpContents::Session;
  using AddrType = resip::SdpContents::AddrType;

  // Origin and connection address of the base SDP; every offer replaces it.
  static const std::string BASE_SDP_ADDRESS;

  explicit SdpCreator(ImsUserProfile* profile);
  ~SdpCreator();
  SdpCreator(const SdpCreator&) = delete;
  SdpCreator& operator=(const SdpCreator&) = delete;

  void InitCodecs();
  void InitCryptoSuites();
  void CreateBaseSdpContents();
  // level_idc (30 or 31) for the configured H.264 display formats.
  int MappingDisplayFormatToCodeclevel();

  Codec CodecCreate(AudioCodecName name);
  // payloadType 0: the entry's own number; packetizationMode -1: its first mode.
  Codec CodecCreate(VideoCodecName name, int payloadType, int packetizationMode);
  Codec CodecCreate(TextCodecName name);

  // Appends the entry's codec, and its second-mode variant, to the video catalogue.
  void AddVideoCodec(VideoCodecName name);
  // Puts the entry's codec (own number, first mode) at the front of the video catalogue.
  void AddVideoCodec(int index);
  void RemoveVideoCodec(int payloadType);

  // Adds "name=value" (the name alone for an empty value) to the codec's fmtp, or the value
  // to the codec's line of another attribute type.
  static void CodecAddParameter(Codec& codec, std::string name, std::string value,
                                std::string attrType);
  // Drops one parameter from the fmtp text, which loses its blanks; the text is written to
  // the codec's line of that attribute type.
  static void CodecRemoveParameter(Codec& codec, std::string name, std::string attrType);
  // Appends ";name=value" to an fmtp line the codec has; nothing without one.
  static void MediumAddCodecParamH264(Codec* codec, std::string name, std::string value);

  static void MediumAddAttribute(Medium& medium, std::string name, std::string value);
  static void MediumAddBandwidth(Medium& medium, std::string modifier, int value);
  static std::vector<std::string> MediumGetAttribute(const Medium& medium, std::string name);
  // 1 when the configured values of the attribute were written (or the medium has none to
  // write), 0 when the configuration holds no value and the caller writes the bare name.
  int MediumApplyConfig(Medium& medium, std::string name);
  void MediumCopyCodec(Medium& local, const Medium& remote);

  // The highest mode of "mode-set" not above `defaultValue` (the codec's top mode), else
  // `defaultValue`.
  static int GetModeSet(std::string fmtp, int defaultValue);
  static int GetOctetAlign(std::string fmtp);
  // Writes into the local codec the EVS parameter `key` ("br", "br-send", "br-recv", "bw",
  // "bw-send", "bw-recv") as the peer's fmtp gives it (the configured value when it does
  // not), with the carrier rules; for a key naming AMR, the other EVS and AMR parameters the
  // peer's fmtp carries. A parameter the codec had is replaced.
  void CodecUpdateParameter(Codec& codec, std::string fmtp, std::string key);
  // True when the local video codec may be used against the remote one; `frameSizeCheck`
  // refuses, for the carriers that compare picture sizes, a local size below the remote.
  bool CodecUpdateCondition(const Codec& local, const Codec& remote, bool frameSizeCheck);
  // RFC 5245 priority of the host candidate; 1 when above the limit.
  uint64_t CreatePriorityAttributeCandidate();

  void Dump(resip::SdpContents* sdp);

  // Offers. The dialog is the call leg's SDP side (a CallDialog). On -1 the SDP is left as
  // it was handed in: the caller must send nothing and fail the call or the change, never
  // send the SDP it passed.
  int CreateSdpOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp, CallSdpState* dialog,
                     CallSetupData* setup, CallPullingData* pull);
  // -1 when a medium the offer must carry would have no codec.
  int CreateSdpInitialOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp, CallType callType,
                            CallSdpState* dialog, CallPullingData* pull);
  int ReuseSdpWithDirChange(resip::SdpContents& sdp, CallSdpState* dialog, CallType callType,
                            SESSION_MODIFY_TYPE type);
  int MakeModifySdpOffer(SESSION_MODIFY_TYPE type, resip::SdpContents& sdp, CallSdpState* dialog,
                         CallSetupData* setup);
  bool shouldKeepMediaDirection();
  bool IsFullAudioCodecRequired();
  // `session` takes the origin of `old` one version up, and its connection.
  static void SessionSetOld(Session& session, Session& old);
  // The origin (version unchanged) and the connection of `source`.
  static void SessionCopy(Session& destination, Session& source);
  void SessionSetNew(Session& session);

  // Media lines. Port -1 and protocol "unknown" stand for the configured ones.
  void MediumCreate(Medium& medium, std::string mediaType, int port, std::string protocol);
  void MediumAddAudioCodec(Medium& medium);
  // The configured value(s) of the attribute, or the bare attribute.
  void MediumAddAttribute(Medium& medium, std::string name);
  void MediumAddAttributeDirection(Medium& medium, SdpDirectionType direction);
  SdpDirectionType GetTargetDir(SdpDirectionType current, CallSdpState* dialog,
                                SESSION_MODIFY_TYPE type, CallType callType, bool isVideo);
  BW_list MediumSetAudioBandwidth(Medium& medium, AddrType addrType, int callType,
                                  SESSION_MODIFY_TYPE type, resip::SdpContents* offer);
  void MediumSetRtcpXr(Medium& medium);
  static bool isRttCallType(int callType);
  void MediumAddTextCodec(Medium& medium);
  void MediumSetTextBandwidth(Medium& medium, AddrType addrType, resip::SdpContents* offer);
  // AS in kbit/s of an EVS stream at `rate` kbit/s with its IP, UDP and RTP overhead, for a
  // ptime of 20 or 40 ms; 0 for a rate that is no EVS rate, -1 for another ptime or address
  // type. Rates below 7.2 count as 8.0.
  static int CalculateEvsAs(float rate, AddrType addrType, int ptime);

  // Preconditions, candidate and SDES lines.
  void MediumAddAttributePreCondition(Medium& medium, CallSdpState* dialog, bool isOffer,
                                      SESSION_MODIFY_TYPE type);
  int ClearMediumPrecondition(Medium& medium);
  void MediumAddCrypto(Medium& medium);
  // An empty key is a new one from the crypto random source.
  void MediumAddCrypto(Medium& medium, int tag, std::string suite, std::string key);
  void MediumAddAttributeCandidate(Medium& medium);
  // 1 audio, 2 video, 14 text, 0 for any other medium.
  CallType GetCallTypeFromMedium(const Medium& medium) const;
  static void MediumClearAttribute(Medium& medium, std::string name);

  // Candidate answers to a received offer. 0 on success; -1 when the offer cannot be
  // taken; -2 when an initial offer's enabled audio has no codec in common. On any
  // failure the SDP is left as it was handed in.
  int CreateCandidateSdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                               resip::SdpContents* offer);
  int CreateCandidateInitialSdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                                      resip::SdpContents* offer);
  int CreateCandidateModifySdpAnswer(resip::SdpContents& answer, CallSdpState* dialog,
                                     resip::SdpContents* offer);
  bool isRttSupported();
  bool isAutomaticMode();
  bool isTtySupported();

  // Final answers. The first completes, in place, the candidate answer the dialog keeps for
  // the offer it received, for the call type the user accepted, and copies it out; the
  // second builds an answer to `remoteOffer` from the dialog's local SDP (fresh ports and
  // session lines without one). -1 is a failure the caller must act on (refuse the offer,
  // e.g. with 488): the SDP handed in is then left as it was.
  int CreateSdpAnswer(resip::SdpContents& out, CallSdpState* dialog, int callType);
  int CreateSdpAnswer(resip::SdpContents& out, CallSdpState* dialog,
                      resip::SdpContents* remoteOffer, int callType);

  // The offer rebuilt from the dialog's local SDP and the peer's answer, narrowed medium by
  // medium to what the answer took, for the caller to keep as its local SDP. 0, or -1 when
  // the answer cannot be taken: the caller treats it as unacceptable; `out` and the dialog
  // are then left as they were.
  int CreateNegotiatedSdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                               resip::SdpContents* answer, bool isAnswerByPSTN,
                               bool holdAlwaysAccepted);
  int CreateNegotiatedInitialSdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                                      resip::SdpContents* answer);
  int CreateNegotiatedModifySdpOffer(resip::SdpContents& out, CallSdpState* dialog,
                                     resip::SdpContents* answer, bool isAnswerByPSTN,
                                     bool holdAlwaysAccepted);
  // Transport of one rebuilt medium: the capability (RFC 5939) configuration the answer
  // took, and for SRTP the answer's crypto tag and suite checked against the offer, keeping
  // the offer's own key. False when the medium cannot be used.
  bool MediumUpdateTransport(Medium& medium, const Medium& offer, const Medium& answer);

  // The local SDP with every medium whose local precondition is unmet disabled and its
  // failure stated (RFC 3312 section 5.2); the dialog's local SDP changes with it. -1 when
  // it has no audio.
  int CreatePreconditionFailureSdp(resip::SdpContents& out, CallSdpState* dialog);
  void MediumAddAttributePreConditionFailure(Medium& medium, CallSdpState* dialog);

  // Answer negotiation of one medium; false when the offered medium cannot be taken.
  bool MediumUpdateTransport(Medium& local, const Medium& offered, CallSdpState* dialog);
  bool MediumUpdateAudioCodec(Medium& local, const Medium& offered);
  bool MediumUpdateTextCodec(Medium& local, const Medium& offered);
  static void MediumAddAttribute(Medium& medium, std::string name, int value);
  bool isRemoteContactHasIsFocus(CallSdpState* dialog);

  // Video lines and capability negotiation of offers.
  void MediumAddVideoCodec(Medium& medium);
  BW_list MediumSetVideoBandwidth(Medium& medium, AddrType addrType, resip::SdpContents* remote);
  void MediumAddCvo(Medium& medium);
  void MediumInitVideoSdpAsDefault(Session& session);
  void UpdateMissingVideoParamsOnModify(Medium& medium);
  static void CodecUpdateVideoParameter(const Codec& source, Codec& target, std::string name,
                                        std::string value);
  void MediumSetVideoCapability(Medium& medium);
  void MediumInitOnlyTcap(Medium& medium, const std::list<std::string>& payloads);

  // Video answers.
  // 0, or -1 for a null SDP. Direction -1 disables the video medium.
  int ChangeVideoDir(resip::SdpContents* sdp, SdpDirectionType direction, int port);
  void MediumAddCvo(Medium& medium, const Medium& remote);
  bool MediumUpdateVideoCodec(Medium& local, const Medium& remote, bool flag);
  void MediumUpdateVideoCapability(Medium& medium, const Medium& remote);

  ImsUserProfile* GetProfile() const { return mProfile; }
  const resip::SdpContents& GetBaseSdp() const { return mBaseSdp; }
  const MediaConfig& GetMediaConfig() const { return mMediaConfig; }
  const std::list<std::string>& GetCryptoSuiteList() const { return mCryptoSuites; }
  const std::list<Codec>& GetAudioCodecs() const { return mAudioCodecs; }
  const std::list<Codec>& GetDtmfCodecs() const { return mDtmfCodecs; }
  const std::list<Codec>& GetVideoCodecs() const { return mVideoCodecs; }
  const std::list<Codec>& GetTextCodecs() const { return mTextCodecs; }
  const std::list<Codec>& GetRedCodecs() const { return mRedCodecs; }

 private:
  // Tests reach the catalogue lists to build configurations the host cannot send.
  friend class SdpCreatorTestAccess;

  // A catalogue codec before its payload number is settled. Numbers the host configured
  // win a clash over fixed or derived ones.
  struct PendingCodec {
    Codec codec;
    bool configured;
    std::list<Codec>* target;
  };

  void AddAudioToken(const std::string& token, std::vector<PendingCodec>& line);
  void VideoEntryCodecs(VideoCodecName name, std::vector<PendingCodec>& out);
  // Gives every pending codec a payload number unique on its m= line (`taken` already
  // holds the numbers of codecs on the line); a clash is renumbered from the free dynamic
  // range, a codec no number is left for is dropped. Both are logged.
  static void SettlePayloads(std::vector<PendingCodec>& line, std::set<int> taken,
                             const char* lineName);
  static void Place(std::vector<PendingCodec>& line);
  std::string ImageAttr(const VideoCodecH264& record) const;
  // The crypto attribute value; an empty key is drawn anew.
  static std::string CryptoValue(int tag, const std::string& suite, std::string key);
  // Offers carry only the codecs of the catalogue: one whose catalogue is left empty for the
  // medium gets none, and is refused.
  static bool HasCodecBesides(const Medium& medium, const char* skippedName);
  // The two negotiated-offer builders: `modify` adds the audio direction overrides and the
  // remote video hold flag.
  int BuildNegotiatedOffer(resip::SdpContents& out, CallSdpState* dialog,
                           resip::SdpContents* answer, bool modify, bool isAnswerByPSTN,
                           bool holdAlwaysAccepted);
  bool CapabilityNegotiation() const;
  static void ClearMediumPreconditionLines(Medium& medium);

  resip::SdpContents mBaseSdp;
  ImsUserProfile* mProfile;
  MediaConfig mMediaConfig;
  GlobalConfig* mGlobalConfig;
  const int mMaxStaticPayloadType;
  const int mCandidateTypePreference;
  const int mCandidateLocalPreference;
  const int mCandidateComponentId;
  const int mCandidatePriorityLimit;
  std::list<std::string> mCryptoSuites;
  std::list<Codec> mAudioCodecs;
  std::list<Codec> mDtmfCodecs;
  std::list<Codec> mVideoCodecs;
  std::list<Codec> mTextCodecs;
  std::list<Codec> mRedCodecs;
};

// Value of the medium's first b= line of that modifier; -1 when there is none.
int GetMediumBandwidth(const resip::SdpContents::Session::Medium& medium, std::string modifier);
// level_idc of the codec's profile-level-id; -1 when it has none.
int GetH264CodecLevel(const resip::SdpContents::Session::Codec& codec);
bool IsCodecForSoftphone(const resip::SdpContents::Session::Codec& codec,
                         const ImsUserProfile* profile);
bool isTtyRedSupported();
