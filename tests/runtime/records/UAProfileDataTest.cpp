/*
 * Checks that a very wide profile record, filled by one long constructor and two long setters,
 * puts each argument in the right member. Many neighbouring parameters share a type, so the
 * compiler would accept a swapped pair; the values are therefore chosen to reveal their position.
 * The single test runs in stages on one object: construct, check that timers and media settings
 * are still unset, then call SetMediaConfig and SetTimer and read everything back. The checks for
 * unset values have to come before the setters.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "runtime/records/UAProfileData.h"

namespace {

// Every constructor argument lands in its own member (values are distinct by position).
TEST(UAProfileDataTest, ConstructorStoresEachArgumentInItsMember) {
  // Named containers rather than temporaries, so the record's members can later be compared with
  // them and their own sizes checked after construction.
  std::vector<std::string> services{"svc"};
  std::vector<unsigned int> featureIds{7u, 9u};
  std::list<std::string> profileList{"p1", "p2"};
  // Texts and most numbers carry their position: "s3" is third and 11 is eleventh. Unsigned
  // numbers add 1000, so 1026u is number 26. Bools are true at odd positions and false at even
  // ones, so a swap of two neighbouring bools is caught. Keep this pattern when a parameter is
  // inserted, which means renumbering those after it.
  UAProfileData data(102, 2, "s3", 4, "s5", "s6", "s7", "s8", "s9", false, 11, "s12", true, false,
                     true, "s16", "s17", "s18", "s19", "s20", true, false, 23, 24, "s25", 1026u,
                     "s27", "s28", "s29", "s30", "s31", "s32", "s33", false, 35, 36, 37, 38, true,
                     40, 41, "s42", true, false, true, false, true, 48, true, false, 51, 52,
                     "s53", "s54", true, false, true, "s58", 59, 60, 61, 62, "s63", false, true,
                     66, true, 68, true, false, true, false, true, services, featureIds, false,
                     profileList);
  // The identifier is the first argument and breaks the numbering pattern: it is 102, so it cannot
  // be confused with the profile number 2 that follows.
  EXPECT_EQ(data.GetId(), 102);
  // The full constructor, too, leaves the record unshared.
  EXPECT_EQ(data.GetRefCount(), -1);
  EXPECT_EQ(data.mProfileId, 2);
  EXPECT_EQ(data.mInterface, "s3");
  EXPECT_EQ(data.mNetworkId, 4);
  EXPECT_EQ(data.mPdn, "s5");
  EXPECT_EQ(data.mImpu, "s6");
  EXPECT_EQ(data.mImpi, "s7");
  EXPECT_EQ(data.mProfileText1, "s8");
  EXPECT_EQ(data.mDomain, "s9");
  EXPECT_EQ(data.mProfileFlag1, false);
  EXPECT_EQ(data.mQparam, 11);
  EXPECT_EQ(data.mTransType, "s12");
  // First of three bools in a row, positions 13 to 15, so the expected values alternate true,
  // false, true.
  EXPECT_EQ(data.mIsEmergency, true);
  EXPECT_EQ(data.mIsIPSecEnabled, false);
  EXPECT_EQ(data.mUseCompactHeaders, true);
  EXPECT_EQ(data.mEncrAlgo, "s16");
  EXPECT_EQ(data.mAuthAlgo, "s17");
  EXPECT_EQ(data.mProfileText2, "s18");
  EXPECT_EQ(data.mPrefId, "s19");
  EXPECT_EQ(data.mRemoteUriType, "s20");
  EXPECT_EQ(data.mPrecondition, true);
  EXPECT_EQ(data.mPrecondInitialSendrecv, false);
  // Positions 23 and 24 are both plain integers; exchanging the two session timers would compile
  // and is caught only by these values.
  EXPECT_EQ(data.mSessionExpires, 23);
  EXPECT_EQ(data.mMinSe, 24);
  EXPECT_EQ(data.mRefresher, "s25");
  // Passed as unsigned, hence 1000 plus its position 26. The suffix also keeps the comparison free
  // of a signed/unsigned mix.
  EXPECT_EQ(data.mMno, 1026u);
  EXPECT_EQ(data.mUserAgent, "s27");
  EXPECT_EQ(data.mDisplayName, "s28");
  EXPECT_EQ(data.mSoftphoneDisplayName, "s29");
  EXPECT_EQ(data.mProfileText3, "s30");
  EXPECT_EQ(data.mInstanceId, "s31");
  EXPECT_EQ(data.mPassword, "s32");
  EXPECT_EQ(data.mMessagingType, "s33");
  EXPECT_EQ(data.mIsSoftphoneEnabled, false);
  EXPECT_EQ(data.mMss, 35);
  EXPECT_EQ(data.mRingbackTimer, 36);
  EXPECT_EQ(data.mRingingTimer, 37);
  EXPECT_EQ(data.mDeviceType, 38);
  EXPECT_EQ(data.mGruuEnabled, true);
  EXPECT_EQ(data.mAudioInterface, 40);
  EXPECT_EQ(data.mTtyType, 41);
  EXPECT_EQ(data.mPani, "s42");
  EXPECT_EQ(data.mVceEnabled, true);
  EXPECT_EQ(data.mGcfMode, false);
  EXPECT_EQ(data.mSelfFork, true);
  EXPECT_EQ(data.mVowifiQos, false);
  EXPECT_EQ(data.mImDedicatedBearer, true);
  // An integer between bools, at position 48. A bool handed to it by mistake would convert
  // silently to 0 or 1, which this check would expose.
  EXPECT_EQ(data.mProfileNumber1, 48);
  EXPECT_EQ(data.mRegEventSubscription, true);
  EXPECT_EQ(data.mNoTcpKeepAlive, false);
  EXPECT_EQ(data.mSelfPort, 51);
  EXPECT_EQ(data.mScmVersion, 52);
  EXPECT_EQ(data.mMsrpTransport, "s53");
  EXPECT_EQ(data.mProfileText4, "s54");
  EXPECT_EQ(data.mProfileFlag2, true);
  EXPECT_EQ(data.mProfileFlag3, false);
  EXPECT_EQ(data.mIsXqEnabled, true);
  EXPECT_EQ(data.mRcsProfile, "s58");
  EXPECT_EQ(data.mRat, 59);
  EXPECT_EQ(data.mDbrTimer, 60);
  EXPECT_EQ(data.mTcpRstUacErrorcode, 61);
  EXPECT_EQ(data.mTcpRstUasErrorcode, 62);
  EXPECT_EQ(data.mProfileText5, "s63");
  EXPECT_EQ(data.mUsePemHeader, false);
  EXPECT_EQ(data.mSupportEct, true);
  EXPECT_EQ(data.mEarlyMediaRtpTimeoutTimer, 66);
  EXPECT_EQ(data.mAddHistinfo, true);
  EXPECT_EQ(data.mSupportedGeolocationPhase, 68);
  EXPECT_EQ(data.mUseProvisionalResponse100rel, true);
  EXPECT_EQ(data.mUse183OnProgressIncoming, false);
  EXPECT_EQ(data.mSupport183ForIr92v9Precondition, true);
  EXPECT_EQ(data.mSupportVoLTE, false);
  EXPECT_EQ(data.mSupportLtePreferred, true);
  // Compares contents element by element, so a missing or reordered entry also fails.
  EXPECT_EQ(data.mServices, services);
  EXPECT_EQ(data.mFeatureIds, featureIds);
  EXPECT_EQ(data.mUseUaAsServerHeader, false);
  EXPECT_EQ(data.mProfileList, profileList);
  // The constructor has no timer parameters, so the timers stay at 0 until SetTimer is called
  // further down.
  EXPECT_EQ(data.mTimer1, 0u);
  EXPECT_EQ(data.mTimer2, 0u);
  EXPECT_EQ(data.mTimer4, 0u);
  EXPECT_EQ(data.mTimerA, 0u);
  EXPECT_EQ(data.mTimerB, 0u);
  EXPECT_EQ(data.mTimerC, 0u);
  EXPECT_EQ(data.mTimerD, 0u);
  EXPECT_EQ(data.mTimerE, 0u);
  EXPECT_EQ(data.mTimerF, 0u);
  EXPECT_EQ(data.mTimerG, 0u);
  EXPECT_EQ(data.mTimerH, 0u);
  EXPECT_EQ(data.mTimerI, 0u);
  EXPECT_EQ(data.mTimerJ, 0u);
  EXPECT_EQ(data.mTimerK, 0u);
  EXPECT_EQ(data.mTimerStale, 0u);
  // Samples one member to show that the media settings are empty after construction; they are
  // filled only by SetMediaConfig.
  EXPECT_TRUE(data.mMediaConfig.audioCodec.empty());
  // The host's containers are copied, not taken.
  EXPECT_EQ(services.size(), 1u);
  // Still two entries, so the constructor did not move the caller's list away.
  EXPECT_EQ(profileList.size(), 2u);

  // Numbering starts again at 1 for this call and follows the same pattern over 71 arguments:
  // 1001u is the first, false the second, "s3" the third. Plain signed integers carry the bare
  // position, such as 42 and 43.
  data.SetMediaConfig(1001u, false, "s3", 1004u, "s5", "s6", "s7", "s8", 1009u, "s10", "s11",
                      1012u, 1013u, 1014u, 1015u, 1016u, 1017u, 1018u, 1019u, 1020u, "s21", 1022u,
                      1023u, "s24", "s25", 1026u, 1027u, 1028u, 1029u, 1030u, 1031u, 1032u, 1033u,
                      1034u, 1035u, false, true, false, true, false, true, 42, 43, false, true,
                      false, "s47", "s48", "s49", "s50", "s51", "s52", "s53", "s54", "s55", "s56",
                      "s57", "s58", 59, "s60", "s61", false, true, 1064u, 1065u, 1066u, 1067u,
                      false, "s69", 1070u, 1071u);
  EXPECT_EQ(data.mMediaConfig.audioPort, 1001u);
  EXPECT_EQ(data.mMediaConfig.isAmrOctecAlign, false);
  EXPECT_EQ(data.mMediaConfig.audioCodec, "s3");
  EXPECT_EQ(data.mMediaConfig.dtmfMode, 1004u);
  EXPECT_EQ(data.mMediaConfig.audioAs, "s5");
  EXPECT_EQ(data.mMediaConfig.audioRs, "s6");
  EXPECT_EQ(data.mMediaConfig.audioRr, "s7");
  EXPECT_EQ(data.mMediaConfig.amrModeChangeCapability, "s8");
  EXPECT_EQ(data.mMediaConfig.amrMaxRed, 1009u);
  EXPECT_EQ(data.mMediaConfig.amrMode, "s10");
  EXPECT_EQ(data.mMediaConfig.amrWbMode, "s11");
  // Seven payload numbers of one type stand in a row, 1012 to 1018, where a copy and paste slip
  // would go unnoticed by the compiler.
  EXPECT_EQ(data.mMediaConfig.amrPayload, 1012u);
  EXPECT_EQ(data.mMediaConfig.amrbePayload, 1013u);
  EXPECT_EQ(data.mMediaConfig.amrWbPayload, 1014u);
  EXPECT_EQ(data.mMediaConfig.amrbeWbPayload, 1015u);
  EXPECT_EQ(data.mMediaConfig.amrOpenPayload, 1016u);
  EXPECT_EQ(data.mMediaConfig.dtmfPayload, 1017u);
  EXPECT_EQ(data.mMediaConfig.dtmfWbPayload, 1018u);
  EXPECT_EQ(data.mMediaConfig.pTime, 1019u);
  EXPECT_EQ(data.mMediaConfig.maxTime, 1020u);
  EXPECT_EQ(data.mMediaConfig.videoCodec, "s21");
  EXPECT_EQ(data.mMediaConfig.videoPort, 1022u);
  EXPECT_EQ(data.mMediaConfig.frameRate, 1023u);
  EXPECT_EQ(data.mMediaConfig.displayFormat, "s24");
  EXPECT_EQ(data.mMediaConfig.packetizationMode, "s25");
  // Each of these picture sizes has a normal and an L variant next to each other, so 1026 and 1027
  // must not be exchanged. The last of the run, h263QcifPayload, has no such partner.
  EXPECT_EQ(data.mMediaConfig.h264VgaPayload, 1026u);
  EXPECT_EQ(data.mMediaConfig.h264VgaLPayload, 1027u);
  EXPECT_EQ(data.mMediaConfig.h264QvgaPayload, 1028u);
  EXPECT_EQ(data.mMediaConfig.h264QvgaLPayload, 1029u);
  EXPECT_EQ(data.mMediaConfig.h264CifPayload, 1030u);
  EXPECT_EQ(data.mMediaConfig.h264CifLPayload, 1031u);
  EXPECT_EQ(data.mMediaConfig.h263QcifPayload, 1032u);
  EXPECT_EQ(data.mMediaConfig.videoAs, 1033u);
  EXPECT_EQ(data.mMediaConfig.videoRs, 1034u);
  EXPECT_EQ(data.mMediaConfig.videoRr, 1035u);
  // Six bools in a row, positions 36 to 41, expected to alternate starting with false.
  EXPECT_EQ(data.mMediaConfig.audioAvpf, false);
  EXPECT_EQ(data.mMediaConfig.audioSrtp, true);
  EXPECT_EQ(data.mMediaConfig.videoAvpf, false);
  EXPECT_EQ(data.mMediaConfig.videoSrtp, true);
  EXPECT_EQ(data.mMediaConfig.videoCapabilities, false);
  EXPECT_EQ(data.mMediaConfig.enableScr, true);
  EXPECT_EQ(data.mMediaConfig.rtpTimeout, 42);
  EXPECT_EQ(data.mMediaConfig.rtcpTimeout, 43);
  EXPECT_EQ(data.mMediaConfig.audioRtcpXr, false);
  EXPECT_EQ(data.mMediaConfig.videoRtcpXr, true);
  EXPECT_EQ(data.mMediaConfig.enableEvsCodec, false);
  // Twelve texts from "s47" to "s58" follow, many in send and receive pairs that only the position
  // number tells apart.
  EXPECT_EQ(data.mMediaConfig.evsDiscontinuousTransmission, "s47");
  EXPECT_EQ(data.mMediaConfig.evsDtxRecv, "s48");
  EXPECT_EQ(data.mMediaConfig.evsHeaderFull, "s49");
  EXPECT_EQ(data.mMediaConfig.evsModeSwitch, "s50");
  EXPECT_EQ(data.mMediaConfig.evsChannelSend, "s51");
  EXPECT_EQ(data.mMediaConfig.evsChannelRecv, "s52");
  EXPECT_EQ(data.mMediaConfig.evsChannelAwareReceive, "s53");
  EXPECT_EQ(data.mMediaConfig.evsCodecModeRequest, "s54");
  EXPECT_EQ(data.mMediaConfig.evsBitRateSend, "s55");
  EXPECT_EQ(data.mMediaConfig.evsBitRateReceive, "s56");
  EXPECT_EQ(data.mMediaConfig.evsBandwidthSend, "s57");
  EXPECT_EQ(data.mMediaConfig.evsBandwidthReceive, "s58");
  // A signed integer, so it holds the bare 59, unlike the other payload numbers, which are
  // unsigned and start from 1000.
  EXPECT_EQ(data.mMediaConfig.evsPayload, 59);
  EXPECT_EQ(data.mMediaConfig.evsDefaultBandwidth, "s60");
  EXPECT_EQ(data.mMediaConfig.evsDefaultBitrate, "s61");
  EXPECT_EQ(data.mMediaConfig.enableRtcpOnActiveCall, false);
  EXPECT_EQ(data.mMediaConfig.ignoreRtcpTimeoutOnHoldCall, true);
  // These limits sit far from amrMaxRed, which is the ninth argument, so the order of parameters
  // does not group related members.
  EXPECT_EQ(data.mMediaConfig.amrbeMaxRed, 1064u);
  EXPECT_EQ(data.mMediaConfig.amrWbMaxRed, 1065u);
  EXPECT_EQ(data.mMediaConfig.amrbeWbMaxRed, 1066u);
  EXPECT_EQ(data.mMediaConfig.evsMaxRed, 1067u);
  EXPECT_EQ(data.mMediaConfig.enableAvSync, false);
  EXPECT_EQ(data.mMediaConfig.displayFormatHevc, "s69");
  // The 720p payloads close the argument list and are not next to the other H.264 payloads, which
  // are numbers 26 to 31.
  EXPECT_EQ(data.mMediaConfig.h264720pPayload, 1070u);
  EXPECT_EQ(data.mMediaConfig.h264720pLPayload, 1071u);

  // Fifteen values of one type, 500 to 514, each one higher than the last, so the expected value
  // is 500 plus the zero-based argument index.
  data.SetTimer(500u, 501u, 502u, 503u, 504u, 505u, 506u, 507u, 508u, 509u, 510u, 511u, 512u,
                513u, 514u);
  EXPECT_EQ(data.mTimer1, 500u);
  EXPECT_EQ(data.mTimer2, 501u);
  // There is no member numbered 3: the third argument, 502, goes to mTimer4, and the lettered
  // timers begin with the fourth.
  EXPECT_EQ(data.mTimer4, 502u);
  EXPECT_EQ(data.mTimerA, 503u);
  EXPECT_EQ(data.mTimerB, 504u);
  EXPECT_EQ(data.mTimerC, 505u);
  EXPECT_EQ(data.mTimerD, 506u);
  EXPECT_EQ(data.mTimerE, 507u);
  EXPECT_EQ(data.mTimerF, 508u);
  EXPECT_EQ(data.mTimerG, 509u);
  EXPECT_EQ(data.mTimerH, 510u);
  EXPECT_EQ(data.mTimerI, 511u);
  EXPECT_EQ(data.mTimerJ, 512u);
  EXPECT_EQ(data.mTimerK, 513u);
  // The last argument; 514 here confirms that nothing earlier in the list slipped by one place.
  EXPECT_EQ(data.mTimerStale, 514u);
}

}  // namespace
