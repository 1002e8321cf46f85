/*
 * Checks the MSRP SDPs that IMSdpCreator writes and reads, mostly by comparing lines with tables.
 * The creator takes its address, TLS, MSRP-CEMA and operator settings from a harness profile,
 * while call arguments or a received SDP supply types, roles and sizes. Chat SDPs and standalone
 * large messages are built first; after them the readers run over received bodies, including one
 * that does not parse. Ports and paths differ from one SDP to the next, so the tables hold PORT
 * and PATH in their place and whole media can be compared in order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "sdp/IMSdpCreator.h"
#include "tests/sdp/MsrpSdpHarness.h"
#include "tests/sdp/SdpTestUtil.h"

namespace {

using sdptest::Lines;
using sdptest::MediumLines;
using sdptest::MsrpHarness;
using sdptest::MsrpSetup;
using sdptest::ReceivedSdp;
using Strings = std::vector<std::string>;

std::vector<std::string> Received(const std::vector<std::string>& medium) {
  std::vector<std::string> lines = {"v=0", "o=peer 1 1 IN IP4 203.0.113.5", "s=-",
                                    "c=IN IP4 203.0.113.5", "t=0 0"};
  lines.insert(lines.end(), medium.begin(), medium.end());
  return lines;
}

struct ChatCase {
  const char* name;
  // Its values are, in order, the operator number, IPv6, TLS, MSRP-CEMA and the list of features;
  // {} means operator 0 with the rest off.
  MsrpSetup setup;
  bool group;
  // Takes effect only together with group: for a one-to-one chat the table expects no a=chatroom
  // line.
  bool closed;
  // True writes a=setup:active, false a=setup:passive.
  bool active;
  // When false, the type lists follow from group and the profile's features. When true they come
  // from given and givenWrapped, unless there is a remote SDP, whose types then win.
  bool useGiven;
  Strings given;
  Strings givenWrapped;
  Strings remote;  // media lines of a received offer; none for no remote SDP
  SdpDirectionType direction;
  Strings expected;
};

TEST(IMSdpCreatorTest, ChatOffersAndAnswers) {
  // Line order is part of what each row fixes. The im-iscomposing type stands among the accept
  // types in a one-to-one chat but among the wrapped types in a group. Feature 36 adds the
  // rcs-sticker type, as the row with only that feature shows. An empty list of wrapped types
  // leaves its line out, and two a=accept-types lines of an offer come back joined into one with a
  // space.
  const std::vector<ChatCase> cases = {
      {"one-to-one offer without features",
       {},
       false, false, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim application/im-iscomposing+xml",
        "a=accept-wrapped-types:text/plain message/imdn+xml", "a=setup:active", "a=path:PATH",
        "a=sendrecv"}},
      {"group offer with every feature and MSRP-CEMA",
       {0, false, false, true, {24, 30, 36}},
       true, false, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim",
        "a=accept-wrapped-types:text/plain message/imdn+xml application/im-iscomposing+xml "
        "application/vnd.gsma.rcs-ft-http+xml application/vnd.gsma.rcspushlocation+xml "
        "application/vnd.gsma.rcs-sticker+xml",
        "a=setup:active", "a=msrp-cema", "a=path:PATH", "a=sendrecv"}},
      {"one-to-one offer with the sticker feature only",
       {0, false, false, false, {36}},
       false, false, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim application/im-iscomposing+xml",
        "a=accept-wrapped-types:text/plain message/imdn+xml application/vnd.gsma.rcs-sticker+xml",
        "a=setup:active", "a=path:PATH", "a=sendrecv"}},
      {"closed group offer",
       {},
       true, true, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim",
        "a=accept-wrapped-types:text/plain message/imdn+xml application/im-iscomposing+xml",
        "a=setup:active", "a=path:PATH", "a=sendrecv",
        "a=chatroom:org.openmobilealliance.groupchat.closed"}},
      {"closed flag on a one-to-one chat writes no chatroom",
       {},
       false, true, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim application/im-iscomposing+xml",
        "a=accept-wrapped-types:text/plain message/imdn+xml", "a=setup:active", "a=path:PATH",
        "a=sendrecv"}},
      {"answer takes the offer's types line by line",
       {9, false, false, false, {}},
       false, false, false, true, {"ignored"}, {"ignored"},
       {"m=message 7000 TCP/MSRP *", "a=accept-types:message/cpim",
        "a=accept-types:application/im-iscomposing+xml",
        "a=accept-wrapped-types:text/plain message/imdn+xml", "a=setup:active",
        "a=path:msrp://203.0.113.5:7000/abc;tcp"},
       SDP_DIRECTION_RECVONLY,
       {"m=message PORT TCP/MSRP *",
        "a=accept-types:message/cpim application/im-iscomposing+xml",
        "a=accept-wrapped-types:text/plain message/imdn+xml", "a=setup:passive", "a=path:PATH",
        "a=recvonly"}},
      {"answer to an offer without wrapped types writes none",
       {},
       false, false, false, true, {}, {},
       {"m=message 7000 TCP/MSRP *", "a=accept-types:text/plain"},
       SDP_DIRECTION_SENDONLY,
       {"m=message PORT TCP/MSRP *", "a=accept-types:text/plain", "a=setup:passive",
        "a=path:PATH", "a=sendonly"}},
      {"given types without a remote SDP",
       {},
       false, false, true, true, {"message/cpim", "text/plain"}, {"message/imdn+xml"}, {},
       SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim text/plain",
        "a=accept-wrapped-types:message/imdn+xml", "a=setup:active", "a=path:PATH",
        "a=sendrecv"}},
      {"inactive is written as inactive",
       {},
       false, false, true, true, {"message/cpim"}, {}, {}, SDP_DIRECTION_INACTIVE,
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim", "a=setup:active",
        "a=path:PATH", "a=inactive"}},
      {"MSRP over TLS: protocol, msrps path and fingerprint last",
       {0, false, true, false, {}},
       true, true, true, false, {}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/TLS/MSRP *", "a=accept-types:message/cpim",
        "a=accept-wrapped-types:text/plain message/imdn+xml application/im-iscomposing+xml",
        "a=setup:active", "a=path:PATH", "a=sendrecv",
        "a=chatroom:org.openmobilealliance.groupchat.closed", "a=fingerprint:sha-1 FP"}},
      {"IPv6 with TLS and MSRP-CEMA",
       {0, true, true, true, {}},
       false, false, false, true, {"message/cpim"}, {}, {}, SDP_DIRECTION_SENDRECV,
       {"m=message PORT TCP/TLS/MSRP *", "a=accept-types:message/cpim", "a=setup:passive",
        "a=msrp-cema", "a=path:PATH", "a=sendrecv", "a=fingerprint:sha-1 FP"}},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness(c.setup);
    IMSdpCreator creator(harness.profile());
    std::unique_ptr<ReceivedSdp> remote;
    // The pointer handed to CreateSdp belongs to this object, which lives until the end of the
    // iteration. Rows without media lines pass null.
    if (!c.remote.empty()) remote = std::make_unique<ReceivedSdp>(Received(c.remote));
    SdpContentsPtr sdp = creator.CreateSdp(c.group, c.closed, c.active, c.useGiven, c.given,
                                           c.givenWrapped, remote ? remote->get() : nullptr,
                                           c.direction);
    ASSERT_NE(sdp, nullptr);
    Strings expected = c.expected;
    for (std::string& line : expected) {
      // The fingerprint is known only once the harness exists, so the table holds FP and the real
      // value is filled in here.
      if (line == "a=fingerprint:sha-1 FP") line = "a=fingerprint:sha-1 " + harness.Fingerprint();
    }
    const std::string host =
        c.setup.ipv6 ? std::string("[") + MsrpHarness::IPV6 + "]" : MsrpHarness::IPV4;
    EXPECT_EQ(MediumLines(*sdp, c.setup.tls, host), expected);
  }
}

TEST(IMSdpCreatorTest, SessionLevelPerAddressFamily) {
  for (bool ipv6 : {false, true}) {
    MsrpHarness harness({0, ipv6, false, false, {}});
    IMSdpCreator creator(harness.profile());
    SdpContentsPtr base = creator.GetBaseSdpContents();
    const std::string family = ipv6 ? "IP6 " : "IP4 ";
    const std::string address = ipv6 ? MsrpHarness::IPV6 : MsrpHarness::IPV4;
    const Strings lines = Lines(*base);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "v=0");
    const std::string quoted = std::regex_replace(address, std::regex("\\."), "\\.");
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("o=QUELMAR-IMS-UE \\d{16} 0 IN " + family + quoted)))
        << lines[1];
    EXPECT_EQ(lines[2], "s=DX VOIP");
    EXPECT_EQ(lines[3], "c=IN " + family + address);
    EXPECT_EQ(lines[4], "t=0 0");
    // A chat SDP is these lines and then its medium.
    SdpContentsPtr chat = creator.CreateSdp(false, false, true, false, {}, {}, nullptr,
                                            SDP_DIRECTION_SENDRECV);
    const Strings chatLines = Lines(*chat);
    ASSERT_GT(chatLines.size(), 5u);
    EXPECT_EQ(chatLines[3], lines[3]);
    // Ten characters are the length of "m=message " with its trailing space, so the port after it
    // is left out of the comparison.
    EXPECT_EQ(chatLines[5].compare(0, 10, "m=message "), 0);
  }
}

// In MSRP the id in the path tells sessions apart, so it must be hard to guess and must not
// repeat.
TEST(IMSdpCreatorTest, EverySdpHasItsOwnPortAndPathId) {
  MsrpHarness harness;
  IMSdpCreator creator(harness.profile());
  std::set<std::string> ids;
  std::set<size_t> lengths;
  std::set<int> ports;
  // Group 1 is the port and group 2 the id. An id with a symbol other than a letter or digit fails
  // the match.
  const std::regex form("msrp://192\\.0\\.2\\.10:(\\d+)/([A-Za-z0-9]+);tcp");
  for (int i = 0; i < 200; ++i) {
    // No SDP is built from the port here, so the call itself has to mark it as taken; otherwise
    // nothing would keep the 200 ports distinct.
    const int port = creator.GetFreeLocalPort();
    ports.insert(port);
    const std::string path = creator.GetPathAttribute(port, false);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(path, match, form)) << path;
    EXPECT_EQ(match[1].str(), std::to_string(port));
    const std::string id = match[2];
    // At least 14 of 62 symbols: more than 80 random bits.
    EXPECT_GE(id.size(), 14u) << id;
    EXPECT_LE(id.size(), 20u) << id;
    ids.insert(id);
    lengths.insert(id.size());
  }
  EXPECT_EQ(ids.size(), 200u);
  EXPECT_EQ(ports.size(), 200u);
  // The ids may have 14 to 20 symbols. A single length among 200 of them would mean that the
  // length is fixed rather than drawn for each id.
  EXPECT_GT(lengths.size(), 1u);

  // Two chat SDPs in a row differ in port and path.
  SdpContentsPtr a = creator.CreateSdp(false, false, true, false, {}, {}, nullptr,
                                       SDP_DIRECTION_SENDRECV);
  SdpContentsPtr b = creator.CreateSdp(false, false, true, false, {}, {}, nullptr,
                                       SDP_DIRECTION_SENDRECV);
  EXPECT_NE(creator.getMediaPort(a.get()), creator.getMediaPort(b.get()));
  EXPECT_NE(creator.GetMsrpAddress(a.get()).mPath, creator.GetMsrpAddress(b.get()).mPath);
}

TEST(IMSdpCreatorTest, RefusesWhatItCannotWrite) {
  sdptest::LogAtDefaultLevel logs;
  // The ring may hold lines of earlier tests; without clearing it, the search for the message
  // below could find one of those.
  platform::logring::Clear();
  // TLS without a certificate: a peer could not check who it talks to.
  MsrpHarness noCertificate;
  // Set on the profile after the harness was built without TLS, so the profile asks for TLS while
  // there is no certificate fingerprint to write.
  noCertificate.profile()->mMsrpTransType = "MSRPoTLS";
  IMSdpCreator tls(noCertificate.profile());
  EXPECT_EQ(tls.CreateSdp(false, false, true, false, {}, {}, nullptr, SDP_DIRECTION_SENDRECV),
            nullptr);
  EXPECT_EQ(tls.CreateSlmSdpOffer(10), nullptr);
  EXPECT_TRUE(platform::logring::Contains("no certificate fingerprint for MSRP over TLS"));

  // A given type may not add lines to the SDP.
  MsrpHarness harness;
  IMSdpCreator creator(harness.profile());
  // Written as given, the text after CR LF would become a line of its own, a=setup:passive,
  // against the active role this call asks for.
  EXPECT_EQ(creator.CreateSdp(false, false, true, true, {"text/plain\r\na=setup:passive"}, {},
                              nullptr, SDP_DIRECTION_SENDRECV),
            nullptr);

  IMSdpCreator none(nullptr);
  EXPECT_EQ(none.CreateSdp(false, false, true, false, {}, {}, nullptr, SDP_DIRECTION_SENDRECV),
            nullptr);
  EXPECT_EQ(none.CreateSlmSdpOffer(10), nullptr);
}

// A standalone message goes one way, from offerer to answerer: the offer is sendonly and the
// answer recvonly, and the answer repeats the size from the offer's a=file-selector.
TEST(IMSdpCreatorTest, StandaloneLargeMessageOfferAndAnswers) {
  struct Case {
    const char* name;
    MsrpSetup setup;
    Strings offerSetup;  // the setup line of the received offer, if any
    Strings expectedAnswer;
  };
  // The transport comes from the answerer's profile: the TLS row answers with TCP/TLS/MSRP
  // although its offer says TCP/MSRP. The place of the fingerprint differs from a chat SDP, where
  // it is the last line.
  const std::vector<Case> cases = {
      {"active offer is answered passive", {}, {"a=setup:active"},
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim", "a=accept-wrapped-types:*",
        "a=setup:passive", "a=file-selector:size:2048", "a=path:PATH", "a=recvonly"}},
      {"passive offer is answered active", {}, {"a=setup:passive"},
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim", "a=accept-wrapped-types:*",
        "a=setup:active", "a=file-selector:size:2048", "a=path:PATH", "a=recvonly"}},
      {"offer without setup is answered active, with MSRP-CEMA", {0, false, false, true, {}}, {},
       {"m=message PORT TCP/MSRP *", "a=accept-types:message/cpim", "a=accept-wrapped-types:*",
        "a=setup:active", "a=file-selector:size:2048", "a=msrp-cema", "a=path:PATH",
        "a=recvonly"}},
      {"TLS answer puts the fingerprint before the path", {0, false, true, false, {}},
       {"a=setup:active"},
       {"m=message PORT TCP/TLS/MSRP *", "a=accept-types:message/cpim",
        "a=accept-wrapped-types:*", "a=setup:passive", "a=file-selector:size:2048",
        "a=fingerprint:sha-1 FP", "a=path:PATH", "a=recvonly"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness(c.setup);
    IMSdpCreator creator(harness.profile());
    Strings medium = {"m=message 7000 TCP/MSRP *", "a=accept-types:message/cpim",
                      "a=file-selector:size:2048", "a=sendonly"};
    medium.insert(medium.end(), c.offerSetup.begin(), c.offerSetup.end());
    ReceivedSdp offer(Received(medium));
    SdpContentsPtr answer = creator.CreateSlmSdpResponse(offer.get());
    ASSERT_NE(answer, nullptr);
    Strings expected = c.expectedAnswer;
    for (std::string& line : expected) {
      if (line == "a=fingerprint:sha-1 FP") line = "a=fingerprint:sha-1 " + harness.Fingerprint();
    }
    EXPECT_EQ(MediumLines(*answer, c.setup.tls, MsrpHarness::IPV4), expected);
  }

  MsrpHarness tls({0, false, true, true, {}});
  IMSdpCreator creator(tls.profile());
  // Larger than a 32-bit integer can hold, so any narrowing on the way to the size: part would
  // change the digits compared below.
  SdpContentsPtr offer = creator.CreateSlmSdpOffer(123456789012LL);
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ(MediumLines(*offer, true, MsrpHarness::IPV4),
            (Strings{"m=message PORT TCP/TLS/MSRP *", "a=accept-types:message/cpim",
                     "a=accept-wrapped-types:*", "a=setup:active",
                     "a=file-selector:size:123456789012", "a=msrp-cema",
                     "a=fingerprint:sha-1 " + tls.Fingerprint(), "a=path:PATH", "a=sendonly"}));

  // An offer that names no size is not answered.
  MsrpHarness plain;
  IMSdpCreator answerer(plain.profile());
  ReceivedSdp noSelector(Received({"m=message 7000 TCP/MSRP *", "a=setup:active"}));
  EXPECT_EQ(answerer.CreateSlmSdpResponse(noSelector.get()), nullptr);
  EXPECT_EQ(answerer.CreateSlmSdpResponse(nullptr), nullptr);
}

TEST(IMSdpCreatorTest, ReadersOfAReceivedSdp) {
  struct Case {
    const char* name;
    int mno;
    Strings medium;
    // One entry per attribute line, not per type: a line with two types gives the single string
    // "message/cpim text/plain".
    Strings accept;
    Strings wrapped;
    int port;
    // Where to connect. The a=path line decides by default; with a=msrp-cema, or for operators 81
    // and 9, it is the c= address and the m= port. Without a path the rows expect an empty host
    // and port 0.
    std::string host;
    int msrpPort;
    // True for a=setup:active alone; actpass and a missing line give false.
    bool active;
    bool inactive;
    bool closed;
    // -1 means no a=file-selector line or no message medium, 0 a selector without a size: part. A
    // size too large for int is capped, so 99999999999 reads as INT_MAX. In the row with a quoted
    // name, size:12 is found between two other parts.
    int size;
  };
  // The last row has a=setup:active, but in an audio block, so a reader must look for the message
  // medium first and take nothing from other media.
  const std::vector<Case> cases = {
      {"path host and port", 0,
       {"m=message 7000 TCP/MSRP *", "a=accept-types:message/cpim text/plain",
        "a=accept-wrapped-types:*", "a=path:msrp://198.51.100.1:7001/s1;tcp",
        "a=setup:active", "a=file-selector:size:2048"},
       {"message/cpim text/plain"}, {"*"}, 7000, "198.51.100.1", 7001, true, false, false, 2048},
      {"MSRP-CEMA connects to c= and m=", 0,
       {"m=message 7100 TCP/MSRP *", "a=path:msrp://relay.example:9/s3;tcp", "a=msrp-cema",
        "a=setup:actpass", "a=inactive"},
       {}, {}, 7100, "203.0.113.5", 7100, false, true, false, -1},
      {"operator 81 connects to c= and m=", 81,
       {"m=message 7200 TCP/MSRP *", "a=path:msrp://198.51.100.1:7001/s1;tcp"},
       {}, {}, 7200, "203.0.113.5", 7200, false, false, false, -1},
      {"operator 9 connects to c= and m=", 9,
       {"m=message 7300 TCP/MSRP *", "a=path:msrp://198.51.100.1:7001/s1;tcp"},
       {}, {}, 7300, "203.0.113.5", 7300, false, false, false, -1},
      {"OMA closed chat room", 0,
       {"m=message 7000 TCP/MSRP *", "a=chatroom:org.openmobilealliance.groupchat.closed",
        "a=file-selector:type:x"},
       {}, {}, 7000, "", 0, false, false, true, 0},
      {"3GPP closed chat room", 0,
       {"m=message 7000 TCP/MSRP *",
        "a=chatroom:org.3gpp.urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.closedgroupchat",
        "a=file-selector:size:99999999999"},
       {}, {}, 7000, "", 0, false, false, true, INT_MAX},
      {"other chat room", 0,
       {"m=message 7000 TCP/MSRP *", "a=chatroom:org.openmobilealliance.groupchat",
        "a=file-selector:name:\"a b\" size:12 type:text/plain"},
       {}, {}, 7000, "", 0, false, false, false, 12},
      {"no message medium", 0, {"m=audio 4000 RTP/AVP 0", "a=setup:active"},
       {}, {}, 0, "", 0, false, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MsrpHarness harness({c.mno, false, false, false, {}});
    IMSdpCreator reader(harness.profile());
    ReceivedSdp sdp(Received(c.medium));
    EXPECT_EQ(reader.GetAcceptTypes(sdp.get()), c.accept);
    EXPECT_EQ(reader.GetAcceptWrappedTypes(sdp.get()), c.wrapped);
    EXPECT_EQ(reader.getMediaPort(sdp.get()), c.port);
    const msrp::MsrpAddress address = reader.GetMsrpAddress(sdp.get());
    EXPECT_EQ(address.mHost, c.host);
    EXPECT_EQ(address.mPort, c.msrpPort);
    EXPECT_EQ(reader.IsMsrpSetupActive(sdp.get()), c.active);
    EXPECT_EQ(reader.IsInactiveExist(sdp.get()), c.inactive);
    EXPECT_EQ(reader.IsClosedChat(sdp.get()), c.closed);
    EXPECT_EQ(reader.GetSlmFileSize(sdp.get()), c.size);
  }

  // A body that does not parse reads as nothing, never as a failure of the caller.
  sdptest::LogAtDefaultLevel logs;
  // These readers work without a profile, in contrast to the writers, which refuse a null one.
  IMSdpCreator reader(nullptr);
  ReceivedSdp broken({"v=0", "o=x"});
  EXPECT_TRUE(reader.GetAcceptTypes(broken.get()).empty());
  EXPECT_EQ(reader.getMediaPort(broken.get()), 0);
  EXPECT_EQ(reader.GetMsrpAddress(broken.get()).mPath, "");
  EXPECT_FALSE(reader.IsClosedChat(broken.get()));
  EXPECT_EQ(reader.GetSlmFileSize(broken.get()), -1);
  // Drops whatever the broken body logged, so the message searched for next can only come from the
  // SDP without media.
  platform::logring::Clear();
  // Its session lines are complete but no m= line follows: the size is again -1, and the log must
  // name the reason.
  ReceivedSdp noMedia({"v=0", "o=x 1 1 IN IP4 192.0.2.1", "s=-", "t=0 0"});
  EXPECT_EQ(reader.GetSlmFileSize(noMedia.get()), -1);
  EXPECT_TRUE(platform::logring::Contains("GetSlmFileSize: no media found in SDP contents!"));
}

}  // namespace
