/*
 * Checks how an established call answers a second offer from the peer. Each test builds an
 * AnswerHarness for one carrier and creates a previous local SDP, either by answering a first
 * offer and passing that answer to Sent, or by making an offer of its own. It then sets hold flags
 * or the peer's Contact on the dialog where needed, and answers the re-offer. The new answer is
 * compared with the previous one, since origin, ports, keys and disabled lines carry over from it.
 * A result of 0 means answered, -1 refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "resip/stack/NameAddr.h"
#include "tests/sdp/AnswerHarness.h"

namespace {

using sdptest::AnswerHarness;
using sdptest::Block;
using sdptest::BlockValues;
using sdptest::Body;
using sdptest::Edit;
using sdptest::EditMedium;
using sdptest::HasLines;
using sdptest::MLines;
using sdptest::OfferFile;
using sdptest::OfferSetup;

using Lines = std::vector<std::string>;

// Carriers 4 to 6 get a Korean public identity; other numbers keep the identity OfferSetup starts
// with. The capabilities flag matters to the rows that expect a=tcap and a=pcfg lines.
OfferSetup Peer(int mno, bool capabilities = false) {
  OfferSetup s;
  s.mno = mno;
  s.address = "127.0.0.1";
  s.capabilities = capabilities;
  s.media.audioCodec = "AMR-WB,AMR,PCMU,PCMA,EVS,DTMFWB,DTMF";
  if (mno >= 4 && mno <= 6) s.impu = "sip:+821012345678@ims.example.kr";
  return s;
}

// A dialog whose first offer came from the peer and whose answer went out.
void Establish(AnswerHarness& h, const Lines& offer) {
  resip::SdpContents answer;
  // ASSERT needs a void function and leaves only this helper. After a failure Sent is skipped, but
  // the calling test runs on.
  ASSERT_EQ(h.Answer(offer, answer), 0);
  // Without this step the dialog would have no previous local SDP, and the next Answer would not
  // be treated as a re-offer.
  h.Sent(answer);
}

// The m= line of the answer's first medium of that type, port written out.
std::string RawMLine(const std::string& body, const std::string& media) {
  for (const std::string& line : sdptest::BodyLines(body)) {
    // The prefix is "m=" plus the type, so for "audio" the first seven characters are compared.
    // The first match wins, and a body without that medium gives an empty string.
    if (line.compare(0, 2 + media.size(), "m=" + media) == 0) return line;
  }
  return "";
}

// The direction goes at the very end, so it belongs to the offer's last medium. An empty argument
// leaves the offer without one, which SDP reads as sendrecv.
Lines Audio(const std::string& direction) {
  Lines offer = OfferFile("sipp-uac.sdp");
  if (!direction.empty()) offer.push_back("a=" + direction);
  return offer;
}

// The session id must stay and the version must grow by exactly one. Starting from 4294967295
// shows that the counter is wider than 32 bits: the next version is 4294967296, not 0.
TEST(ModifyAnswerTest, OriginIsThePreviousOneVersionUp) {
  const unsigned long long versions[] = {0ULL, 7ULL, 4294967295ULL};
  for (unsigned long long version : versions) {
    SCOPED_TRACE(version);
    AnswerHarness h(Peer(0));
    Establish(h, OfferFile("ims-video.sdp"));
    // This points at the dialog's own SDP, not a copy, so the version written here is the one the
    // next answer counts on from. The second answer is never passed to Sent, which is why the
    // ports below can still be compared with the previous SDP.
    resip::SdpContents* previous = h.dialog().GetLocalSdp();
    previous->session().origin().version() = version;
    const unsigned long long id = previous->session().origin().sessionId();
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(OfferFile("ims-video.sdp"), answer), 0);
    EXPECT_EQ(answer.session().origin().sessionId(), id);
    EXPECT_EQ(answer.session().origin().version(), version + 1);
    EXPECT_EQ(answer.session().connection().address(), "127.0.0.1");
    // The ports of the previous answer stay.
    EXPECT_EQ(RawMLine(Body(answer), "audio"), RawMLine(Body(*previous), "audio"));
    EXPECT_EQ(RawMLine(Body(answer), "video"), RawMLine(Body(*previous), "video"));
  }
}

// Port 0 means the medium is off. Audio cannot be switched on or off by a re-offer, nor left out
// of it; in all three situations the result is -1.
TEST(ModifyAnswerTest, AudioEnabledOnOneSideOnlyIsRefused) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {"peer disables audio", "m=audio 6000 RTP/AVP 0", "m=audio 0 RTP/AVP 0"},
      {"peer enables audio this end has off", "m=audio 0 RTP/AVP 0", "m=audio 6000 RTP/AVP 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(0));
    Establish(h, Edit(OfferFile("sipp-uac.sdp"), {{"m=audio", c.first}}));
    // Starting from a filled SDP instead of an empty one lets the test see that a refusal leaves
    // the caller's answer exactly as it was.
    resip::SdpContents answer(h.creator().GetBaseSdp());
    const std::string before = Body(answer);
    EXPECT_EQ(h.Answer(Edit(OfferFile("sipp-uac.sdp"), {{"m=audio", c.second}}), answer), -1);
    EXPECT_EQ(Body(answer), before);
  }
  AnswerHarness h(Peer(0));
  Establish(h, OfferFile("sipp-uac.sdp"));
  resip::SdpContents answer;
  // A valid offer whose only medium is video: the refusal comes from the absence of audio, not
  // from bad syntax.
  const Lines videoOnly = {"v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1",
                           "t=0 0", "m=video 4000 RTP/AVP 103", "a=rtpmap:103 H264/90000"};
  EXPECT_EQ(h.Answer(videoOnly, answer), -1)
      << "a re-offer without audio";
}

// Hold answers: while the user holds the call, a sendrecv re-offer is answered sendonly and
// a sendonly one inactive (sendonly to a conference focus for carrier 2).
TEST(ModifyAnswerTest, AudioDirectionUnderLocalHold) {
  struct Case {
    const char* name;
    int mno;
    bool hold;       // the user held the call (our last offer was a hold)
    bool holdFlag;   // mLocalHold
    bool focus;      // the peer's Contact carries isfocus
    std::string offered;
    std::string answered;
  };
  // Two conditions make a hold: the dialog flag and a previous offer that was itself a hold. The
  // last row has only the flag and is answered as if not held, sendonly with recvonly. For carrier
  // 2 the focus mark changes the answer to sendonly from inactive to sendonly; for carrier 0 it
  // changes nothing.
  const Case cases[] = {
      {"held, peer sendrecv", 0, true, true, false, "sendrecv", "sendonly"},
      {"held, peer without direction", 0, true, true, false, "", "sendonly"},
      {"held, peer sendonly", 0, true, true, false, "sendonly", "inactive"},
      {"held, peer inactive", 0, true, true, false, "inactive", "inactive"},
      {"held, carrier 2, focus sendonly", 2, true, true, true, "sendonly", "sendonly"},
      {"held, carrier 2, no focus", 2, true, true, false, "sendonly", "inactive"},
      {"held, other carrier with focus", 0, true, true, true, "sendonly", "inactive"},
      {"not held, peer sendonly", 0, false, false, false, "sendonly", "recvonly"},
      {"not held, peer recvonly", 0, false, false, false, "recvonly", "sendonly"},
      {"flag without a held offer", 0, false, true, false, "sendonly", "recvonly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(c.mno));
    resip::SdpContents ours;
    // This end makes the first offer here, so the previous local SDP is our own offer and not an
    // answer.
    ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_INITIAL, 1, ours), 0);
    if (c.hold) {
      ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_HOLD, 1, ours), 0);
    }
    // Set by hand after the offers, so that a row can combine the flag with or without a held
    // offer.
    h.dialog().mLocalHold = c.holdFlag;
    if (c.focus) {
      BaseDialog::NameAddrs contacts;
      // The parameter stands outside the angle brackets, which makes it a parameter of the Contact
      // and not of the URI.
      contacts.push_back(resip::NameAddr(resip::Data("<sip:conf1@ims.example.net>;isfocus")));
      h.dialog().SetRemoteContact(contacts);
    }
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(Audio(c.offered), answer), 0);
    EXPECT_EQ(sdptest::Direction(*sdptest::Find(answer, "audio")), c.answered);
  }
}

// One marked Contact anywhere in the list is enough, as the row with the mark on its second entry
// shows. Further parameters after isfocus do not matter, but the same word inside the brackets
// does not count.
TEST(ModifyAnswerTest, RemoteContactFocus) {
  struct Case {
    std::vector<const char*> contacts;
    bool focus;
  };
  const Case cases[] = {
      {{}, false},
      {{"<sip:b@192.0.2.1>"}, false},
      {{"<sip:b@192.0.2.1>", "<sip:conf@192.0.2.2>;isfocus"}, true},
      {{"<sip:conf@192.0.2.2>;isfocus;expires=60"}, true},
      {{"<sip:b@192.0.2.1;isfocus>"}, false},  // a URI parameter, not the Contact's
  };
  for (const Case& c : cases) {
    AnswerHarness h(Peer(2));
    BaseDialog::NameAddrs contacts;
    for (const char* text : c.contacts) contacts.push_back(resip::NameAddr(resip::Data(text)));
    h.dialog().SetRemoteContact(contacts);
    EXPECT_EQ(h.creator().isRemoteContactHasIsFocus(&h.dialog()), c.focus)
        << (c.contacts.empty() ? "none" : c.contacts.back());
  }
  AnswerHarness h(Peer(2));
  // A null dialog is accepted and means no focus.
  EXPECT_FALSE(h.creator().isRemoteContactHasIsFocus(nullptr));
}

// Video in a re-offer, by what the previous local SDP had and what the peer offers now.
struct VideoCase {
  const char* name;
  OfferSetup setup;
  // Handed to the harness beside the setup. Without it, a video line added to a voice call is
  // answered with port 0 instead of being refused.
  bool videoFeature;
  Lines first;   // the peer's first offer
  Lines second;  // its re-offer
  // With -1 the remaining expectations are not looked at, so such rows leave them empty.
  int result;
  std::string videoLine;  // the answer's m=video line with its port; "X" any port but 0
  Lines wanted;
  Lines unwanted;
  // The flag expected on the dialog after an accepted re-offer.
  bool remoteVideoHold;
  // An input, unlike the field above: it is put on the dialog before the re-offer. The default
  // lets rows that do not need it leave it out.
  bool localVideoHold = false;
};

// The offers are derived from a few base texts, each changed in one respect, so that a row's
// outcome can be put down to that change.
std::vector<VideoCase> VideoCases() {
  const Lines video = OfferFile("ims-video.sdp");
  const Lines voice = OfferFile("sipp-uac.sdp");
  const Lines addVideo = {"v=0",
                          "o=user1 53655765 2353687638 IN IP4 127.0.0.1",
                          "s=-",
                          "c=IN IP4 127.0.0.1",
                          "t=0 0",
                          "m=audio 6000 RTP/AVP 0",
                          "a=rtpmap:0 PCMU/8000",
                          "m=video 6002 RTP/AVP 103",
                          "a=rtpmap:103 H264/90000",
                          "a=fmtp:103 profile-level-id=42E01F;packetization-mode=1",
                          "a=sendrecv"};
  // VP8 under the same payload number 103, so a match by number alone would wrongly succeed; the
  // codec name has to decide.
  const Lines vp8 = EditMedium(addVideo, "video",
                               {{"a=rtpmap:103", "a=rtpmap:103 VP8/90000"}, {"a=fmtp:103", ""}});
  const Lines videoOff = EditMedium(video, "video", {{"m=video", "m=video 0 RTP/AVP 103"}});
  const Lines videoInactive = EditMedium(video, "video", {{"a=sendrecv", "a=inactive"}});
  // The same video offer, but with no parameter sets in its fmtp line. The carrier 1 row then
  // expects sets that the peer did not send.
  const Lines noSets = EditMedium(
      video, "video", {{"a=fmtp:103", "a=fmtp:103 profile-level-id=42E01F;packetization-mode=1"}});
  // Port 0 changes what an unknown codec does. Offered with a live port, VP8 alone is refused with
  // -1; offered with port 0, the call goes on and the line names one default codec, 102, instead
  // of the peer's 103. When the peer turns video off, carrier 0 repeats its previous line with
  // port 0, while carrier 9 with capabilities writes a=tcap and a=pcfg and drops the codec lines.
  return {
      {"voice call upgraded, carrier 4 takes the fixed video port", Peer(4), true, voice,
       addVideo, 0, "m=video 2468 RTP/AVP 103",
       {"a=fmtp:103 profile-level-id=42E01F;packetization-mode=1", "a=sendrecv"}, {}, false},
      {"voice call upgraded without the video feature: port 0", Peer(0), false, voice, addVideo, 0,
       "m=video 0 RTP/AVP 103", {"a=rtpmap:103 H264/90000"}, {}, false},
      {"upgrade with an unknown codec: refused", Peer(0), true, voice, vp8, -1, "", {}, {}, false},
      {"video declined at first and offered again: declined again", Peer(0), true,
       OfferFile("baresip-av.sdp"), OfferFile("baresip-av.sdp"), 0, "m=video 0 RTP/AVP 96",
       {"a=rtpmap:96 VP8/90000"}, {}, false},
      {"disabled upgrade with an unknown codec: one default codec", Peer(0), true, voice,
       EditMedium(vp8, "video", {{"m=video", "m=video 0 RTP/AVP 103"}}), 0,
       "m=video 0 RTP/AVP 102", {"a=rtpmap:102 H264/90000"}, {"a=rtpmap:103"}, false},
      {"video kept: the previous port, codec negotiated again", Peer(0), true, video, video, 0,
       "m=video X RTP/AVP 103", {"a=framerate:15", "a=sendrecv", "b=AS:960"}, {}, false},
      {"peer holds video: flag set, answered inactive", Peer(0), true, video, videoInactive, 0,
       "m=video X RTP/AVP 103", {"a=inactive"}, {"a=sendrecv"}, true},
      {"peer disables video: the previous video line with port 0", Peer(0), true, video, videoOff,
       0, "m=video 0 RTP/AVP 103", {"a=rtpmap:103 H264/90000", "a=framerate:15"}, {"a=tcap"},
       false},
      {"peer disables video, Chinese carrier: capability-only line", Peer(9, true), true, video,
       videoOff, 0, "m=video 0 RTP/AVP 103", {"a=tcap:1 RTP/AVPF", "a=pcfg:1 t=1"},
       {"a=rtpmap:103", "a=framerate"}, false},
      {"video off on both sides: previous line kept", Peer(0), true, videoOff, videoOff, 0,
       "m=video 0 RTP/AVP 103", {"a=rtpmap:103 H264/90000"}, {}, false},
      {"video off on both sides, Chinese carrier: capability-only line", Peer(9, true), true,
       videoOff, videoOff, 0, "m=video 0 RTP/AVP 103", {"a=tcap:1 RTP/AVPF"}, {"a=rtpmap"},
       false},
      {"enabled video without a common codec on re-offer: refused", Peer(0), true, video,
       EditMedium(video, "video", {{"a=rtpmap:103", "a=rtpmap:103 VP8/90000"}, {"a=fmtp", ""}}),
       -1, "", {}, {}, false},
      {"carrier 1: parameter sets from the catalogue", Peer(1), true, video, noSets, 0,
       "m=video X RTP/AVP 103",
       {"a=fmtp:103 profile-level-id=42E01F;packetization-mode=1;sprop-parameter-sets="
        "Z0KQC+kBQHsg,aM4G4g=="},
       {}, false},
      {"carrier 3 holding video: the previous line, inactive", Peer(3), true, video, video, 0,
       "m=video X RTP/AVP 103", {"a=inactive", "a=framerate:15"}, {"a=sendrecv"}, false, true},
  };
}

TEST(ModifyAnswerTest, VideoInReOffers) {
  for (const VideoCase& c : VideoCases()) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(c.setup, c.videoFeature);
    Establish(h, c.first);
    // Set only after Establish, so the first answer is made without a video hold and the flag
    // affects the re-offer alone.
    h.dialog().mLocalVideoHold = c.localVideoHold;
    // A refused re-offer must leave the flag as it was.
    h.dialog().mRemoteVideoHold = c.result != 0;
    resip::SdpContents answer(h.creator().GetBaseSdp());
    const std::string before = Body(answer);
    // Read before the re-offer is answered, because the expected port is taken from this line.
    const std::string previousVideo = RawMLine(Body(*h.dialog().GetLocalSdp()), "video");
    ASSERT_EQ(h.Answer(c.second, answer), c.result);
    if (c.result != 0) {
      EXPECT_EQ(Body(answer), before);
      // The flag was set to true beforehand for refused rows, so a handler that cleared it before
      // refusing would be caught here.
      EXPECT_TRUE(h.dialog().mRemoteVideoHold);
      continue;
    }
    const std::string body = Body(answer);
    std::string expected = c.videoLine;
    // An X gives way to the previous port, which is stricter than any port but 0. Take "m=video
    // 40010 RTP/AVP 103": the first blank is at 7, the port starts at 8, the next blank is at 13,
    // so five characters are copied over the single X.
    if (expected.find(" X ") != std::string::npos) {
      ASSERT_FALSE(previousVideo.empty());
      const size_t port = previousVideo.find(' ') + 1;
      expected.replace(expected.find(" X ") + 1, 1,
                       previousVideo.substr(port, previousVideo.find(' ', port) - port));
    }
    EXPECT_EQ(RawMLine(body, "video"), expected) << body;
    std::vector<std::string> videoBlock;
    const auto lines = MLines(body);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Block takes the position of the medium among all m= lines, counted from 0. Without a video
      // line the block stays empty and the wanted lines are reported as not found.
      if (lines[i].compare(0, 7, "m=video") == 0) videoBlock = Block(body, static_cast<int>(i));
    }
    EXPECT_TRUE(HasLines(videoBlock, c.wanted, c.unwanted));
    EXPECT_EQ(h.dialog().mRemoteVideoHold, c.remoteVideoHold);
  }
}

// While the user holds the call, carriers 1, 2 and 54 answer video as they answer audio.
TEST(ModifyAnswerTest, VideoDirectionUnderLocalHold) {
  // The offer has active media, so a one-way video direction in the answer can only come from the
  // local hold.
  const Lines reOffer = OfferFile("ims-video.sdp");
  struct Case {
    int mno;
    std::string video;
  };
  // The 0 row is the counterexample: its audio is still answered sendonly, but its video ignores
  // the hold and stays sendrecv.
  const Case cases[] = {{1, "sendonly"}, {2, "sendonly"}, {54, "sendonly"}, {0, "sendrecv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mno);
    AnswerHarness h(Peer(c.mno));
    resip::SdpContents ours;
    ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_INITIAL, 2, ours), 0);
    // Carries on from the initial offer. The argument 2 is used for both offers because the checks
    // below need a video line in ours.
    ASSERT_EQ(h.offers().Offer(SESSION_MODIFY_HOLD, 2, ours), 0);
    // Confirms the starting point: the video of our last offer must really be on hold before the
    // re-offer is judged.
    ASSERT_EQ(sdptest::Direction(*sdptest::Find(ours, "video")), "sendonly");
    h.dialog().mLocalHold = true;
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(reOffer, answer), 0);
    EXPECT_EQ(sdptest::Direction(*sdptest::Find(answer, "audio")), "sendonly");
    EXPECT_EQ(sdptest::Direction(*sdptest::Find(answer, "video")), c.video);
  }
}

// Carrier 58 answers every offered video line; other media keep their place in every case.
TEST(ModifyAnswerTest, MediaOrderFollowsTheReOffer) {
  // The order is deliberately awkward: video before audio, then a second video, an unsupported
  // application line and a second audio. An answer must have one m= line per offered line in the
  // same order, so lines that are not used stay in place with port 0.
  const Lines reOffer = {"v=0",
                         "o=- 60 2 IN IP4 127.0.0.1",
                         "s=-",
                         "c=IN IP4 127.0.0.1",
                         "t=0 0",
                         "m=video 40002 RTP/AVP 103",
                         "a=rtpmap:103 H264/90000",
                         "a=fmtp:103 profile-level-id=42E01F;packetization-mode=1",
                         "m=audio 40000 RTP/AVP 97",
                         "a=rtpmap:97 AMR-WB/16000",
                         "m=video 40006 RTP/AVP 104",
                         "a=rtpmap:104 H264/90000",
                         "a=fmtp:104 profile-level-id=42E01F;packetization-mode=1",
                         "m=application 5070 TCP/BFCP *",
                         "a=floorctrl:c-only",
                         "m=audio 40008 RTP/AVP 0",
                         "a=rtpmap:0 PCMU/8000"};
  struct Case {
    int mno;
    Lines mlines;
    Lines application;
  };
  // Both carriers give the same m= lines; they differ in the application block. Carrier 58 repeats
  // the offered a=floorctrl line, carrier 0 writes no attribute at all.
  const Case cases[] = {
      {58,
       {"m=video X RTP/AVP 103", "m=audio X RTP/AVP 97", "m=video 0 RTP/AVP 104",
        "m=application 0 TCP/BFCP *", "m=audio 0 RTP/AVP 0"},
       {"a=floorctrl:c-only"}},
      {0,
       {"m=video X RTP/AVP 103", "m=audio X RTP/AVP 97", "m=video 0 RTP/AVP 104",
        "m=application 0 TCP/BFCP *", "m=audio 0 RTP/AVP 0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mno);
    AnswerHarness h(Peer(c.mno));
    Establish(h, OfferFile("ims-video.sdp"));
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(reOffer, answer), 0);
    const std::string body = Body(answer);
    EXPECT_EQ(MLines(body), c.mlines) << body;
    // Blocks count from 0, so 3 is the application line. When no attributes are expected, the
    // unwanted prefix "a=" makes any attribute a failure.
    EXPECT_TRUE(HasLines(Block(body, 3), c.application,
                         c.application.empty() ? Lines{"a="} : Lines{}));
    // The extra video line of carrier 58 is negotiated: it names its codec.
    EXPECT_TRUE(HasLines(Block(body, 2), {"a=rtpmap:104 H264/90000"}));
  }
}

// SRTP keys of a re-offer: a peer that keeps its key keeps ours; a new key gets a new one.
TEST(ModifyAnswerTest, SrtpKeysAcrossReOffers) {
  // The peer's key below repeats the one in this file, so both have to change together.
  const Lines first = OfferFile("baresip-srtp.sdp");
  const std::string peerKey = "JAIIF/eNSoyOpIAP9RqSD+PK1rlYclgLEhy3E39z";
  // Reads the first crypto value of the first medium and cuts after "inline:", which is seven
  // characters long. Without a crypto line it returns an empty string, which the length check
  // further down turns into a failure.
  auto keyOf = [](const resip::SdpContents& sdp) {
    const std::vector<std::string> values =
        BlockValues(Block(Body(sdp), 0), "crypto");
    return values.empty() ? std::string() : values.front().substr(values.front().find("inline:") + 7);
  };
  struct Case {
    const char* name;
    int keyOffered;  // 0 the peer's previous key, 1 ours, 2 a new one
    int answered;    // 0 ours again, 1 the peer's previous one, 2 a new one
  };
  // The middle row swaps the keys: when the peer offers our previous key, the answer carries the
  // peer's previous one. In the first row nothing moves, and in the last both ends change.
  const Case cases[] = {
      {"peer keeps its key", 0, 0},
      {"peer sends our key", 1, 1},
      {"peer rekeys", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(0));
    // Establish is not used here because the test needs the first answer itself to read our key
    // from it.
    resip::SdpContents initial;
    ASSERT_EQ(h.Answer(first, initial), 0);
    h.Sent(initial);
    const std::string ours = keyOf(initial);
    // The suite takes a 16-byte key and a 14-byte salt; these 30 bytes make 40 Base64 characters
    // without padding.
    ASSERT_EQ(ours.size(), 40u);
    const std::string newKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    const std::string offered = c.keyOffered == 0 ? peerKey : c.keyOffered == 1 ? ours : newKey;
    // The edit finds the line by the opening letters of the peer's key, so a different key in the
    // offer file would leave the offer unchanged.
    Lines reOffer = Edit(first, {{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:JAIIF",
                                  "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + offered}});
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(reOffer, answer), 0);
    const std::string key = keyOf(answer);
    if (c.answered == 0) {
      EXPECT_EQ(key, ours);
    } else if (c.answered == 1) {
      EXPECT_EQ(key, peerKey);
    } else {
      // A fresh key must match none of the three already in play. Comparing with newKey as well
      // rules out an answer that merely echoes what the peer sent.
      EXPECT_NE(key, ours);
      EXPECT_NE(key, peerKey);
      EXPECT_NE(key, newKey);
      EXPECT_EQ(key.size(), 40u);
    }
  }
}

// Text in a re-offer: kept, disabled, or added.
TEST(ModifyAnswerTest, TextInReOffers) {
  const Lines rtt = OfferFile("rtt.sdp");
  // The first 11 lines are the part of the file in front of its text medium and serve as a plain
  // voice offer. A line added there would shift this cut.
  Lines noText(rtt.begin(), rtt.begin() + 11);
  const Lines textOff = EditMedium(rtt, "text", {{"m=text", "m=text 0 RTP/AVP 99 98"}});
  // Only payload 99 remains, and t140 itself is gone, so the text medium has nothing this end can
  // use.
  const Lines noT140 = EditMedium(rtt, "text", {{"m=text", "m=text 40010 RTP/AVP 99"}, {"a=rtpmap:98", ""}});
  struct Case {
    const char* name;
    Lines first;
    Lines second;
    int result;
    std::string textLine;  // with "X" for any port but 0; "" for none
  };
  // As with video, the port decides how a codec problem ends: text without t140 is refused when
  // live, but answered with port 0 when the peer offers it disabled. If the re-offer drops the
  // text line, the answer has none either, even though the previous SDP had one.
  const Case cases[] = {
      {"text kept", rtt, rtt, 0, "m=text X RTP/AVP 99 98"},
      {"text disabled by the peer", rtt, textOff, 0, "m=text 0 RTP/AVP 99 98"},
      {"text added to a voice call", noText, rtt, 0, "m=text X RTP/AVP 99 98"},
      {"text added without t140: refused", noText, noT140, -1, ""},
      {"disabled text added without t140: answered", noText,
       EditMedium(noT140, "text", {{"m=text", "m=text 0 RTP/AVP 99"}}), 0,
       "m=text 0 RTP/AVP 99"},
      {"text removed from the re-offer", rtt, noText, 0, ""},
  };
  // Set before the first harness is built, so the first offer and the re-offer are both handled
  // with the property on.
  platform::properties::Set("sys.ims.ttysupport", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerHarness h(Peer(0));
    Establish(h, c.first);
    resip::SdpContents answer;
    ASSERT_EQ(h.Answer(c.second, answer), c.result);
    // A refused re-offer has no answer to inspect.
    if (c.result != 0) continue;
    const Lines lines = MLines(Body(answer));
    std::string text;
    for (const std::string& line : lines) {
      if (line.compare(0, 6, "m=text") == 0) text = line;
    }
    // An empty expected text means that no m=text line may appear at all, not even one with port
    // 0.
    EXPECT_EQ(text, c.textLine) << Body(answer);
  }
  // Properties outlive the harnesses, so this one is removed before other tests run.
  platform::properties::Unset("sys.ims.ttysupport");
}

}  // namespace
