// Test mode: documents read from and written to files under the device's "/sdcard/", the
// status taken from the header file, names the property may give, and the switch itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "platform/paths.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using Lines = std::vector<std::string>;
using xcaptest::ProbeState;
using zelhost::HarnessHost;

namespace {

// Reads in binary so carriage returns and NUL bytes come back as stored. A file that cannot be
// opened gives an empty string, not an error, so a comparison with non-empty text still fails.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// The fixture points the platform's file root at a temporary directory, so the device path
// "/sdcard/" becomes a folder a test can fill and inspect. The session is built by hand and the
// probe is linked to it directly, so the tests call the page functions without posting events.
class TestPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xcaptest::StartHost();
    HarnessHost::Instance().Clear();
    platform::paths::SetRoot(dir.path());
    // The folder must be there before a page is written; the last check of the write test shows
    // that a missing one gives 400.
    sdcard = dir.path() + "/sdcard";
    ::mkdir(sdcard.c_str(), 0700);
    probe.SetSession(&session);
  }
  // The root and the properties are process-wide and outlive the fixture, so a value left here
  // would reach the next test.
  void TearDown() override {
    platform::paths::SetRoot("");
    platform::properties::ClearAll();
  }

  zeltest::TempDir dir;
  std::string sdcard;
  ZelIms* root = ZelIms::GetInstance();
  SupplementSession session{root->GetSSManager(), root};
  // Declared after the session and therefore destroyed before it, so the probe's link to the
  // session does not outlast the object.
  ProbeState probe;
};

// The status is the number after the HTTP version in the last line that has one: 401 followed by
// 412 gives 412. It may start in mid-line and may be cut, so "HTTP/1.1 2" gives 2, and a header
// file without a number gives 0.
TEST_F(TestPagesTest, ReadPagesTakeTheLastStatusLineOfTheHeaderFile) {
  struct {
    const char* name;
    std::string xcap;
    std::string hdr;
    int status;
    std::string body;
    Lines headers;
  } cases[] = {
      {"one status line", "<a>\n<b/>\n</a>\n", "HTTP/1.1 200 OK\nETag: \"1\"\n", 200,
       "seed<a><b/></a>", {"HTTP/1.1 200 OK", "ETag: \"1\""}},
      {"two status lines", "x", "HTTP/1.1 401 Unauthorized\nHTTP/1.0 412 Precondition Failed\n", 412,
       "seedx", {"HTTP/1.1 401 Unauthorized", "HTTP/1.0 412 Precondition Failed"}},
      {"status inside a line", "", "junk HTTP/1.1 404 Not Found", 404, "seed",
       {"junk HTTP/1.1 404 Not Found"}},
      {"no status line", "y", "ETag: \"2\"\n", 0, "seedy", {"ETag: \"2\""}},
      {"cut status line", "", "HTTP/1.1 2", 2, "seed", {"HTTP/1.1 2"}},
      {"status that is no number", "", "HTTP/1.1 abc", 0, "seed", {"HTTP/1.1 abc"}},
      {"carriage returns stay in the lines", "z\r\n", "HTTP/1.1 201 Created\r\n", 201, "seedz\r",
       {"HTTP/1.1 201 Created\r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("sdcard/page.xcap", c.xcap);
    dir.Write("sdcard/page.hdr", c.hdr);
    HarnessHost::Instance().Clear();
    // Both outputs start filled to show that a read appends to them. Line feeds are dropped when
    // the body is joined, so "<a>\n<b/>\n</a>\n" adds "<a><b/></a>", while the carriage return of
    // "z\r\n" stays.
    Lines headers = {"kept"};
    std::string body = "seed";
    EXPECT_EQ(probe.FakeFetchPage({"Host: x"}, "u", &headers, &body, "page"), c.status);
    EXPECT_EQ(body, c.body);
    Lines expected = {"kept"};
    expected.insert(expected.end(), c.headers.begin(), c.headers.end());
    EXPECT_EQ(headers, expected);
    EXPECT_TRUE(HarnessHost::Instance().Notifications().empty()) << "no copy of a test read";
  }
}

// Both files of a page must exist and the name must be acceptable, else the read gives 400 and
// leaves the body empty. "only" lacks its header file, "ok.hdr" has a dot, "ok ok" a blank, and
// the last name is 65 characters long.
TEST_F(TestPagesTest, MissingFilesLinksAndRefusedNamesGive400) {
  dir.Write("sdcard/only.xcap", "<a/>");
  dir.Write("sdcard/ok.xcap", "<a/>");
  dir.Write("sdcard/ok.hdr", "HTTP/1.1 200 OK");
  dir.Write("outside.hdr", "HTTP/1.1 200 OK");
  dir.Write("outside.xcap", "<secret/>");
  // The target exists and the header file beside the link is a regular one, so the 400 for
  // "linked" comes from the link itself and not from a missing file.
  ASSERT_EQ(::symlink((dir.path() + "/outside.xcap").c_str(), (sdcard + "/linked.xcap").c_str()), 0);
  dir.Write("sdcard/linked.hdr", "HTTP/1.1 200 OK");
  const char* refused[] = {"only", "absent", "linked", "../outside", "a/b", "", "ok.hdr", "ok ok",
                           "0123456789012345678901234567890123456789012345678901234567890123x"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    std::string body;
    Lines headers;
    EXPECT_EQ(probe.FakeFetchPage({}, "u", &headers, &body, name), 400);
    EXPECT_EQ(body, "");
  }
  // The counterpart to the refusals: a plain name in the same folder is read, so the 400s above
  // are not caused by the set-up.
  std::string body;
  Lines headers;
  EXPECT_EQ(probe.FakeFetchPage({}, "u", &headers, &body, "ok"), 200);
  // 64 characters is the longest name accepted, one less than the refused name above.
  const std::string longest(64, 'a');
  dir.Write("sdcard/" + longest + ".xcap", "<l/>");
  dir.Write("sdcard/" + longest + ".hdr", "HTTP/1.1 200 OK");
  EXPECT_EQ(probe.FakeFetchPage({}, "u", &headers, &body, longest), 200);

  // A write never goes through a link, nor outside the folder.
  EXPECT_EQ(probe.FakePushPage({}, "u", "<new/>", "linked"), 400);
  // The status alone would not show whether the target had been truncated or overwritten before
  // the refusal, so its content is read back.
  EXPECT_EQ(ReadFile(dir.path() + "/outside.xcap"), "<secret/>");
  EXPECT_EQ(probe.FakePushPage({}, "u", "<new/>", "../outside"), 400);
  EXPECT_EQ(ReadFile(dir.path() + "/outside.xcap"), "<secret/>");
}

TEST_F(TestPagesTest, WritePagesStoreTheBodyByteForByteForTheOwnerOnly) {
  // The old file is longer than the new body, 100 bytes against 48, so a write that did not
  // truncate would leave a tail of "o" behind.
  dir.Write("sdcard/put.xcap", std::string(100, 'o'));
  std::string body = "<?xml version=\"1.0\"?>\r\n<cw active=\"true\"/>\n";
  // The NUL is added as a single character because appending a C string would stop at it; the text
  // after it shows that the write goes by length.
  body += '\0';
  body += "tail";
  session.mRequestKind = 11;
  EXPECT_EQ(probe.FakePushPage({"Host: x", "If-Match: \"3\""}, "127.0.0.1:80/p", body, "put"), 200);
  EXPECT_EQ(ReadFile(sdcard + "/put.xcap"), body);
  // An empty body still creates the file, with size 0 and access for the owner alone.
  EXPECT_EQ(probe.FakePushPage({}, "u", "", "fresh"), 200);
  struct stat st{};
  ASSERT_EQ(::stat((sdcard + "/fresh.xcap").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // Unlike a read, a stored page sends a copy of the request. Without headers and body the copy
  // ends after the request line, with no blank line.
  auto notes = HarnessHost::Instance().Notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].Text("message"),
            "PUT 127.0.0.1:80/p\r\nHost: x\r\nIf-Match: \"3\"\r\n\r\n" + body);
  EXPECT_EQ(notes[1].Text("message"), "PUT u\r\n");
  platform::paths::SetRoot(dir.path() + "/no-such-folder");
  EXPECT_EQ(probe.FakePushPage({}, "u", "<x/>", "put"), 400);
}

// Each property is set alone and then removed, so one that was ignored could not hide behind
// another.
TEST_F(TestPagesTest, TestModeIsOnWhenAnyOfItsPropertiesIsSet) {
  EXPECT_FALSE(SupplementSession::isFakeXcap());
  for (const char* key : {"sys.ims.fakexcap", "sys.ims.bsf.fakexcap", "sys.ims.bsf.fakexcap2"}) {
    SCOPED_TRACE(key);
    platform::properties::Set(key, "page");
    EXPECT_TRUE(SupplementSession::isFakeXcap());
    platform::properties::Unset(key);
    EXPECT_FALSE(SupplementSession::isFakeXcap());
  }
}

}  // namespace
