// The call dialog's precondition table as each local and remote SDP fills it, the two rules
// over it, and what copying and resetting a dialog keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "call/CallDialog.h"
#include "platform/android/log.h"
#include "runtime/Log.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::ReceivedSdp;
using Lines = std::vector<std::string>;

// Strengths: 0 mandatory, 1 optional, 2 none. Directions: 0 none, 1 send, 2 recv, 3 both.
// Status types: 0 none, 1 e2e, 2 local, 3 remote.
struct Want {
  // The braces in the case rows follow this order: four local values, four remote ones, then the
  // conf pair. localType and remoteType are not on the status-type scale: ToString prints 1 there
  // as QOS and 0 as NONE. So {1, 3, 2, 3, 0, 0, 2, 3, 0, 0} is a local qos segment up in both
  // directions with no strength given and sendrecv desired, beside an untouched remote segment and
  // no conf.
  int localType, localCurr, localStrength, localDes;
  int remoteType, remoteCurr, remoteStrength, remoteDes;
  int confType, confDir;
};

// An entry no line has touched: nothing is up and the strength is none, yet the desired direction
// is already sendrecv on both sides. A reset must bring back exactly these values, so the rows use
// it both for "not read" and for "reset".
const Want kInitial{0, 0, 2, 3, 0, 0, 2, 3, 0, 0};

// EXPECT instead of ASSERT lets one failing row show each field that differs, and the trace adds
// which entry it was to the case name set by the caller.
void ExpectEntry(const PrecondStatus& e, const Want& w, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(e.mLocalType, w.localType);
  EXPECT_EQ(e.mLocalCurrDir, w.localCurr);
  EXPECT_EQ(e.mLocalDesStrength, w.localStrength);
  EXPECT_EQ(e.mLocalDesDir, w.localDes);
  EXPECT_EQ(e.mRemoteType, w.remoteType);
  EXPECT_EQ(e.mRemoteCurrDir, w.remoteCurr);
  EXPECT_EQ(e.mRemoteDesStrength, w.remoteStrength);
  EXPECT_EQ(e.mRemoteDesDir, w.remoteDes);
  EXPECT_EQ(e.mConfStatusType, w.confType);
  EXPECT_EQ(e.mConfDir, w.confDir);
}

// A body of the session lines and the given media lines.
std::unique_ptr<ReceivedSdp> Body(const Lines& media) {
  // The c= line stands at session level, so the media sections need no address of their own. With
  // an empty media list the body ends at t=0 0 and still parses. That differs from a null body:
  // the table resets on the first and ignores the second.
  Lines all = {"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0"};
  all.insert(all.end(), media.begin(), media.end());
  return std::make_unique<ReceivedSdp>(all);
}

const char* kAudio = "m=audio 4000 RTP/AVP 0";
const char* kVideo = "m=video 5000 RTP/AVP 99";
// Port 0 is how SDP marks a refused or removed stream while its m-line keeps its place. The table
// treats such a video line like a missing one and does not read the attributes below it.
const char* kVideoOff = "m=video 0 RTP/AVP 99";

// Attribute lines belong to the m-line above them. With kAudio, kVideo and then a curr line, the
// line counts for video and the voice entry stays initial, which is why some rows place a line
// directly under kAudio.
TEST(PrecondTableTest, UpdateReadsEachLineKindByStatusTypeStrengthAndMode) {
  struct Step {
    int mode;  // 1 our SDP, 0 the peer's
    Lines media;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Want voice;
    Want video;
  };
  // Our own lines are stored as written, while the peer's are seen from its side. Its "local" is
  // our remote segment and its "remote" our local one, but curr and des directions are kept: curr
  // local send gives remoteCurr 1. Only conf also turns the direction: peer conf local send (2, 1)
  // becomes remote recv (3, 2), sendrecv stays 3, and e2e stays 1 because it has no side to swap.
  const Case cases[] = {
      {"our curr local goes to our local segment",
       {{1, {kAudio, "a=curr:qos local sendrecv"}}},
       {1, 3, 2, 3, 0, 0, 2, 3, 0, 0}, kInitial},
      {"peer curr local goes to our remote segment, unswapped",
       {{0, {kAudio, "a=curr:qos local send"}}},
       {0, 0, 2, 3, 1, 1, 2, 3, 0, 0}, kInitial},
      {"curr remote is not read and the last curr local wins",
       {{0, {kAudio, "a=curr:qos remote sendrecv", "a=curr:qos local recv",
             "a=curr:qos local send"}}},
       {0, 0, 2, 3, 1, 1, 2, 3, 0, 0}, kInitial},
      {"our des selects the segment by status type",
       {{1, {kAudio, "a=des:qos mandatory local sendrecv", "a=des:qos optional remote send"}}},
       {0, 0, 0, 3, 0, 0, 1, 1, 0, 0}, kInitial},
      {"peer des local is our remote segment, des remote our local",
       {{0, {kAudio, "a=des:qos optional local recv", "a=des:qos mandatory remote send"}}},
       {0, 0, 0, 1, 0, 0, 1, 2, 0, 0}, kInitial},
      {"the stronger strength stays, the direction follows the last line",
       {{1, {kAudio, "a=des:qos mandatory local sendrecv"}},
        {1, {kAudio, "a=des:qos optional local send"}}},
       {0, 0, 0, 1, 0, 0, 2, 3, 0, 0}, kInitial},
      {"des e2e and none are not read",
       {{1, {kAudio, "a=des:qos mandatory e2e sendrecv"}}}, kInitial, kInitial},
      {"our conf is stored as it stands",
       {{1, {kAudio, "a=conf:qos remote send"}}}, {0, 0, 2, 3, 0, 0, 2, 3, 3, 1}, kInitial},
      {"peer conf remote sendrecv is our local sendrecv",
       {{0, {kAudio, "a=conf:qos remote sendrecv"}}}, {0, 0, 2, 3, 0, 0, 2, 3, 2, 3}, kInitial},
      {"peer conf local send is our remote recv",
       {{0, {kAudio, "a=conf:qos local send"}}}, {0, 0, 2, 3, 0, 0, 2, 3, 3, 2}, kInitial},
      {"peer conf e2e recv keeps e2e and turns the direction",
       {{0, {kAudio, "a=conf:qos e2e recv"}}}, {0, 0, 2, 3, 0, 0, 2, 3, 1, 1}, kInitial},
      {"video is read into the video entry",
       {{1, {kAudio, kVideo, "a=curr:qos local send", "a=des:qos mandatory local sendrecv"}}},
       kInitial, {1, 1, 0, 3, 0, 0, 2, 3, 0, 0}},
      {"a later SDP without lines keeps what the entry had",
       {{1, {kAudio, "a=curr:qos local send", kVideo, "a=curr:qos local recv"}},
        {1, {kAudio, kVideo}}},
       {1, 1, 2, 3, 0, 0, 2, 3, 0, 0}, {1, 2, 2, 3, 0, 0, 2, 3, 0, 0}},
      {"a dropped medium is reset",
       {{1, {kAudio, "a=curr:qos local send", kVideo, "a=curr:qos local recv"}},
        {1, {kVideo}}},
       kInitial, {1, 2, 2, 3, 0, 0, 2, 3, 0, 0}},
      {"video at port 0 is reset even with lines",
       {{1, {kAudio, kVideo, "a=curr:qos local recv"}},
        {1, {kAudio, kVideoOff, "a=curr:qos local send"}}},
       kInitial, kInitial},
      {"a body without media resets voice and video",
       {{1, {kAudio, "a=curr:qos local send", kVideo, "a=curr:qos local send"}}, {1, {}}},
       kInitial, kInitial},
      {"other media are skipped",
       {{1, {"m=text 6000 RTP/AVP 98", "a=curr:qos local send"}}}, kInitial, kInitial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table lives across the steps of one case, so the second body meets what the first one
    // left. For strengths the lower number wins: mandatory (0) followed by optional (1) stays 0,
    // while the desired direction goes from 3 to the later line's 1.
    PrecondTable table;
    for (const Step& step : c.steps) {
      auto body = Body(step.media);
      table.Update(body->get(), step.mode);
    }
    ExpectEntry(table.mVoice, c.voice, "voice");
    ExpectEntry(table.mVideo, c.video, "video");
    // The m=text row depends on this check as well: its curr line must neither fill the text entry
    // nor spill into voice or video.
    ExpectEntry(table.mText, kInitial, "text is never written here");
  }
}

TEST(PrecondTableTest, UnhandledLinesAreLoggedByName) {
  SetLogLevel(4);
  // The ring is emptied before the update, so a message found below was written by this table and
  // not by an earlier test.
  platform::logring::Clear();
  PrecondTable table;
  // Each section triggers one message: audio carries a curr remote line, message is a medium the
  // table has no entry for, and video has port 0.
  auto body = Body({kAudio, "a=curr:qos remote sendrecv", "m=message 7000 TCP/MSRP *",
                    kVideoOff});
  table.Update(body->get(), 0);
  EXPECT_TRUE(platform::logring::Contains("not handled curr REMOTE SENDRECV"));
  EXPECT_TRUE(platform::logring::Contains("mediatype MESSAGE not handled"));
  EXPECT_TRUE(platform::logring::Contains("video port 0 - reset video precondition"));
  // These values are set by hand so that the text shows a name from each scale: strength 0 as
  // MANDATORY, conf type 2 as LOCAL and remote type 1 as QOS. The conf direction stays 0 and
  // prints as NONE.
  table.mVoice.mLocalDesStrength = 0;
  table.mVoice.mConfStatusType = 2;
  table.mVoice.mRemoteType = 1;
  EXPECT_EQ(table.mVoice.ToString(),
            "+++ PrecondStatus +++\ncurr:NONE local NONE\ncurr:QOS remote NONE"
            "\ndes:NONE local MANDATORY SENDRECV\ndes QOS remote NONE SENDRECV"
            "\nconf qos LOCAL NONE\n--- PrecondStatus ---");
  // A null body must be logged and leave the entries alone. The strength set to 0 above is the
  // witness: a reset would have put it back to 2.
  table.Update(nullptr, 1);
  EXPECT_TRUE(platform::logring::Contains("sdp can't be nullptr"));
  EXPECT_EQ(table.mVoice.mLocalDesStrength, 0);
}

// A peer body that does not parse neither throws out of the setter nor changes the table.
TEST(CallDialogTest, MalformedPeerSdpKeepsTheTable) {
  CallDialog dialog;
  auto good = Body({kAudio, "a=des:qos mandatory local sendrecv", "a=curr:qos local send"});
  dialog.SetRemoteSdp(good->get());
  // This is a copy and not a reference, since the comparison after each bad body needs the values
  // as they were before it.
  const PrecondStatus before = dialog.mPrecondTable.mVoice;
  // The entry has to differ from a fresh one first. Otherwise a table that was wrongly reset by a
  // bad body would still match.
  ASSERT_EQ(before.mRemoteType, 1);
  // The bodies break at different points: a port that is no number, a line without the type=value
  // form, and a bad port count. The last one also holds a curr line with direction none, which
  // would turn mRemoteCurrDir from 1 to 0 if it were read despite the broken m-line.
  const std::vector<Lines> bad = {
      {"v=0", "o=- x", "m=audio notaport RTP/AVP 0"},
      {"garbage without any equals sign"},
      {"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "t=0 0", "m=audio 4000/x RTP/AVP 0",
       "a=curr:qos local none"},
  };
  // Both setters get each body, so neither the peer's nor our own reading may throw or write. The
  // table is not refreshed between bodies, so damage done by one would show in the rows after it
  // too.
  for (const Lines& lines : bad) {
    ReceivedSdp body(lines);
    EXPECT_NO_THROW(dialog.SetRemoteSdp(body.get()));
    EXPECT_NO_THROW(dialog.SetLocalSdp(body.get()));
    ExpectEntry(dialog.mPrecondTable.mVoice,
                {before.mLocalType, before.mLocalCurrDir, before.mLocalDesStrength,
                 before.mLocalDesDir, before.mRemoteType, before.mRemoteCurrDir,
                 before.mRemoteDesStrength, before.mRemoteDesDir, before.mConfStatusType,
                 before.mConfDir},
                lines.back().c_str());
  }
}

TEST(CallDialogTest, SettersReadTheTableByModeAndNullOnlyClears) {
  CallDialog dialog;
  // The two bodies differ in direction so that a mixed-up mode is visible: our send must land in
  // mLocalCurrDir as 1, and the peer's recv in mRemoteCurrDir as 2, not turned round.
  auto ours = Body({kAudio, "a=curr:qos local send"});
  auto peers = Body({kAudio, "a=curr:qos local recv"});
  dialog.SetLocalSdp(ours->get());
  dialog.SetRemoteSdp(peers->get());
  ASSERT_NE(dialog.GetLocalSdp(), ours->get()) << "a clone is kept";
  EXPECT_EQ(dialog.mPrecondTable.mVoice.mLocalCurrDir, 1);
  EXPECT_EQ(dialog.mPrecondTable.mVoice.mRemoteCurrDir, 2);
  // Null drops the stored body but does not undo what was learnt from it, so the current
  // directions 1 and 2 are still there afterwards.
  dialog.SetRemoteSdp(nullptr);
  dialog.SetLocalSdp(nullptr);
  EXPECT_EQ(dialog.GetRemoteSdp(), nullptr);
  EXPECT_EQ(dialog.GetLocalSdp(), nullptr);
  EXPECT_EQ(dialog.mPrecondTable.mVoice.mLocalCurrDir, 1);
  EXPECT_EQ(dialog.mPrecondTable.mVoice.mRemoteCurrDir, 2);
}

TEST(CallDialogTest, LocalPrecondMetAndUpdateRequiredOverHandBuiltEntries) {
  enum Slot { kVoice, kVideo, kText };
  struct Case {
    const char* name;
    Slot slot;
    int strength, curr, des;
    bool qosReady;
    bool met;
  };
  // An entry blocks when it is mandatory, its qos flag is off and the current direction does not
  // cover the desired one. Read as bits, curr 1 lacks the receive bit of des 3 and blocks, while
  // curr 3 covers des 1. Optional and none pass with nothing up.
  const Case metCases[] = {
      {"fresh entry", kVoice, 2, 0, 3, false, true},
      {"mandatory, only send up", kVoice, 0, 1, 3, false, false},
      {"mandatory, qos ready", kVoice, 0, 1, 3, true, true},
      {"mandatory, current covers desired", kVoice, 0, 3, 1, false, true},
      {"optional, nothing up", kVoice, 1, 0, 3, false, true},
      {"video mandatory, recv only", kVideo, 0, 2, 3, false, false},
      {"text mandatory blocks too", kText, 0, 0, 2, false, false},
      {"text mandatory, qos ready", kText, 0, 0, 2, true, true},
  };
  for (const Case& c : metCases) {
    SCOPED_TRACE(c.name);
    // A fresh dialog for each row leaves the other two entries initial, and those count as met. A
    // false result therefore comes from the chosen slot.
    CallDialog d;
    // The entry is bound by reference so that the writes below reach the dialog's own table.
    PrecondStatus& e = c.slot == kVoice   ? d.mPrecondTable.mVoice
                       : c.slot == kVideo ? d.mPrecondTable.mVideo
                                          : d.mPrecondTable.mText;
    e.mLocalDesStrength = c.strength;
    e.mLocalCurrDir = c.curr;
    e.mLocalDesDir = c.des;
    (c.slot == kVoice ? d.mVoiceLocalPrecondMet
                      : c.slot == kVideo ? d.mVideoLocalPrecondMet : d.mTextLocalPrecondMet) =
        c.qosReady;
    EXPECT_EQ(d.IsLocalPrecondMet(), c.met);
  }

  struct UpdateCase {
    const char* name;
    bool remoteEnabled;
    Slot slot;
    int confType, confDir, localCurr, remoteCurr;
    bool required;
  };
  // The conf type selects the current direction that confDir is held against: 3 the remote one, 2
  // the local one. With conf local recv (2, 2), localCurr 1 and remoteCurr 3 an update is
  // required, because the remote direction does not count. An e2e conf asks for one even at 3 and
  // 3, and a peer without preconditions switches the rule off.
  const UpdateCase updateCases[] = {
      {"fresh dialog", true, kVoice, 0, 0, 0, 0, false},
      {"peer without preconditions", false, kVoice, 3, 3, 0, 0, false},
      {"voice conf remote not covered", true, kVoice, 3, 3, 0, 1, true},
      {"voice conf remote covered", true, kVoice, 3, 3, 0, 3, false},
      {"voice conf local covered by local curr", true, kVoice, 2, 1, 1, 0, false},
      {"voice conf local not covered", true, kVoice, 2, 2, 1, 3, true},
      {"voice conf e2e never covered", true, kVoice, 1, 1, 3, 3, true},
      {"video conf remote not covered", true, kVideo, 3, 2, 0, 1, true},
      {"video conf local covered", true, kVideo, 2, 3, 3, 0, false},
  };
  for (const UpdateCase& c : updateCases) {
    SCOPED_TRACE(c.name);
    CallDialog d;
    d.mRemotePrecondEnabled = c.remoteEnabled;
    // The choice is between voice and video alone, so a row with kText would write to the video
    // entry.
    PrecondStatus& e = c.slot == kVoice ? d.mPrecondTable.mVoice : d.mPrecondTable.mVideo;
    e.mConfStatusType = c.confType;
    e.mConfDir = c.confDir;
    e.mLocalCurrDir = c.localCurr;
    e.mRemoteCurrDir = c.remoteCurr;
    EXPECT_EQ(d.IsUpdateReqired(), c.required);
  }
}

// A dialog with every field away from its initial value.
void Fill(CallDialog& d, const resip::SdpContents* local, const resip::SdpContents* remote) {
  d.SetLocalCSeq(7);
  // The RSeq is raised and not set to a known number, so the copy is later compared with the
  // source instead of a literal.
  d.IncreaseRSeq();
  d.SetRemoteCSeq(9);
  resip::CallID callId;
  callId.value() = "abc@host";
  d.SetCallId(callId);
  d.SetLocalTag("lt");
  d.SetRemoteTag("rt");
  d.SetLocalSessionId("0123456789abcdef0123456789abcdef");
  d.SetRemoteSessionId("fedcba9876543210fedcba9876543210");
  d.SetLocalSdp(local);
  d.SetRemoteSdp(remote);
  d.SetCandidateSdp(local);
  d.SetLocalOfferer(true);
  d.mLocalPrecondEnabled = d.mRemotePrecondEnabled = d.mEarlyMediaPrecondSupported = true;
  d.mVoiceLocalPrecondMet = d.mVideoLocalPrecondMet = d.mTextLocalPrecondMet = true;
  d.mLocalHold = d.mLocalVideoHold = d.mRemoteVideoHold = d.mLocalVideoSend = true;
  d.mCallTypeChangedOnFake = d.removeQos = d.mReInvite = d.mLocalCameraOn = true;
  d.mSavedVideoPort = 5000;
  d.mModifyVideoDir = 2;
  d.mSessionExpires = 1800;
  d.mMinSE = 120;
  d.mRefresher = false;
  d.mSessionTimerOn = false;
  d.mPeerSupportsTimer = true;
  d.mExtraHeaders["Alert-Info"] = "<urn:alert:service:call-waiting>";
  // The two SDP setters above fill the voice entry. Update does not write the text entry, so it is
  // changed by hand to show that it travels with the copy.
  d.mPrecondTable.mText.mLocalDesStrength = 0;
}

TEST(CallDialogTest, CopyAndResetFieldByField) {
  auto local = Body({kAudio, "a=curr:qos local send"});
  auto remote = Body({kAudio, "a=curr:qos local recv"});
  CallDialog src;
  Fill(src, local->get(), remote->get());

  CallDialog copy(src);
  EXPECT_EQ(copy.GetLocalCSeq(), 7u);
  EXPECT_EQ(copy.GetRSeq(), src.GetRSeq());
  EXPECT_EQ(copy.GetRemoteCSeq(), 9u);
  EXPECT_EQ(copy.GetCallId().value(), "abc@host");
  EXPECT_EQ(copy.GetLocalTag(), "lt");
  EXPECT_EQ(copy.GetRemoteTag(), "rt");
  EXPECT_EQ(copy.GetLocalSessionId(), src.GetLocalSessionId());
  // Three things do not travel with a copy: the peer's session id, the candidate SDP and the extra
  // headers. The source had values for them, so empty here means left out.
  EXPECT_TRUE(copy.GetRemoteSessionId().empty());
  EXPECT_EQ(copy.GetCandidateSdp(), nullptr);
  EXPECT_TRUE(copy.mExtraHeaders.empty());
  // Without these checks the pointer comparison below would also pass for a copy that holds no SDP
  // at all.
  ASSERT_NE(copy.GetLocalSdp(), nullptr);
  ASSERT_NE(copy.GetRemoteSdp(), nullptr);
  EXPECT_NE(copy.GetLocalSdp(), src.GetLocalSdp());
  EXPECT_TRUE(copy.IsLocalOfferer());
  EXPECT_TRUE(copy.mLocalPrecondEnabled && copy.mRemotePrecondEnabled &&
              copy.mEarlyMediaPrecondSupported);
  EXPECT_TRUE(copy.mVoiceLocalPrecondMet && copy.mVideoLocalPrecondMet &&
              copy.mTextLocalPrecondMet);
  EXPECT_TRUE(copy.mLocalHold && copy.mLocalVideoHold && copy.mRemoteVideoHold &&
              copy.mLocalVideoSend);
  EXPECT_TRUE(copy.mCallTypeChangedOnFake && copy.removeQos && copy.mReInvite &&
              copy.mLocalCameraOn);
  EXPECT_EQ(copy.mSavedVideoPort, 5000u);
  EXPECT_EQ(copy.mModifyVideoDir, 2);
  EXPECT_EQ(copy.mSessionExpires, 1800u);
  EXPECT_EQ(copy.mMinSE, 120u);
  EXPECT_FALSE(copy.mRefresher);
  EXPECT_FALSE(copy.mSessionTimerOn);
  EXPECT_TRUE(copy.mPeerSupportsTimer);
  EXPECT_EQ(copy.mPrecondTable.mVoice.mLocalCurrDir, 1);
  EXPECT_EQ(copy.mPrecondTable.mVoice.mRemoteCurrDir, 2);
  EXPECT_EQ(copy.mPrecondTable.mText.mLocalDesStrength, 0) << "all three entries are copied";

  // The reset comes after the copy has been checked, and the copy is looked at once more at the
  // end to show that the two share no SDP.
  src.Reset();
  EXPECT_EQ(src.GetLocalSdp(), nullptr);
  EXPECT_EQ(src.GetRemoteSdp(), nullptr);
  EXPECT_EQ(src.GetCandidateSdp(), nullptr);
  EXPECT_TRUE(src.GetCallId().value().empty());
  EXPECT_TRUE(src.GetRemoteSessionId().empty());
  EXPECT_FALSE(src.mLocalPrecondEnabled || src.mRemotePrecondEnabled);
  EXPECT_TRUE(src.mEarlyMediaPrecondSupported) << "kept by a reset";
  EXPECT_FALSE(src.mVoiceLocalPrecondMet || src.mVideoLocalPrecondMet ||
               src.mTextLocalPrecondMet);
  EXPECT_FALSE(src.mLocalHold || src.mLocalVideoHold || src.mRemoteVideoHold ||
               src.mLocalVideoSend);
  EXPECT_FALSE(src.mCallTypeChangedOnFake || src.removeQos || src.mReInvite ||
               src.mLocalCameraOn);
  EXPECT_EQ(src.mSavedVideoPort, 0u);
  EXPECT_EQ(src.mModifyVideoDir, 0);
  // The table, the timer values and the extra headers stay.
  EXPECT_EQ(src.mPrecondTable.mVoice.mLocalCurrDir, 1);
  EXPECT_EQ(src.mPrecondTable.mText.mLocalDesStrength, 0);
  EXPECT_EQ(src.mSessionExpires, 1800u);
  EXPECT_EQ(src.mMinSE, 120u);
  EXPECT_FALSE(src.mRefresher);
  EXPECT_FALSE(src.mSessionTimerOn);
  EXPECT_TRUE(src.mPeerSupportsTimer);
  EXPECT_EQ(src.mExtraHeaders.size(), 1u);
  // The copy owns its SDPs: the original's reset leaves them.
  EXPECT_NE(copy.GetLocalSdp(), nullptr);
}

}  // namespace
