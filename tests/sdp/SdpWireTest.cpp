#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/SdpContents.h"
#include "tests/sdp/CreatorHarness.h"
#include "tests/support/TempDir.h"

namespace {

using sdptest::Codec;
using sdptest::CreatorHarness;
using sdptest::ProfileSetup;
using Medium = resip::SdpContents::Session::Medium;
using Media = ImsUserProfile::MEDIA_Config;

struct WireCase {
  const char* name;
  int mno;
  std::function<void(ProfileSetup&)> edit;
};

// One representative configuration per operator group.
std::vector<WireCase> Cases() {
  return {
      {"default operator, every codec kind", 0,
       [](ProfileSetup& s) {
         s.media.audioCodec = "EVS,AMR-WB,AMRBE-WB,AMR,AMRBE,PCMU,PCMA,DTMFWB,DTMF";
         s.media.videoCodec = "H265,H264,H263";
         s.media.displayFormat = "vga,qvga-port";
         s.media.displayFormatHevc = "vga";
       }},
      {"korean on LTE", 4,
       [](ProfileSetup& s) {
         s.impu = "sip:+821012345678@ims.example.kr";
         s.media.videoCodec = "H264,H263";
         s.media.amrMode = "0,2,4,7";
       }},
      {"korean softphone", 5,
       [](ProfileSetup& s) {
         s.softphone = true;
         s.media.videoCodec = "H265,H264";
         s.media.displayFormatHevc = "720p";
       }},
      {"carrier 54", 54, [](ProfileSetup& s) { s.media.displayFormat = "vga,720p,bogus"; }},
      {"carrier 33", 33, [](ProfileSetup& s) { s.media.displayFormat = "vga,qvga"; }},
      {"operator 12 extras", 12,
       [](ProfileSetup& s) {
         s.media.audioCodec = "AMR-WB,EXT1,EXT2,DTMFWB";
         s.media.dtmfWbPayload = 117;
       }},
      {"operator 1", 1, [](ProfileSetup&) {}},
      {"chinese with gcf", 9, [](ProfileSetup& s) { s.gcf = true; }},
      {"carrier 34", 34, [](ProfileSetup&) {}},
  };
}

// The base SDP with one medium per catalogue, as an offer would carry them.
std::string BuildSdp(SdpCreator& creator) {
  resip::SdpContents sdp(creator.GetBaseSdp());
  Medium audio("audio", 49152, 0, "RTP/AVP");
  for (const Codec& codec : creator.GetAudioCodecs()) audio.addCodec(codec);
  for (const Codec& codec : creator.GetDtmfCodecs()) audio.addCodec(codec);
  creator.MediumApplyConfig(audio, "ptime");
  creator.MediumApplyConfig(audio, "maxptime");
  audio.addAttribute("sendrecv");
  sdp.session().addMedium(audio);
  if (!creator.GetVideoCodecs().empty()) {
    Medium video("video", 49154, 0, "RTP/AVP");
    for (const Codec& codec : creator.GetVideoCodecs()) video.addCodec(codec);
    creator.MediumApplyConfig(video, "framerate");
    video.addAttribute("sendrecv");
    sdp.session().addMedium(video);
  }
  Medium text("text", 49156, 0, "RTP/AVP");
  for (const Codec& codec : creator.GetRedCodecs()) text.addCodec(codec);
  for (const Codec& codec : creator.GetTextCodecs()) text.addCodec(codec);
  text.addAttribute("sendrecv");
  sdp.session().addMedium(text);
  return sdp.getBodyData().str();
}

void ExpectSameCodecs(const std::list<Codec>& built, const std::list<Codec>& parsed) {
  ASSERT_EQ(built.size(), parsed.size());
  auto p = parsed.begin();
  for (const Codec& b : built) {
    SCOPED_TRACE(std::to_string(b.payloadType()) + " " + b.getName().str());
    EXPECT_EQ(p->payloadType(), b.payloadType());
    EXPECT_EQ(p->getName(), b.getName());
    EXPECT_EQ(p->getRate(), b.getRate());
    EXPECT_EQ(p->encodingParameters(), b.encodingParameters());
    EXPECT_EQ(p->formatParameters(), b.formatParameters());
    EXPECT_EQ(p->parameters(), b.parameters());
    ++p;
  }
}

TEST(SdpWireTest, CatalogueSdpParsesBackUnchanged) {
  for (const WireCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ProfileSetup setup;
    setup.mno = c.mno;
    c.edit(setup);
    CreatorHarness harness(setup);
    SdpCreator& creator = harness.creator();
    const std::string text = BuildSdp(creator);

    resip::SdpContents parsed(
        resip::HeaderFieldValue(text.data(), static_cast<unsigned int>(text.size())),
        resip::SdpContents::getStaticType());
    const resip::SdpContents::Session& session =
        static_cast<const resip::SdpContents&>(parsed).session();
    const resip::SdpContents::Session& base = creator.GetBaseSdp().session();
    EXPECT_EQ(session.origin().user(), base.origin().user());
    EXPECT_EQ(session.origin().address(), SdpCreator::BASE_SDP_ADDRESS.c_str());
    EXPECT_EQ(session.origin().addressType(), resip::SdpContents::IP6);
    EXPECT_EQ(session.name(), base.name());
    ASSERT_EQ(session.media().size(), creator.GetVideoCodecs().empty() ? 2u : 3u);

    auto medium = session.media().begin();
    std::list<Codec> audio = creator.GetAudioCodecs();
    audio.insert(audio.end(), creator.GetDtmfCodecs().begin(), creator.GetDtmfCodecs().end());
    ExpectSameCodecs(audio, medium->codecs());
    if (!creator.GetVideoCodecs().empty()) {
      ++medium;
      ExpectSameCodecs(creator.GetVideoCodecs(), medium->codecs());
    }
    ++medium;
    std::list<Codec> textCodecs = creator.GetRedCodecs();
    textCodecs.insert(textCodecs.end(), creator.GetTextCodecs().begin(),
                      creator.GetTextCodecs().end());
    ExpectSameCodecs(textCodecs, medium->codecs());

    // Written again from the parsed model, the body is the same text.
    resip::SdpContents again(parsed);
    again.session();
    EXPECT_EQ(again.getBodyData().str(), text);
  }
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  *status = ::pclose(pipe);
  return output;
}

bool HaveTool(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null", &status);
  return status == 0;
}

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One raw IPv4/UDP record of a capture file, 127.0.0.1 port 5062 to 5060.
std::string PcapRecord(const std::string& payload, uint32_t second) {
  std::string ip;
  ip += '\x45';
  ip += '\0';
  Put16(ip, static_cast<uint16_t>(28 + payload.size()));
  Put16(ip, 1);
  Put16(ip, 0x4000);
  ip += '\x40';
  ip += '\x11';
  Put16(ip, 0);
  ip += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8);
  uint32_t sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) {
    sum += (static_cast<uint8_t>(ip[i]) << 8) | static_cast<uint8_t>(ip[i + 1]);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  const uint16_t check = static_cast<uint16_t>(~sum);
  ip[10] = static_cast<char>(check >> 8);
  ip[11] = static_cast<char>(check & 0xff);
  Put16(ip, 5062);
  Put16(ip, 5060);
  Put16(ip, static_cast<uint16_t>(8 + payload.size()));
  Put16(ip, 0);
  ip += payload;

  std::string record;
  PutLe32(record, second);
  PutLe32(record, 0);
  PutLe32(record, static_cast<uint32_t>(ip.size()));
  PutLe32(record, static_cast<uint32_t>(ip.size()));
  return record + ip;
}

std::string PcapHeader() {
  std::string file;
  PutLe32(file, 0xa1b2c3d4);
  file += std::string("\x02\x00\x04\x00", 4);
  PutLe32(file, 0);
  PutLe32(file, 0);
  PutLe32(file, 65535);
  PutLe32(file, 101);  // LINKTYPE_RAW
  return file;
}

std::string Invite(const std::string& sdp, int n) {
  const std::string id = std::to_string(n);
  return "INVITE sip:+15557654321@ims.example.net SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-sdp-" + id + "\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:+15551234567@ims.example.net>;tag=f" + id + "\r\n"
         "To: <sip:+15557654321@ims.example.net>\r\n"
         "Call-ID: sdp-" + id + "@127.0.0.1\r\n"
         "CSeq: 1 INVITE\r\n"
         "Contact: <sip:+15551234567@127.0.0.1:5062>\r\n"
         "Content-Type: application/sdp\r\n"
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(SdpWireTest, CatalogueSdpDecodesInTsharkWithoutWarnings) {
  if (!HaveTool("tshark")) GTEST_SKIP() << "tshark is not installed";
  std::string capture = PcapHeader();
  size_t rtpmaps = 0;
  const std::vector<WireCase> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    ProfileSetup setup;
    setup.mno = cases[i].mno;
    cases[i].edit(setup);
    CreatorHarness harness(setup);
    const std::string sdp = BuildSdp(harness.creator());
    rtpmaps += Count(sdp, "a=rtpmap:");
    capture += PcapRecord(Invite(sdp, static_cast<int>(i)), 1767582245 + static_cast<uint32_t>(i));
  }

  zeltest::TempDir dir;
  const std::string path = dir.Write("catalogue.pcap", capture);
  int status = 0;
  const std::string decoded =
      RunCommand("timeout 60 tshark -n -r '" + path + "' -d udp.port==5060,sip -V", &status);
  ASSERT_EQ(status, 0) << decoded;
  EXPECT_EQ(Count(decoded, "Session Description Protocol\n"), cases.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Attribute (a): rtpmap:"), rtpmaps) << decoded;
  EXPECT_NE(decoded.find("Owner/Creator, Session Id (o): QUELMAR-IMS-UE 0 0 IN IP6 2001:db8::1"),
            std::string::npos)
      << decoded;
  // The dissector decodes no H.265 parameter-set parameter and flags each one as undecoded;
  // that is the only warning allowed.
  const size_t undecoded =
      Count(decoded, "Expert Info (Warning/Undecoded): [Unspecified media format specific");
  const size_t h265Sets = Count(decoded, "Media format specific parameters: sprop-vps=") +
                          Count(decoded, "Media format specific parameters: sprop-sps=") +
                          Count(decoded, "Media format specific parameters: sprop-pps=");
  EXPECT_EQ(undecoded, h265Sets) << decoded;
  EXPECT_EQ(Count(decoded, "Expert Info (Warning"), undecoded) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
}

}  // namespace
