#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <string>
#include <thread>

#include "runtime/records/SmsRecords.h"
#include "tests/support/Wait.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/EucBodyCreator.h"
#include "xml/GeoMsgCreator.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLMemoryWriter.h"
#include "xml/XMLReader.h"

namespace {

// Each round writes, reads back and rejects on its own thread while the other does the same;
// a process-wide libxml2 clean-up from one of them would pull state from under the other.
void Rounds(int self, ImsUserProfile* profile, const std::atomic<bool>& stop,
            std::atomic<int>& failures, std::atomic<int>& rounds) {
  EucBodyCreator euc;
  for (int i = 0; i < 300 && !stop; ++i) {
    const std::string mark = std::to_string(self) + "-" + std::to_string(i);
    std::string text;
    {
      XMLMemoryWriter memory;
      XMLBuilder builder(&memory);
      XMLNode& root = builder.addNode("r");
      root.attributes["n"] = mark;
      root.addChild("t").value = "a&b";
      root.addChild("t").value = mark;
      builder.write();
      text = memory.getContent();
    }
    std::list<XMLNode> roots;
    {
      XMLReader reader(text);
      if (reader.getRootNodes(roots) != 1 || roots.front().attributes["n"] != mark ||
          roots.front().children["t"].size() != 2 ||
          roots.front().children["t"].back().value != mark) {
        ++failures;
      }
    }
    const std::string geo = profile->mGeoMsgCreator->MakeGeoMsg(7, "sip:" + mark + "@b", "911");
    std::list<XMLNode> geoRoots;
    XMLReader geoReader(geo);
    if (geoReader.getRootNodes(geoRoots) != 1 || geoRoots.front().name != "presence" ||
        geoRoots.front().attributes["entity"] != "sip:" + mark + "@b") {
      ++failures;
    }
    EucResponseData answer(540, 1, i % 2, mark, "", "sip:euc@b");
    if (euc.MakeEucrResponse(&answer).find("id=\"" + mark + "\"") == std::string::npos) {
      ++failures;
    }
    if (i % 50 == 0) {
      std::list<XMLNode> none;
      XMLReader bad("<!DOCTYPE r><r/>");
      if (bad.getRootNodes(none) != 0 || !none.empty()) ++failures;
    }
    ++rounds;
  }
}

TEST(XmlThreadsTest, ReadersAndWritersOnTwoThreadsAtOnce) {
  zeltest::ProfileHolder first(5);
  zeltest::ProfileHolder second(2);
  first.SetGeo(zeltest::FullGeo());
  second.SetGeo(zeltest::FullGeo());
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<int> rounds{0};
  zeltest::Latch started(2);
  zeltest::Latch finished(2);
  auto body = [&](int self, ImsUserProfile* profile) {
    started.CountDown();
    started.Wait();
    Rounds(self, profile, stop, failures, rounds);
    finished.CountDown();
  };
  std::thread a(body, 0, first.get());
  std::thread b(body, 1, second.get());
  const bool done = finished.Wait(std::chrono::seconds(60));
  stop = true;
  a.join();
  b.join();
  ASSERT_TRUE(done) << "the threads did not finish within the deadline";
  EXPECT_EQ(rounds, 600);
  EXPECT_EQ(failures, 0);
}

}  // namespace
