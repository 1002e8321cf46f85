// A negotiated AMR-WB call over RTP/SAVP, set up and started on the modem voice engine: its
// journal shows the channel, the codec record, the DTMF payloads and both keys, and no log
// line carries a key in any form.
#include <gtest/gtest.h>

#include "media/AudioSession.h"
#include "media/DromoInterface.h"
#include "platform/android/properties.h"
#include "runtime/Log.h"
#include "tests/media/SessionTestUtil.h"
#include "tests/support/LogLevel.h"

using mediatest::Sdp;
using Engine = DromoAudioEngineClient;

namespace {

// Makes 30 bytes, the 16-byte key and 14-byte salt of an AES_CM_128 suite. The step of 37 wraps
// modulo 256, so Key(0x81) starts 0x81, 0xA6, 0xCB and holds bytes that are not printable text.
std::string Key(unsigned char seed) {
  std::string key;
  for (int i = 0; i < 30; ++i) key += static_cast<char>(seed + 37 * i);
  return key;
}

TEST(AudioSessionEngine, SecureAmrWbCallOnTheModemEngine) {
  zeltest::SetTestLogLevel(4);
  // The log is emptied before the set-up, so the search for keys at the end covers this call from
  // its first line.
  platform::logring::Clear();
  platform::properties::ClearAll();
  Engine* client = GetDromoAudioEngineClient();
  client->Reset();
  DromoInterface* dromo = DromoInterface::GetInstance();

  const std::string localKey = Key(0x81);
  const std::string remoteKey = Key(0x17);
  const std::string localB64 = resip::Data(localKey).base64encode().str();
  const std::string remoteB64 = resip::Data(remoteKey).base64encode().str();
  const std::string suite = "AES_CM_128_HMAC_SHA1_80";
  // We offered; the peer answered.
  auto local = Sdp("10.1.0.1", {"m=audio 31000 RTP/SAVP 97 101", "b=AS:41", "b=RR:0", "b=RS:0",
                                "a=rtpmap:97 AMR-WB/16000", "a=fmtp:97 mode-set=0,1,2;octet-align=1",
                                "a=rtpmap:101 telephone-event/16000", "a=fmtp:101 0-15",
                                "a=crypto:1 " + suite + " inline:" + localB64 + "|2^31",
                                "a=ptime:20", "a=maxptime:240", "a=sendrecv"});
  // Payload numbers, ports and addresses differ between the two sides, and the medium's c= line
  // differs from the session address. Any mix-up of sending and receiving then shows in the
  // journal.
  auto remote = Sdp("10.1.0.2", {"m=audio 42000 RTP/SAVP 104 100", "c=IN IP4 10.1.0.9", "b=AS:41",
                                 "a=rtpmap:104 AMR-WB/16000", "a=fmtp:104 mode-set=0,1,2;octet-align=1",
                                 "a=rtpmap:100 telephone-event/16000",
                                 "a=crypto:1 " + suite + " inline:" + remoteB64,
                                 "a=ptime:20", "a=sendrecv"});

  AudioSession session(dromo);
  session.SetMno(2);
  ASSERT_EQ(session.Create(*local, *remote, true, false, "ims", 7, false, 0, 0, 0, 0, 0, 0, 0, 0,
                           "", "", "", "", "", "", "13.2", "swb", 0),
            0);
  ASSERT_EQ(session.EnableAVSync(1), 0);
  ASSERT_EQ(session.SetRtcpOnCall(*local, *remote, true, 20, 25), 0);
  session.SetDirection(SDP_DIRECTION_SENDRECV);
  ASSERT_EQ(session.Start(), 0);
  // The journal is read only once the engine is idle, so that it is complete.
  ASSERT_TRUE(client->WaitIdle());

  const int channel = session.GetChannelId();
  EXPECT_EQ(client->Last("KVO_SetSendIP").texts, (std::vector<std::string>{"10.1.0.9", "10.1.0.1"}));
  EXPECT_EQ(client->Last("KVO_SetSendPort").ints, (std::vector<long long>{channel, 42000}));
  EXPECT_EQ(client->Last("KVO_SetRecPort").ints, (std::vector<long long>{channel, 31000}));

  Engine::CodecFields codec = Engine::DecodeCodec(client->Last("KVO_SetSendCodec").bytes);
  EXPECT_EQ(codec.name, "AMR-WB");
  EXPECT_EQ(codec.type, 104);
  EXPECT_EQ(codec.rxType, 97);
  EXPECT_EQ(codec.freq, 16000);
  // Mode-set 0,1,2 sets bits 0 to 2, which is 0x7, and its highest mode, 2, gives 12650 bit/s. We
  // send with the peer's payload 104 and receive on our 97.
  EXPECT_EQ(codec.bitrate, 12650);
  EXPECT_EQ(codec.modeset, 0x7);
  EXPECT_EQ(codec.ptime, 20);

  EXPECT_EQ(client->Last("KVO_SetDTMFOptions").ints,
            (std::vector<long long>{channel, 100, 101, 0, 16000}));

  auto keys = client->CallsOf("KVO_EnableSRTP");
  ASSERT_EQ(keys.size(), 2u);
  // The second number is the direction: 1 carries our own key for sending, 2 the peer's for
  // receiving. The last is the key length, 30, so the "|2^31" after our key in the SDP was not
  // taken into it.
  EXPECT_EQ(keys[0].ints, (std::vector<long long>{channel, 1, 1, 30}));
  EXPECT_EQ(keys[1].ints, (std::vector<long long>{channel, 2, 1, 30}));
  EXPECT_EQ(std::string(keys[0].bytes.begin(), keys[0].bytes.end()), localKey);
  EXPECT_EQ(std::string(keys[1].bytes.begin(), keys[1].bytes.end()), remoteKey);

  // The peer turned RTCP off: no RTCP time-out either.
  EXPECT_EQ(client->Last("KVO_EnableRTCPOnCall").ints,
            (std::vector<long long>{channel, 0, 0, 0}));
  // The zeros are read from the b=RR:0 and b=RS:0 lines of local; remote has neither. They replace
  // the 25 asked for above with 0.
  EXPECT_EQ(client->Last("KVO_SetRTCPTimeout").ints, (std::vector<long long>{channel, 0}));
  EXPECT_EQ(client->Last("KVO_StartFDSR").ints, (std::vector<long long>{channel, 3, 0}));

  // The prefixes catch a log line that cuts a key short: 16 raw bytes are the key without its
  // salt, and 20 Base64 characters carry its first 15 bytes.
  const std::string forms[] = {localKey,  remoteKey,
                               localB64,  remoteB64,
                               resip::Data(localKey).hex().str(),
                               resip::Data(remoteKey).hex().str(),
                               localKey.substr(0, 16), remoteKey.substr(0, 16),
                               localB64.substr(0, 20), remoteB64.substr(0, 20)};
  auto lines = platform::logring::Snapshot();
  // Without this check an empty ring would let the search below pass without having looked at a
  // line.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    for (const std::string& form : forms) {
      EXPECT_EQ(line.text.find(form), std::string::npos) << line.text;
    }
  }
  ASSERT_EQ(session.Stop(), 0);
  ASSERT_EQ(session.Delete(), 0);
  // The channel number was saved before, because Delete makes the session forget it.
  EXPECT_EQ(client->Last("KVO_DeleteChannel").ints, (std::vector<long long>{channel}));
  ASSERT_TRUE(client->WaitIdle());
}

}  // namespace
