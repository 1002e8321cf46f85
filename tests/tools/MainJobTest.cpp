// The main job end to end, as scripts/run runs it: the host tool drives libzel-ims.so through
// tools/scripts/mainjob.txt against a local network on loopback (Kamailio as registrar, reg
// event and presence server and proxy; baresip as the buddy that answers and calls; sipp as
// the SMS service centre; a second user agent of the library as the chat peer), every peer on
// a port the kernel handed out and stopped by its pid, in a network namespace of the test's
// own where one is permitted. Every step of the script must be met, and every SIP message the
// library sent or received must parse back and decode in tshark without a malformed packet or
// an expert warning.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/msgcreator/SipLint.h"
#include "tests/sdp/PeerUtil.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/tools/LocalNetwork.h"

namespace {

using namespace std::chrono_literals;

using hosttest::FileText;
using hosttest::RunPassword;

void Replace(std::string* text, const std::string& mark, const std::string& value) {
  for (size_t at = text->find(mark); at != std::string::npos;
       at = text->find(mark, at + value.size())) {
    text->replace(at, mark.size(), value);
  }
}

// The quoted value of `name="..."` in one printed line, unescaped.
std::string QuotedField(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  std::string out;
  for (size_t i = at + name.size() + 3; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < line.size()) {
      c = line[++i];
      c = c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    out += c;
  }
  return out;
}

class MainJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"kamailio", "sipp", "baresip"})
      if (!zeltest::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    if (std::system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/pua_reginfo.so -a -d " +
                     std::string(hosttest::Registrar::kTables)).c_str()) != 0) {
      GTEST_SKIP() << "kamailio's presence modules are not installed";
    }
    // Before any thread: a user namespace takes only a process of one thread.
    ASSERT_TRUE(hosttest::OwnLoopback(&ownLoopback)) << "a network namespace without its loopback";
  }

  void TearDown() override {
    if (HasFailure()) {
      std::printf("--- host\n%s\n", FileText(HostLog()).c_str());
      if (registrar.process)
        std::printf("--- kamailio\n%s\n", registrar.process->Output().c_str());
      std::printf("--- baresip\n%s\n", baresip.Log().c_str());
      if (sipp) std::printf("--- sipp\n%s\n", sipp->Output().c_str());
    }
    for (auto* peer : {&host, &sipp})
      if (*peer) (*peer)->Stop();
    registrar.Stop();
  }

  std::string HostLog() const { return dir.path() + "/host.log"; }

  bool StartKamailio(const std::string& alice, const std::string& bob, const std::string& carol) {
    if (!registrar.Start(dir.path(), {{"alice", alice}, {"bob", bob}, {"carol", carol}}, 2,
                         {"-n", "1", "-m", "16", "-M", "4"})) {
      return false;
    }
    port = registrar.ports[0];
    chatPort = registrar.ports[1];
    return true;
  }

  bool StartServiceCentre() {
    if (sipp) sipp->Stop();
    smscPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    sipp = std::make_unique<zeltest::PeerProcess>(
        std::vector<std::string>{"sipp", "-sf",
                                 std::string(ZEL_TEST_DATA) + "/../peers/sipp/sms-uas.xml", "-i",
                                 "127.0.0.1", "-p", std::to_string(smscPort), "-m", "1",
                                 "-timeout", "60s", "-timeout_error", "-nostdin"},
        dir.path() + "/sipp.out");
    return zeltest::WaitUntil(
               [&] { return zeltest::UdpPortBound(smscPort) || !sipp->Running(); }, 10000ms) &&
           sipp->Running();
  }

  // bob: registered through Kamailio, answering by itself, dialling when told on its console,
  // and published open. baresip's presence module publishes from a timer of its own and again
  // on the registration's 200: on a loaded machine the registration comes after the timer and
  // both go out as initial PUBLISHes, "unknown" and "open", which the presence server keeps
  // side by side and composes into "unknown". So the module is loaded only once bob is
  // registered, its first publication is answered, and only then is bob set online: one
  // publication, modified to open.
  bool StartBuddy(const std::string& password) {
    consolePort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    baresip.UseAccount("<sip:bob@ims.example.net>;auth_pass=" + password +
                       ";outbound=\"sip:127.0.0.1:" + std::to_string(port) +
                       "\";regint=600;pubint=600;answermode=auto");
    if (!baresip.Start(0, {"module\t\t\tcons.so",
                           "cons_listen\t\t127.0.0.1:" + std::to_string(consolePort)})) {
      return false;
    }
    // Registered: the 200 of its REGISTER, after the challenge.
    if (!zeltest::WaitUntil(
            [&] {
              return baresip.Log().find("bob@ims.example.net: {0/UDP/v4} 200 OK") !=
                     std::string::npos;
            },
            15000ms) ||
        !zeltest::WaitUntil([&] { return zeltest::UdpPortBound(consolePort); }, 5000ms)) {
      return false;
    }
    if (!Console("/insmod presence") ||
        !zeltest::WaitUntil([&] { return !AnsweredPublishes(false).empty(); }, 15000ms) ||
        !Console("/presence_online") ||
        !zeltest::WaitUntil(
            [&] {
              for (const std::string& p : AnsweredPublishes(true))
                if (p.find("<basic>open</basic>") != std::string::npos) return true;
              return false;
            },
            15000ms)) {
      return false;
    }
    return InitialPublishes() == 1;
  }

  // The SIP messages of baresip's trace, in the order printed; one still being written is left
  // out.
  std::vector<std::string> Traced() const {
    static const std::regex kHead("\nUDP [0-9.:]+ -> [0-9.:]+\n");
    const std::string log = baresip.Log();
    std::vector<std::string> out;
    for (std::sregex_iterator it(log.begin(), log.end(), kHead), end; it != end; ++it) {
      const size_t start = static_cast<size_t>(it->position() + it->length());
      const size_t stop = log.find("\x1b[;m", start);
      if (stop == std::string::npos) break;
      out.push_back(log.substr(start, stop - start));
    }
    return out;
  }

  static std::string CSeqOf(const std::string& message) {
    const size_t at = message.find("\r\nCSeq: ");
    return at == std::string::npos ? "" : message.substr(at + 2, message.find('\r', at + 2) - at - 2);
  }

  // bob's PUBLISHes answered 200: modifications (with SIP-If-Match) or initial ones.
  std::vector<std::string> AnsweredPublishes(bool modifications) const {
    const std::vector<std::string> traced = Traced();
    std::vector<std::string> out;
    for (const std::string& request : traced) {
      if (request.rfind("PUBLISH ", 0) != 0 ||
          (request.find("\r\nSIP-If-Match:") != std::string::npos) != modifications) {
        continue;
      }
      for (const std::string& answer : traced) {
        if (answer.rfind("SIP/2.0 200 ", 0) == 0 && CSeqOf(answer) == CSeqOf(request)) {
          out.push_back(request);
          break;
        }
      }
    }
    return out;
  }

  // Publications bob started (a retransmission keeps its CSeq).
  size_t InitialPublishes() const {
    std::set<std::string> cseqs;
    for (const std::string& m : Traced())
      if (m.rfind("PUBLISH ", 0) == 0 && m.find("\r\nSIP-If-Match:") == std::string::npos)
        cseqs.insert(CSeqOf(m));
    return cseqs.size();
  }

  bool Console(const std::string& command) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(consolePort));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string line = command + "\n";
    const bool sent = sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to),
                             sizeof(to)) == static_cast<ssize_t>(line.size());
    close(fd);
    return sent;
  }

  zeltest::TempDir dir;
  int port = 0;
  int chatPort = 0;  // carol's way in: Kamailio's second port
  bool ownLoopback = false;
  int smscPort = 0;
  int consolePort = 0;
  hosttest::Registrar registrar;
  std::unique_ptr<zeltest::PeerProcess> sipp;
  std::unique_ptr<zeltest::PeerProcess> host;
  sdptest::BaresipPeer baresip;
};

TEST_F(MainJobTest, RegistersCallsTakesACallTextsPublishesWatchesChatsAndDeRegisters) {
  const std::string alice = RunPassword();
  const std::string bob = RunPassword();
  const std::string carol = RunPassword();
  // A port picked free may be taken by another process before the peer binds it: a peer that
  // does not come up is started again on a new port, a few times at most.
  bool up = false;
  for (int attempt = 0; attempt < 3 && !up; ++attempt) up = StartKamailio(alice, bob, carol);
  ASSERT_TRUE(up);
  up = false;
  for (int attempt = 0; attempt < 3 && !up; ++attempt) up = StartServiceCentre();
  ASSERT_TRUE(up);
  ASSERT_TRUE(StartBuddy(bob)) << "baresip did not register and publish open once";

  std::string script = FileText(MAINJOB_SCRIPT);
  ASSERT_FALSE(script.empty());
  Replace(&script, "@PORT@", std::to_string(port));
  Replace(&script, "@PASSWORD@", alice);
  Replace(&script, "@SELFPORT@", std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM)));
  Replace(&script, "@SMSCPORT@", std::to_string(smscPort));
  Replace(&script, "@BUDDY@", "sip:bob@ims.example.net");
  Replace(&script, "@CHATPORT@", std::to_string(chatPort));
  Replace(&script, "@CHATPASSWORD@", carol);
  Replace(&script, "@CHATSELFPORT@", std::to_string(zeltest::FreeLoopbackPort(SOCK_DGRAM)));
  // The calls' RTP bases: an even port with the seven above it held with the SIP ports.
  const int rtpBlock = zeltest::DevicePorts::Instance().Take(9);
  ASSERT_GT(rtpBlock, 0);
  const int rtpBase = (rtpBlock + 1) & ~1;
  Replace(&script, "@AUDIOPORT@", std::to_string(rtpBase));
  Replace(&script, "@VIDEOPORT@", std::to_string(rtpBase + 4));
  std::ofstream(dir.path() + "/mainjob.txt") << script;

  host = std::make_unique<zeltest::PeerProcess>(
      // The host tool flushes every line itself (no stdbuf: a preload would upset the
      // sanitizer runtime).
      std::vector<std::string>{IMSHOST_BINARY, "--lib", ZEL_IMS_LIBRARY,
                               "--timeout", "15000", dir.path() + "/mainjob.txt"},
      HostLog());
  ASSERT_TRUE(host->Started());
  // bob calls alice once the host has reached that step.
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
        return FileText(HostLog()).find("\nSTEP take a call") != std::string::npos ||
               !host->Running();
      },
      60000ms));
  ASSERT_TRUE(host->Running());
  ASSERT_TRUE(Console("/dial sip:alice@ims.example.net"));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !host->Running(); }, 90000ms));
  EXPECT_EQ(host->ExitCode(), 0);
  // The service centre took exactly the one MESSAGE its scenario asks for.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 10000ms));
  EXPECT_EQ(sipp->ExitCode(), 0);

  // Every step was met, each summed up on one line.
  const std::string out = FileText(HostLog());
  std::istringstream steps(FileText(MAINJOB_SCRIPT));
  int stepCount = 0;
  for (std::string line; std::getline(steps, line);) {
    if (line.rfind("step ", 0) != 0) continue;
    ++stepCount;
    EXPECT_NE(out.find("SUMMARY OK   " + line.substr(5) + " ("), std::string::npos) << line;
  }
  EXPECT_GE(stepCount, 7);
  EXPECT_NE(out.find("\nOK: "), std::string::npos);

  // The chat as the host saw it: carol's invitation from alice, the message with its body
  // masked but whole, alice told of the delivery, carol of alice's close. No secret and no
  // message text is printed.
  for (const char* shown :
       {"REQUEST_IM_START_SESSION(501) ImStartSessionData ",
        "StartSessionResponse sessionId=",
        "IncomingImChatNotification sessionId=",
        "peer=\"sip:alice@ims.example.net\" recipients=\"sip:carol@ims.example.net\"",
        "RequestSendImMessage sessionId=",
        "message.body=\"***\"",
        "message.headers=\"imdn.disposition-notification:positive-delivery\"",
        "NotifyImMessageReceived sessionId=",
        "from=\"sip:alice@ims.example.net\" contentType=\"text/plain\" "
        "messageId=\"mainjob-msg-1\"",
        "body=\"***\" bodyLength=16",
        "NotifyImNotificationReceived sessionId=",
        "sender=\"sip:carol@ims.example.net\" messageId=\"mainjob-msg-1\"",
        "CloseSessionResponse sessionId=",
        "SessionClosedNotify sessionId="}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown;
  }
  for (const std::string& hidden : {std::string("Hello from alice"), alice, bob, carol})
    EXPECT_EQ(out.find(hidden), std::string::npos) << "printed: " << hidden;
  // No chat was left standing when the user agents de-registered: a live one would have been
  // closed then, and its host told.
  EXPECT_EQ(out.find("SessionClosedNotify sessionId=1 result=8"), std::string::npos);
  EXPECT_EQ(out.find("SessionClosedNotify sessionId=2 result=8"), std::string::npos);

  // The library's side of every exchange: sent and received, as the host was shown them.
  std::vector<std::string> messages;
  std::vector<std::string> sms;
  std::vector<std::string> invitesToBob;
  std::vector<std::string> chat;  // alice's and carol's, in the order the host was told
  std::vector<std::string> sentAudio;  // the library's offers and answers of the calls
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("NOTIFY ", 0) != 0 || line.find("(10003) SipMessageData") == std::string::npos)
      continue;
    const std::string text = QuotedField(line, "message");
    if (text.empty()) continue;
    // tshark's SMS dissector flags any body after the RP layer: SMS MESSAGEs parse back only.
    const bool smsBody = text.rfind("MESSAGE ", 0) == 0;
    (smsBody ? sms : messages).push_back(text);
    if (line.find(" direction=0 ") != std::string::npos && text.rfind("INVITE sip:bob", 0) == 0)
      invitesToBob.push_back(text);
    if (line.find(" direction=0 ") != std::string::npos &&
        text.find("\r\nm=audio ") != std::string::npos)
      sentAudio.push_back(text);
    if (text.find("\r\nCall-ID: ") != std::string::npos &&
        text.find("<sip:carol@ims.example.net>") != std::string::npos &&
        text.find(" REGISTER\r\n") == std::string::npos)
      chat.push_back((line.find(" direction=0 ") != std::string::npos ? "sent " : "received ") +
                     text);
  }
  // The chat's SIP side through the proxy: alice's INVITE offers MSRP over TCP, carol
  // receives it, answers 180 and 200 with her own MSRP path, the ACK and alice's BYE cross,
  // and the BYE is answered.
  auto chatMessage = [&](const std::string& start, const std::string& cseq) -> std::string {
    for (const std::string& m : chat)
      if (m.rfind(start, 0) == 0 && m.find("\r\nCSeq: " + cseq + "\r\n") != std::string::npos)
        return m;
    return "";
  };
  const std::string offer = chatMessage("sent INVITE sip:carol@ims.example.net ", "1 INVITE");
  ASSERT_FALSE(offer.empty()) << out;
  for (const char* line : {"\r\nm=message ", " TCP/MSRP ", "\r\na=path:msrp://127.0.0.1:",
                           ";tcp\r\n", "\r\na=accept-wrapped-types:text/plain message/imdn+xml"})
    EXPECT_NE(offer.find(line), std::string::npos) << line << " in " << offer;
  const std::string answer = chatMessage("sent SIP/2.0 200 OK", "1 INVITE");
  ASSERT_FALSE(answer.empty()) << out;
  EXPECT_NE(answer.find("\r\na=path:msrp://127.0.0.1:"), std::string::npos) << answer;
  for (const auto& [start, cseq] : std::vector<std::pair<std::string, std::string>>{
           {"received INVITE sip:carol@127.0.0.1:", "1 INVITE"},
           {"sent SIP/2.0 180 ", "1 INVITE"},
           {"received SIP/2.0 200 OK", "1 INVITE"},
           {"sent ACK ", "1 ACK"},
           {"received ACK ", "1 ACK"},
           {"sent BYE ", "2 BYE"},
           {"received BYE ", "2 BYE"},
           {"sent SIP/2.0 200 OK", "2 BYE"},
           {"received SIP/2.0 200 OK", "2 BYE"}}) {
    EXPECT_FALSE(chatMessage(start, cseq).empty()) << start << " (" << cseq << ") in the chat";
  }
  // The call to bob: its offer, then hold (sendonly) and resume (sendrecv) re-INVITEs.
  ASSERT_EQ(invitesToBob.size(), 3u) << out;
  EXPECT_NE(invitesToBob[0].find("\r\nm=audio "), std::string::npos);
  EXPECT_NE(invitesToBob[1].find("a=sendonly"), std::string::npos) << invitesToBob[1];
  EXPECT_NE(invitesToBob[2].find("a=sendrecv"), std::string::npos) << invitesToBob[2];
  // Every offer and answer of the library carries the profile's media: an RTP port from its
  // base and 20 ms packets. Both calls' (the offer to bob, the answer to bob's call) are there.
  bool answered = false;
  for (const std::string& m : sentAudio) {
    answered = answered || m.rfind("SIP/2.0 ", 0) == 0;
    const size_t at = m.find("\r\nm=audio ") + 10;
    const int rtp = std::atoi(m.c_str() + at);
    EXPECT_GE(rtp, rtpBase) << m;
    EXPECT_LT(rtp, rtpBase + 4) << m;
    EXPECT_NE(m.find("\r\na=ptime:20\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\na=maxptime:240\r\n"), std::string::npos) << m;
  }
  EXPECT_GE(sentAudio.size(), 4u) << out;
  EXPECT_TRUE(answered) << "no answer of the library with audio";
  for (const char* start : {"REGISTER ", "SUBSCRIBE ", "INVITE ", "ACK ", "BYE ", "PUBLISH ",
                            "NOTIFY ", "SIP/2.0 401", "SIP/2.0 180", "SIP/2.0 200"}) {
    bool seen = false;
    for (const std::string& m : messages) seen = seen || m.rfind(start, 0) == 0;
    EXPECT_TRUE(seen) << "no " << start << "in the run";
  }
  EXPECT_EQ(sms.size(), 1u);
  for (const std::string& m : messages) siplint::ExpectParsesBack(m);
  for (const std::string& m : sms) siplint::ExpectParsesBack(m);
  siplint::ExpectTsharkClean(messages);
}

}  // namespace
